#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace PelmoraTest {

// A FUSE file system (bindfs, the folder `source` shown again at the mount
// point) whose daemon runs in the foreground as a child of this process, so
// a test can make it stop answering (stop(): every call into it waits, as
// on a share whose server went away) and answer again (resume()). The
// daemon is killed with this process, and the destructor lets it go on,
// unmounts and ends it. It runs in a session of its own, so no signal meant
// for the test's process group or terminal ends it (it would unmount
// quietly, and a stopped share would answer ENOTCONN). Mount it in a helper
// child's private mount namespace, so that while it is stopped nothing else
// on the machine meets it.
class FuseShare
{
public:
    FuseShare() = default;
    ~FuseShare();
    FuseShare(const FuseShare &) = delete;
    FuseShare &operator=(const FuseShare &) = delete;

    // False, with the reason, when bindfs is missing or the mount does not
    // appear in time.
    bool mount(const QString &source, const QString &mountPoint, QString *why);
    // A slow share instead of bindfs: the test daemon answers one call at a
    // time, each after `delayMs`, so calls queue behind each other as on a
    // busy NAS. stop(), resume(), kill() and unmount() work the same.
    bool mountSlow(const QString &source, const QString &mountPoint, int delayMs, QString *why);
    // Stops the daemon (SIGSTOP) and waits until the kernel shows it
    // stopped; false when it was not running, or ended instead.
    bool stop();
    void resume();
    void unmount();
    // Kills the daemon, as a share's link that dies: the mount stays, and
    // every call into it fails at once with ENOTCONN.
    void kill();
    // After kill(): the dead mount goes and the daemon mounts the same
    // folder at the same place again. False, with the reason, as mount().
    bool remount(QString *why);
    pid_t pid() const { return m_pid; }
    // What the daemon is doing now, for a failure text: "running",
    // "stopped", or how it ended (a daemon that ended on its own leaves a
    // dead mount whose calls fail with ENOTCONN).
    QString daemonState() const;

private:
    bool start(const QString &program, const QStringList &arguments, const QString &mountPoint, QString *why);

    pid_t m_pid = -1;
    int m_delayMs = -1; // a slow share's delay; -1: bindfs
    QString m_mountPoint;
    bool m_stopped = false;
    QString m_source;
    QString m_deadMountPoint; // kill() left a mount whose daemon is gone
};

} // namespace PelmoraTest
