#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Plain text log files of the LAN layer in the LAN data folder: one line per
// append (opened, appended, closed; LF line ends), size-based rotation and
// bounded tail reads. Failures are silent: a line that cannot be written is
// lost, an unreadable file reads as empty. Paths go through NativePath.
class LanLogFile
{
public:
    // Control characters in a value are written escaped ("\n", "\r", "\t",
    // "\\", others as "\x1b"), so a peer's text can never start a line of
    // its own or forge another entry.
    static QString escapeControlCharacters(const QString &text);

    // Appends the line and a line feed; the line is escaped first.
    static void appendLine(const QString &path, const QString &line);

    // Moves path → path.1 → … → path.<keep> once the file has reached the
    // threshold; the oldest goes.
    static void rotateIfNeeded(const QString &path, qint64 thresholdBytes, int keep);

    // The non-blank lines of the last maxBytes of the file, oldest first, at
    // most maxLines (all when maxLines is 0 or less). A partial first line
    // of the window is dropped.
    static QStringList readTailLines(const QString &path, int maxLines, qint64 maxBytes);

    // "<data folder>/network" (or its "profiles/<suffix>" folder for a test
    // profile) followed by the file name; the folder is created.
    static QString dataFilePath(const QString &fileName);
};

// The function names the LAN user interface calls.
void lanRotateLogFileIfNeeded(const QString &path, qint64 thresholdBytes, int keep);
QStringList lanReadLogTailLines(const QString &path, int maxLines, qint64 maxBytes);
