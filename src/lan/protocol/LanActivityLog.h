#pragma once

#include "lan/protocol/LanRemoteActivity.h"

#include <QString>
#include <QStringList>

// "activity.log": one line per logged remote activity ("HH:mm:ss" and the
// activity's log line), rotated at 1 MiB with two older files kept.
class LanActivityLog
{
public:
    static constexpr qint64 RotationBytes = 1048576;
    static constexpr int KeptFiles = 2;
    static constexpr qint64 TailReadBytes = 262144;

    static QString filePath();
    static void append(const LanRemoteActivity &activity);
    // The newest lines of "activity.log", topped up from "activity.log.1",
    // oldest first.
    static QStringList readLines(int maxLines);
    static QStringList readLinesFrom(const QString &path, int maxLines);
};

QString lanActivityLogFilePath();
void lanAppendActivityLog(const LanRemoteActivity &activity);
QStringList lanReadActivityLogLines(int maxLines);
