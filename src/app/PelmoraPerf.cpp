#include "app/PelmoraPerf.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex g_perfMutex;
QElapsedTimer g_processTimer;
bool g_processTimerStarted = false;

QString explicitLogPath()
{
    const QByteArray raw = qgetenv("PELMORA_PERF_LOG");
    return raw.isEmpty() ? QString() : QString::fromLocal8Bit(raw);
}

QString defaultLogFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/Pelmora");
}

// The default folder must be ours, a real folder (not a link) and closed to
// others; it is created with mode 0700 when missing.
bool prepareDefaultFolder(const QString &folder)
{
    const QByteArray f = QFile::encodeName(folder);
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(f.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0077) != 0)
        ::chmod(f.constData(), 0700);
    return true;
}

int openLogForAppend(bool &usedDefault)
{
    const QString explicitPath = explicitLogPath();
    usedDefault = explicitPath.isEmpty();
    if (!usedDefault) {
        const QByteArray p = QFile::encodeName(explicitPath);
        return ::open(p.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    const QString folder = defaultLogFolder();
    if (!prepareDefaultFolder(folder))
        return -1;
    const QByteArray p = QFile::encodeName(folder + QStringLiteral("/Pelmora_perf.log"));
    // O_NOFOLLOW: a link planted in place of the log is never written through.
    return ::open(p.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}
} // namespace

bool PelmoraPerf::enabled()
{
    const QByteArray v = qgetenv("PELMORA_PERF").trimmed().toLower();
    return v == "1" || v == "true" || v == "on" || v == "yes";
}

QString PelmoraPerf::logFilePath()
{
    const QString explicitPath = explicitLogPath();
    if (!explicitPath.isEmpty())
        return explicitPath;
    return defaultLogFolder() + QStringLiteral("/Pelmora_perf.log");
}

void PelmoraPerf::removeLogFile()
{
    const QByteArray p = QFile::encodeName(logFilePath());
    ::unlink(p.constData()); // a missing file is no error; unlink never follows links
}

void PelmoraPerf::appendLine(const QString &line)
{
    bool usedDefault = false;
    const int fd = openLogForAppend(usedDefault);
    if (fd < 0)
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        offset += n;
    }
    ::close(fd);
}

void PelmoraPerf::markProcessStart()
{
    QMutexLocker locker(&g_perfMutex);
    if (g_processTimerStarted)
        return;
    g_processTimer.start();
    g_processTimerStarted = true;
    if (!enabled())
        return;
    removeLogFile();
    appendLine(QStringLiteral("[Perf] process start: 0 ms (%1)")
                   .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
}

qint64 PelmoraPerf::msSinceProcessStart()
{
    QMutexLocker locker(&g_perfMutex);
    return g_processTimerStarted ? g_processTimer.elapsed() : 0;
}

void PelmoraPerf::log(const QString &name, qint64 milliseconds)
{
    if (!enabled())
        return;
    const QString line = QStringLiteral("[Perf] %1: %2 ms").arg(name, QString::number(milliseconds));
    qInfo().noquote() << line;
    QMutexLocker locker(&g_perfMutex);
    appendLine(line);
}

void PelmoraPerf::logSinceProcessStart(const QString &name)
{
    if (!enabled())
        return;
    log(name, msSinceProcessStart());
}

PelmoraPerf::Scope::Scope(const QString &name)
    : m_name(name)
{
    m_timer.start();
}

PelmoraPerf::Scope::~Scope()
{
    PelmoraPerf::log(m_name, m_timer.elapsed());
}
