#include "platform/ShareCallGuard.h"

#include "platform/NativePath.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Calls waiting for a share's thread; more are answered "no answer".
constexpr size_t kMaxQueuedCalls = 64;
// A share's thread that has had nothing to do this long ends.
constexpr auto kIdleThreadEnd = std::chrono::seconds(60);
// Symbolic links followed for one path before giving up (as the kernel).
constexpr int kMaxLinks = 40;
// Folders whose share is remembered until the mounts change.
constexpr qsizetype kMaxRememberedFolders = 4096;
// How stale the mount table may be: a mount that came this recently may
// not be known yet.
constexpr auto kTableCheckEvery = std::chrono::milliseconds(20);

struct Call
{
    std::function<void()> fn;
    bool done = false;
    bool givenUp = false; // a caller stopped waiting while it ran
};

// One share's thread and the calls queued for it. Never destroyed: a
// thread may still wait in the kernel when the program ends.
struct Lane
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Call>> queue;
    std::shared_ptr<Call> current;
    SteadyClock::time_point currentSince;
    bool threadRunning = false;

    // Caller holds the mutex. A call its caller gave up on counts as hung
    // at once, so that the next caller does not wait for it too.
    bool hung(SteadyClock::time_point now) const
    {
        return current
               && (current->givenUp || now - currentSince >= std::chrono::milliseconds(ShareCallGuard::HungAfterMs));
    }

    // Caller holds the mutex. False when the share hangs or is busy enough.
    bool enqueueLocked(const std::shared_ptr<Call> &call)
    {
        if (hung(SteadyClock::now()) || queue.size() >= kMaxQueuedCalls)
            return false;
        queue.push_back(call);
        if (!threadRunning) {
            threadRunning = true;
            std::thread([this] {
                // Named for what it waits on in a thread list, not after the
                // thread that started it.
                ::pthread_setname_np(::pthread_self(), "ShareCall");
                serve();
            }).detach();
        }
        wake.notify_all();
        return true;
    }

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (queue.empty()) {
                if (!wake.wait_for(lock, kIdleThreadEnd, [this] { return !queue.empty(); })) {
                    threadRunning = false;
                    return;
                }
            }
            current = queue.front();
            queue.pop_front();
            currentSince = SteadyClock::now();
            lock.unlock();
            current->fn();
            lock.lock();
            current->done = true;
            current.reset();
            wake.notify_all();
        }
    }
};

// The mount points of shares (raw bytes), read from the mount table when
// the kernel marks it changed.
struct Mounts
{
    std::mutex mutex;
    QByteArray tablePath = "/proc/self/mountinfo";
    int fd = -1;
    bool loaded = false;
    SteadyClock::time_point checked; // when the kernel was last asked
    QList<QByteArray> shares;
    QHash<QByteArray, QString> folders; // folder -> its share's mount point
    QHash<QByteArray, Lane *> lanes;    // by mount point
};

Mounts &mounts()
{
    static Mounts *m = new Mounts; // never destroyed: lanes may outlive main()
    return *m;
}

QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

// Caller holds the mutex. The table is read again only when the kernel says
// a mount came or went (POLLPRI on the open table).
void refreshLocked(Mounts &m)
{
    if (m.fd < 0)
        m.fd = ::open(m.tablePath.constData(), O_RDONLY | O_CLOEXEC);
    // A stand-in table of a test is a plain file: read every time.
    if (m.fd >= 0 && m.loaded && m.tablePath == "/proc/self/mountinfo") {
        // Asked at most every few milliseconds: a state of 100,000 entries
        // looks up as many paths in a row.
        const SteadyClock::time_point now = SteadyClock::now();
        if (now - m.checked < kTableCheckEvery)
            return;
        m.checked = now;
        pollfd p{m.fd, POLLPRI, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR)))
            return;
    }
    QByteArray text;
    if (m.fd >= 0) {
        char buffer[16384];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(m.fd, buffer, sizeof buffer, offset);
            if (got <= 0)
                break;
            text.append(buffer, got);
            offset += got;
        }
    }
    // The last entry for a mount point is the one on top.
    QHash<QByteArray, bool> shareAt;
    QList<QByteArray> order;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (fields.size() < 7 || dash < 6 || dash + 1 >= fields.size())
            continue;
        const QByteArray point = unescapeMountField(fields.at(4));
        if (!point.startsWith('/'))
            continue;
        if (!shareAt.contains(point))
            order.append(point);
        shareAt.insert(point, ShareCallGuard::isShareType(unescapeMountField(fields.at(dash + 1))));
    }
    m.shares.clear();
    for (const QByteArray &point : std::as_const(order)) {
        if (shareAt.value(point) && point != "/")
            m.shares.append(point);
    }
    m.folders.clear();
    m.loaded = true;
}

bool isAtOrBelow(const QByteArray &path, const QByteArray &point)
{
    return path == point || (path.startsWith(point) && path.at(point.size()) == '/');
}

// The share whose mount point the clean absolute path is or lies below, by
// its text alone (the deepest such mount point), or empty.
QByteArray shareByText(const QList<QByteArray> &shares, const QByteArray &path)
{
    QByteArray best;
    for (const QByteArray &point : shares) {
        if (point.size() > best.size() && isAtOrBelow(path, point))
            best = point;
    }
    return best;
}

QByteArray cleanAbsolute(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(name);
    }
    QByteArray out;
    for (const QByteArray &name : std::as_const(parts))
        out += '/' + name;
    return out.isEmpty() ? QByteArray("/") : out;
}

