#pragma once

#include <QString>
#include <QtGlobal>

// "security.log": one line per security event of a LAN session (time, event,
// detail). Values are escaped, so a peer's name inside a detail cannot forge
// a line. Rotated like the activity log (at 1 MiB, two older files kept), so
// strangers on the network can neither fill the disk with it nor, with the
// counts that stand in for their lines, push earlier entries out.
class LanSecurityLog
{
public:
    static constexpr qint64 RotationBytes = 1048576;
    static constexpr int KeptFiles = 2;

    static QString filePath();
    static void append(const QString &event, const QString &detail);
    // The line as written, without its line feed, for the given local time.
    static QString formatLine(const QString &isoTime, const QString &event, const QString &detail);
    // What append would add to the file now for this event, in bytes.
    static qint64 appendedBytes(const QString &event, const QString &detail);
};

void lanAppendSecurityLog(const QString &event, const QString &detail);
