#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// File-system calls into a share (a network file system or any FUSE file
// system) can wait for as long as the share's server or daemon does not
// answer, and such a call cannot be cancelled. Calls on a path that lies on
// a share therefore run on a thread of that share's own, so at most one
// thread per share ever waits in the kernel. Paths on local file systems run
// on the caller's thread as before.
//
// A share answers while its calls return: worker threads wait for its
// calls as long as calls to it keep returning, however many queue behind
// each other here or in the share's server. What is measured is silence,
// never the length of a piece of work: a function run here that makes many
// calls, or one call the kernel sends as several requests, shows each that
// returns by the share's thread waking (the kernel's count of it), so a
// piece lasting longer than the limit whose calls all return is never cut
// short. Only when a call is under way and no call to the share has
// returned for HungAfterMs (those made on other threads count when their
// thread tells of them, noteAnswer) does the share count as "not
// answering". Its queue here is held sooner by a running call that itself
// made no progress for HungAfterMs, whatever calls on other threads do (a
// server that never answers one request while it answers the others): what
// waits behind such a call, and what would queue, is answered "no answer"
// at once until a call here returns. The GUI
// thread never waits longer than GuiWaitMs, and once it gave up on a
// running call its next calls on that share are answered at once too,
// without making the share count as not answering for the workers.
//
// Which mount holds a path is read from /proc/self/mountinfo, which never
// touches the mounts: the deepest mount point holding the path decides, so a
// local disk mounted below a share is local. Symbolic links are followed
// only through folders on local file systems, and again at every look-up,
// so a link changed since holds no stale answer. Safe to call from any
// thread.
class ShareCallGuard
{
public:
    // How long a caller on the GUI thread waits for a share by default.
    static constexpr int GuiWaitMs = 300;
    // A share none of whose calls has returned for this long while one is
    // under way does not answer, and later calls for it are answered "no
    // answer" at once until one returns. A NAS waking its disks or
    // rebuilding answers well within it.
    static constexpr int HungAfterMs = 20000;

    // The limit in force: HungAfterMs, unless a test shortened it.
    static int hungAfterMs();

    // The mount point of the share that holds `path` (absolute), or empty
    // when it lies on a local file system.
    static QString shareOf(const QString &path);
    // The next look asks the kernel whether the mount table changed,
    // however soon after the last one: a caller that heard of a mount or an
    // unmount (the table's mark, inotify's IN_UNMOUNT) must not be answered
    // from a table read just before it.
    static void lookAtMountTableNow();
    // Whether any of the paths lies on a share (the mount table only).
    static bool anyOnShare(const QStringList &paths);
    // The deepest mount point that `path` (absolute) is or lies below, by
    // the path's text alone, from the same table: "/" when none is listed.
    static QString mountPointOf(const QString &path);
    // cifs, smb3, nfs, nfs4, 9p, fuse.sshfs, fuse.bindfs, fuseblk and the like.
    static bool isShareType(const QByteArray &fsType);
    // Whether the share mounted at `share` (as shareOf names it) is served
    // by a FUSE daemon, from the same table.
    static bool isFuseShare(const QString &share);
    // What the change times a share shows of its files are worth.
    enum class ChangeTimes {
        Servers, // a kernel network file system's: the server's own (nfs, cifs, smb3, ceph, 9p and the like)
        None,    // made up: its protocol carries none (sshfs and other sftp, ftp, WebDAV or object-store mounts)
        Daemons, // what a FUSE daemon passes on: the real one (bindfs) or one made up from another time
    };
    // Which of them the share mounted at `share` (as shareOf names it)
    // shows, from the same table; Servers for a path that is no share.
    static ChangeTimes changeTimesAt(const QString &share);
    // Which file system the share mounted at `share` is (its type, source
    // and folder in the mount table), from the same table: the same text
    // once the same share is mounted there again, another for another file
    // system mounted in its place; empty when no share is mounted there.
    static QString fileSystemAt(const QString &share);

    // Runs fn: at once for a local path; for one on a share on that share's
    // thread, waiting at most timeoutMs (negative: GuiWaitMs on the GUI
    // thread; elsewhere until the call ended or the share counts as hung).
    // False when the share did not answer in time or does not answer now;
    // fn then runs later or not at all, so it must own (capture by value)
    // everything it touches.
    static bool run(const QString &path, const std::function<void()> &fn, int timeoutMs = -1);

