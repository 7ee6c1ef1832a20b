#include "lan/protocol/LanDiagnosticLog.h"

#include "lan/protocol/LanLogFile.h"

#include <QDateTime>

bool LanDiagnosticLog::isDiagnostic(const QString &line)
{
    static const QLatin1String prefixes[] = {
        QLatin1String("[LAN] "),
        QLatin1String("[Sort] "), // the LAN distribution's steps, with request ids and threads
        QLatin1String("ShareList request "),
        QLatin1String("ShareList response "),
        QLatin1String("DirectoryList request "),
        QLatin1String("DirectoryList response "),
    };
    for (const QLatin1String &prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

QString LanDiagnosticLog::filePath()
{
    return LanLogFile::dataFilePath(QStringLiteral("diagnostic.log"));
}

void LanDiagnosticLog::append(const QString &line)
{
    const QString path = filePath();
    LanLogFile::rotateIfNeeded(path, RotationBytes, KeptFiles);
    LanLogFile::appendLine(path, QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line);
}
