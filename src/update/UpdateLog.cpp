#include "update/UpdateLog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &updateLogMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &updateLogPath()
{
    static QString path;
    return path;
}
} // namespace

void UpdateLog::setFilePath(const QString &path)
{
    QMutexLocker lock(&updateLogMutex());
    updateLogPath() = path;
}

QString UpdateLog::filePath()
{
    QMutexLocker lock(&updateLogMutex());
    return updateLogPath();
}

void UpdateLog::write(const QString &message)
{
    // Messages carry text from the network (asset names, service messages):
    // a line break in them must not forge a record of its own.
    QString flat = message;
    for (QChar &c : flat) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    const QString line = QStringLiteral("[UPDATE] %1").arg(flat);
    qInfo().noquote() << line;
    QMutexLocker lock(&updateLogMutex());
    const QString path = updateLogPath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // One write call per record, so even another process appending to the
    // same file (O_APPEND) cannot split a line.
    const QByteArray record = (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + line
                               + QLatin1Char('\n'))
                                  .toUtf8();
    file.write(record);
    file.flush();
}