// The share the path reaches, following links only in local folders: each
// folder from the top down is checked against the shares' mount points
// before it is looked at, so nothing on a share is ever looked up here.
QByteArray shareReached(QByteArray path, const QList<QByteArray> &shares)
{
    int links = 0;
    for (;;) {
        path = cleanAbsolute(path);
        QByteArray walked;
        const QList<QByteArray> names = path.split('/');
        bool restarted = false;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).isEmpty())
                continue;
            const QByteArray next = walked + '/' + names.at(i);
            const QByteArray share = shareByText(shares, next);
            if (!share.isEmpty())
                return share;
            struct stat st;
            if (::lstat(next.constData(), &st) != 0)
                return QByteArray(); // nothing further down is mounted
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks)
                    return QByteArray();
                char target[4096];
                const ssize_t got = ::readlink(next.constData(), target, sizeof target - 1);
                if (got <= 0)
                    return QByteArray();
                QByteArray rest;
                for (qsizetype j = i + 1; j < names.size(); ++j)
                    rest += '/' + names.at(j);
                const QByteArray to(target, got);
                path = (to.startsWith('/') ? to : walked + '/' + to) + rest;
                restarted = true;
                break;
            }
            walked = next;
        }
        if (!restarted)
            return QByteArray();
    }
}

Lane *laneFor(const QByteArray &share)
{
    Mounts &m = mounts();
    std::lock_guard lock(m.mutex);
    Lane *&lane = m.lanes[share];
    if (!lane)
        lane = new Lane; // never destroyed, as the table
    return lane;
}

// The lane of the share holding `path`, or null for a local path.
Lane *laneOfPath(const QString &path)
{
    const QString share = ShareCallGuard::shareOf(path);
    return share.isEmpty() ? nullptr : laneFor(NativePath::encode(share));
}

} // namespace

bool ShareCallGuard::isShareType(const QByteArray &fsType)
{
    const QByteArray type = fsType.trimmed().toLower();
    if (type.isEmpty())
        return false;
    if (type.startsWith("fuse") || type.startsWith("nfs") || type.startsWith("smb") || type == "cifs")
        return true;
    static const QList<QByteArray> others = {"sshfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs",
                                             "ncpfs", "coda", "gfs2", "ocfs2", "virtiofs"};
    return others.contains(type);
}

QString ShareCallGuard::shareOf(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    Mounts &m = mounts();
    QList<QByteArray> shares;
    QByteArray clean;
    {
        std::lock_guard lock(m.mutex);
        refreshLocked(m);
        if (m.shares.isEmpty())
            return QString(); // the usual machine: no share mounted at all
        clean = cleanAbsolute(NativePath::encode(path));
        const QByteArray byText = shareByText(m.shares, clean);
        if (!byText.isEmpty())
            return NativePath::decode(byText);
        const auto known = m.folders.constFind(clean);
        if (known != m.folders.constEnd())
            return known.value();
        shares = m.shares;
    }
    // Only local folders are looked at, outside the lock.
    const QString share = NativePath::decode(shareReached(clean, shares));
    std::lock_guard lock(m.mutex);
    if (m.folders.size() >= kMaxRememberedFolders)
        m.folders.clear();
    if (m.shares == shares)
        m.folders.insert(clean, share);
    return share;
}

bool ShareCallGuard::run(const QString &path, const std::function<void()> &fn, int timeoutMs)
{
    const QString share = shareOf(path);
    if (share.isEmpty()) {
        fn();
        return true;
    }
    return runOnShare(share, fn, timeoutMs);
}

bool ShareCallGuard::runOnShare(const QString &share, const std::function<void()> &fn, int timeoutMs)
{
    if (timeoutMs < 0) {
        const QCoreApplication *app = QCoreApplication::instance();
        timeoutMs = app && QThread::currentThread() == app->thread() ? GuiWaitMs : WorkerWaitMs;
    }
    Lane *lane = laneFor(NativePath::encode(share));
    auto call = std::make_shared<Call>();
    call->fn = fn;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lock(lane->mutex);
    if (!lane->enqueueLocked(call))
        return false;
    for (;;) {
        if (call->done)
            return true;
        const SteadyClock::time_point now = SteadyClock::now();
        // Behind a call that hangs, or out of time: given up. The call then
        // running, this one or the one it waited behind, counts as hung
        // from now on, so that no other caller waits for it too. A call
        // that has not started yet is taken back.
        if (now >= deadline || (lane->current != call && lane->hung(now))) {
            if (lane->current)
                lane->current->givenUp = true;
            for (auto it = lane->queue.begin(); it != lane->queue.end(); ++it) {
                if (*it == call) {
                    lane->queue.erase(it);
                    break;
                }
            }
            return false;
        }
        SteadyClock::time_point until = deadline;
        if (lane->current && lane->current != call)
            until = std::min(until, lane->currentSince + std::chrono::milliseconds(HungAfterMs));
        lane->wake.wait_until(lock, until);
    }
}

bool ShareCallGuard::post(const QString &path, std::function<void()> fn)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return false;
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    std::lock_guard lock(lane->mutex);
    return lane->enqueueLocked(call);
}

bool ShareCallGuard::answers(const QString &path)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return true;
    std::lock_guard lock(lane->mutex);
    return !lane->hung(SteadyClock::now());
}

void ShareCallGuard::setMountInfoPathForTesting(const QString &path)
{
    Mounts &m = mounts();
    std::lock_guard lock(m.mutex);
    if (m.fd >= 0)
        ::close(m.fd);
    m.fd = -1;
    m.loaded = false;
    m.tablePath = path.isEmpty() ? QByteArray("/proc/self/mountinfo") : NativePath::encode(path);
}
