#include "lan/protocol/LanSecurityLog.h"

#include "lan/protocol/LanSettings.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanLogFile.h"

#include <QDateTime>

QString LanSecurityLog::filePath()
{
    return LanSettings::securityLogFilePath();
}

QString LanSecurityLog::formatLine(const QString &isoTime, const QString &event, const QString &detail)
{
    QString line = isoTime + QLatin1Char(' ') + event;
    if (!detail.isEmpty())
        line += QLatin1Char(' ') + detail;
    return line;
}

void LanSecurityLog::append(const QString &event, const QString &detail)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(LanClock::nowMs()).toLocalTime().toString(Qt::ISODate);
    const QString path = filePath();
    LanLogFile::rotateIfNeeded(path, RotationBytes, KeptFiles);
    LanLogFile::appendLine(path, formatLine(time, event, detail));
}

void lanAppendSecurityLog(const QString &event, const QString &detail)
{
    LanSecurityLog::append(event, detail);
}
