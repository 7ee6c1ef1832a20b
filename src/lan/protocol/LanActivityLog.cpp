#include "lan/protocol/LanActivityLog.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanLogFile.h"

#include <QDateTime>

QString LanActivityLog::filePath()
{
    return LanLogFile::dataFilePath(QStringLiteral("activity.log"));
}

void LanActivityLog::append(const LanRemoteActivity &activity)
{
    const QString path = filePath();
    LanLogFile::rotateIfNeeded(path, RotationBytes, KeptFiles);
    const QString time =
        QDateTime::fromMSecsSinceEpoch(LanClock::nowMs()).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    LanLogFile::appendLine(path, time + QLatin1Char(' ') + lanActivityLogLine(activity));
}

QStringList LanActivityLog::readLinesFrom(const QString &path, int maxLines)
{
    QStringList lines = LanLogFile::readTailLines(path, maxLines, TailReadBytes);
    if (maxLines > 0 && lines.size() < maxLines) {
        const QStringList older =
            LanLogFile::readTailLines(path + QStringLiteral(".1"), maxLines - int(lines.size()), TailReadBytes);
        lines = older + lines;
    }
    if (maxLines > 0 && lines.size() > maxLines)
        lines = lines.mid(lines.size() - maxLines);
    return lines;
}

QStringList LanActivityLog::readLines(int maxLines)
{
    return readLinesFrom(filePath(), maxLines);
}

QString lanActivityLogFilePath()
{
    return LanActivityLog::filePath();
}

void lanAppendActivityLog(const LanRemoteActivity &activity)
{
    LanActivityLog::append(activity);
}

QStringList lanReadActivityLogLines(int maxLines)
{
    return LanActivityLog::readLines(maxLines);
}
