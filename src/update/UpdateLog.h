#pragma once

#include <QString>

// The update log: one process-wide file of lines "<UTC time> [UPDATE] <text>",
// only ever appended. Every line also goes to the debug output. Safe from any
// thread; lines of different threads never interleave.
namespace UpdateLog {

void setFilePath(const QString &path);
QString filePath();
void write(const QString &message);

} // namespace UpdateLog
