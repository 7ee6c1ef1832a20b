#pragma once

#include <QString>

// Build diagnostics: the text printed by "--build-info" and logged as
// "[Build] key=value" lines at every start.
namespace BuildInfo {
// Duplicate of the standard output the process inherited; -1 when there was none.
extern int g_inheritedStdout;

void captureInheritedStdout();
void writeStdout(const QString &text);
QString diagnosticText(const QString &executablePath);

QString buildId();
QString buildDate();
QString version();
} // namespace BuildInfo
