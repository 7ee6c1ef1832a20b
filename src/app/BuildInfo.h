#pragma once

#include <QString>

// Build diagnostics: the text printed by "--build-info" and logged as
// "[Build] key=value" lines at every start.
namespace BuildInfo {
// Duplicate of the standard output the process inherited; -1 when there was none.
extern int g_inheritedStdout;

void captureInheritedStdout();
void writeStdout(const QString &text);
// featureLines are "key=value" lines of the rooms above this one (the start-up
// adds the cloud storage markers), appended as they are.
QString diagnosticText(const QString &executablePath, const QString &featureLines = {});

QString buildId();
QString buildDate();
QString version();
} // namespace BuildInfo