    template<typename T>
    static std::optional<T> call(const QString &path, std::function<T()> fn, int timeoutMs = -1)
    {
        const QString share = shareOf(path);
        if (share.isEmpty())
            return fn();
        auto result = std::make_shared<std::optional<T>>();
        // The result is read only when the call ended in time; a call that
        // ends later writes into an object nobody reads.
        if (!runOnShare(
                share, [result, fn = std::move(fn)] { *result = fn(); }, timeoutMs))
            return std::nullopt;
        return std::move(*result);
    }

    // Runs every call side by side, for a caller that must ask many volumes
    // (every mount): those on shares each on its share's thread, those on
    // local file systems on the caller's thread meanwhile, and all of them
    // waited for together, at most timeoutMs in all (negative: as run()), so
    // shares that do not answer cost one wait, not one each. Whether each
    // call ended in time, in the order given; the same ownership rule as
    // for run().
    static QList<bool> runEach(const QList<std::pair<QString, std::function<void()>>> &calls, int timeoutMs = -1);

    // callEach: fn(path) for every path as runEach runs them; nullopt where
    // the share did not answer in time.
    template<typename T>
    static QList<std::optional<T>> callEach(const QStringList &paths, const std::function<T(const QString &)> &fn,
                                            int timeoutMs = -1)
    {
        QList<std::shared_ptr<std::optional<T>>> results;
        QList<std::pair<QString, std::function<void()>>> calls;
        for (const QString &path : paths) {
            auto result = std::make_shared<std::optional<T>>();
            results.append(result);
            calls.append({path, [result, fn, path] { *result = fn(path); }});
        }
        const QList<bool> ended = runEach(calls, timeoutMs);
        QList<std::optional<T>> out;
        out.reserve(paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            out.append(ended.at(i) ? std::move(*results.at(i)) : std::nullopt);
        return out;
    }

    // Queues fn on the thread of the share holding `path` and returns at
    // once, so a caller that must not wait at all (a folder read) can hand
    // its calls over. False, with fn not run, when the path is not on a
    // share, when one of the share's calls hangs now, or when too many are
    // queued for it. fn must own everything it touches, as for run().
    static bool post(const QString &path, std::function<void()> fn);

    // Whether the share holding `path` answers: true for a local path, for a
    // share with no call under way here and for one some call to which
    // returned within HungAfterMs, so that a caller with many calls to make
    // can skip them at once.
    static bool answers(const QString &path);
    // Stricter: also false while the call running on the share's thread has
    // made no progress of its own for HungAfterMs, though calls on other
    // threads return, so that what would queue behind it is answered "no
    // answer" (run, call and post refuse it then). True for a local path.
    static bool queueAnswers(const QString &path);
    // How long ago a call to the share holding `path` last returned (here,
    // or told of by noteAnswer); 0 for a local path. A caller whose own call
    // has waited long tells by it a share that does not answer from one that
    // serves others first.
    static qint64 silentMs(const QString &path);
    // A call to `share` (a mount point as shareOf gives it; empty: nothing)
    // made on the caller's own thread, not through the guard, has returned:
    // the share answers. Cheap enough for every chunk or entry.
    static void noteAnswer(const QString &share);
    // While it lives, the calls into `share` (a mount point as shareOf
    // gives it; empty: nothing) that the thread that made it makes itself,
    // not through the guard, are watched as the share's own thread's are:
    // each that returns, even within one call the kernel sends as many
    // requests (a copy's write of a chunk), tells the share answers. For a
    // copy or a search that asks a share chunk by chunk on its own thread.
    class ThreadWatch
    {
    public:
        explicit ThreadWatch(const QString &share);
        ~ThreadWatch();
        ThreadWatch(const ThreadWatch &) = delete;
        ThreadWatch &operator=(const ThreadWatch &) = delete;

    private:
        void *m_lane = nullptr;
        void *m_watched = nullptr;
    };

    // Stricter, for the GUI thread: also false while the share's running
    // call has run longer than GuiWaitMs or made a GUI caller give up, when
    // a GUI call would be answered "no answer" at once anyway.
    static bool answersPromptly(const QString &path);

    // Tests: reads another file instead of /proc/self/mountinfo (empty
    // restores it).
    static void setMountInfoPathForTesting(const QString &path);
    // Tests: a share counts as hung after `ms` instead of HungAfterMs (0
    // restores it).
    static void setHungAfterMsForTesting(int ms);

private:
    static bool runOnShare(const QString &share, const std::function<void()> &fn, int timeoutMs);
};
