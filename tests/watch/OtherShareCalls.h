#pragma once

#include "platform/MountTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>

#include <sys/mount.h>

namespace WatchTest {

// What reached FUSE shares that the work under test does not use. Each call
// into a FUSE file system waits in the kernel until the share's daemon
// answers; the FUSE control file system counts those calls per mounted
// share ("waiting"). A stopped share never answers, so every call that ever
// reached it is still counted at the end, however long the machine's load
// stretched the work: the count tells whether anything waited on the share,
// where a time can only hint at it. A slow share that answers is told by
// its own request log instead (PELMORA_SLOW_SHARE_LOG, set before it is
// mounted).
//
// Use it in a helper child's private mount namespace: the shares are mounted
// and stopped, mountControl() mounts the control file system there (only
// root may; it is there once the kernel's FUSE module is loaded), then
// watch() takes each share's count before the work.
class OtherShareCalls
{
public:
    // Whether the counts can be read: the FUSE control file system is (or
    // now is) mounted in this namespace.
    bool mountControl()
    {
        if (!QFileInfo(QString::fromLatin1(kControl)).isDir())
            return false;
        // Mounted again on top in this namespace: a mount the host made may
        // be missing here, and a second one shows the same counts.
        if (::mount("fusectl", kControl, "fusectl", 0, nullptr) != 0 && errno != EBUSY)
            return false;
        m_counted = true;
        return true;
    }

    bool counted() const { return m_counted; }

    // The share mounted at `point` is watched from now on. Where its count
    // cannot be read (the control file system is one for the whole machine,
    // and helpers in other namespaces mount and drop it meanwhile), nothing
    // is counted: the reason is kept for the report.
    void watch(const QString &name, const QString &point)
    {
        if (!m_counted)
            return;
        const QString connection = connectionOf(point);
        const int now = connection.isEmpty() ? -1 : waitingCalls(connection);
        if (now < 0) {
            m_counted = false;
            m_notes.append(QStringLiteral("the FUSE control file system has no count for %1").arg(point));
            return;
        }
        m_shares.append({name, connection, now});
    }

    // What made the counts unusable, or a count that rose while no thread
    // of this process waited on a share.
    QStringList notes() const { return m_notes; }

    // The slow shares log each request they receive here.
    void setSlowShareLog(const QString &path) { m_slowLog = path; }

    // The calls that reached the watched shares since watch(), one line
    // each; empty when none did.
    QStringList asked()
    {
        QStringList lines;
        QStringList rose;
        for (const Share &share : m_shares) {
            // Fewer is no call: the share's first answer (to the kernel's
            // greeting at the mount) may still have been awaited before.
            const int now = waitingCalls(share.connection);
            if (now > share.before) {
                rose.append(QStringLiteral("%1: %2 calls wait for its answer (%3 before the work)")
                                .arg(share.name, QString::number(now), QString::number(share.before)));
            }
        }
        // A call of this process into a stopped share still waits in the
        // kernel: the thread that made it tells who asked. A count that rose
        // with no such thread was not this process's call.
        const QStringList waiting = threadsWaitingOnFuse();
        if (!rose.isEmpty() && !waiting.isEmpty())
            lines += rose + waiting;
        else if (!rose.isEmpty())
            m_notes += rose;
        QFile log(m_slowLog);
        if (!m_slowLog.isEmpty() && log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    lines.append(QStringLiteral("a slow share was asked: %1").arg(QString::fromUtf8(line)));
            }
        }
        return lines;
    }

private:
    static constexpr const char *kControl = "/sys/fs/fuse/connections";

    // This process's threads that wait in the kernel for a FUSE answer,
    // with where they wait.
    static QStringList threadsWaitingOnFuse()
    {
        QStringList threads;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stack(tasks.filePath(task + QStringLiteral("/stack")));
            if (!stack.open(QIODevice::ReadOnly))
                continue;
            const QByteArray frames = stack.readAll();
            if (!frames.contains("fuse"))
                continue;
            QFile name(tasks.filePath(task + QStringLiteral("/comm")));
            const QByteArray thread = name.open(QIODevice::ReadOnly) ? name.readAll().trimmed() : QByteArray();
            threads.append(QStringLiteral("thread %1 (%2) waits in %3")
                               .arg(task, QString::fromUtf8(thread), QString::fromUtf8(frames.left(400)).simplified()));
        }
        return threads;
    }

    struct Share
    {
        QString name;
        QString connection;
        int before = 0;
    };

    // The control file system names each share by its device number as the
    // kernel keeps it (major << 20 | minor), the same the mount table shows
    // as "major:minor".
    static QString connectionOf(const QString &point)
    {
        QString device;
        for (const MountTable::Mount &mount : MountTable::mounts()) {
            if (mount.mountPoint == point)
                device = mount.device; // the last one is on top
        }
        const qsizetype colon = device.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return QString();
        bool majorOk = false;
        bool minorOk = false;
        const quint64 major = device.left(colon).toULongLong(&majorOk);
        const quint64 minor = device.mid(colon + 1).toULongLong(&minorOk);
        return majorOk && minorOk ? QString::number((major << 20) | minor) : QString();
    }

    static int waitingCalls(const QString &connection)
    {
        QFile file(QString::fromLatin1(kControl) + QLatin1Char('/') + connection + QStringLiteral("/waiting"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        const int count = file.readAll().trimmed().toInt(&ok);
        return ok ? count : -1;
    }

    bool m_counted = false;
    QStringList m_notes;
    QList<Share> m_shares;
    QString m_slowLog;
};

} // namespace WatchTest
