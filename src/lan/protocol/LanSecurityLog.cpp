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

namespace {
QString lanSecurityLogTimeNow()
{
    return QDateTime::fromMSecsSinceEpoch(LanClock::nowMs()).toLocalTime().toString(Qt::ISODate);
}
} // namespace

void LanSecurityLog::append(const QString &event, const QString &detail)
{
    const QString path = filePath();
    LanLogFile::rotateIfNeeded(path, RotationBytes, KeptFiles);
    LanLogFile::appendLine(path, formatLine(lanSecurityLogTimeNow(), event, detail));
}

qint64 LanSecurityLog::appendedBytes(const QString &event, const QString &detail)
{
    // As appendLine writes it: escaped, UTF-8, with its line feed.
    return LanLogFile::escapeControlCharacters(formatLine(lanSecurityLogTimeNow(), event, detail)).toUtf8().size() + 1;
}

void lanAppendSecurityLog(const QString &event, const QString &detail)
{
    LanSecurityLog::append(event, detail);
}
