#pragma once

#include <QString>

// "security.log": one line per security event of a LAN session (time, event,
// detail), never rotated. Values are escaped, so a peer's name inside a
// detail cannot forge a line.
class LanSecurityLog
{
public:
    static QString filePath();
    static void append(const QString &event, const QString &detail);
    // The line as written, without its line feed, for the given local time.
    static QString formatLine(const QString &isoTime, const QString &event, const QString &detail);
};

void lanAppendSecurityLog(const QString &event, const QString &detail);
