#include "platform/FolderChangeWatcher.h"

#include "platform/InotifyEventReader.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint32_t kFolderChangeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
                                       | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                       | IN_ONLYDIR;
// A folder above hears of the next name being made, removed or renamed, and
// of itself going. Added to what the same directory was watched for before,
// so a directory that is both the folder and a folder above it (through a
// link) never loses the folder's events.
constexpr uint32_t kAboveMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The watched directory left its path, or its watch ended.
constexpr uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Walks in a row while the path keeps changing under them. Whatever changes
// after the last one is heard by the watches it made and walked again then.
constexpr int kMaxWalks = 64;
// While inotify refuses, or a share on the path does not answer, the path is
// looked at again this often.
constexpr int kRetryMs = 1000;

// A refusal made up by a test, per kind of call.
struct InjectedRefusal
{
    std::atomic_int error{0};
    std::atomic_int from{0};
    std::atomic_int calls{0};
};

InjectedRefusal &injectedRefusal(FolderChangeWatcher::InotifyCall call)
{
    static InjectedRefusal init;
    static InjectedRefusal addWatch;
    return call == FolderChangeWatcher::InotifyCall::Init ? init : addWatch;
}

bool refusedForTesting(FolderChangeWatcher::InotifyCall call)
{
    InjectedRefusal &refusal = injectedRefusal(call);
    const int error = refusal.error.load();
    if (error == 0 || refusal.calls.fetch_add(1) + 1 < refusal.from.load())
        return false;
    errno = error;
    return true;
}

// Whether the slower following was told already (once per process).
std::atomic_bool toldFollowingSlowly{false};

int initInotify()
{
    if (refusedForTesting(FolderChangeWatcher::InotifyCall::Init))
        return -1;
    return inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

// inotify itself refuses (its limits), as opposed to a folder that is
// missing or not readable.
bool inotifyRefuses(int error)
{
    return error == ENOSPC || error == ENOMEM || error == EMFILE || error == ENFILE;
}

// What one look at a folder on the path found. Safe on any thread.
struct Probe
{
    int watch = -1;
    int error = 0; // of the watch
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
};

Probe probeFolder(int fd, const QByteArray &path, uint32_t mask)
{
    Probe probe;
    if (fd >= 0) {
        probe.watch = refusedForTesting(FolderChangeWatcher::InotifyCall::AddWatch)
                          ? -1
                          : inotify_add_watch(fd, path.constData(), mask);
        if (probe.watch < 0)
            probe.error = errno;
    }
    struct stat status;
    if (::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        probe.exists = true;
        probe.device = quint64(status.st_dev);
        probe.inode = quint64(status.st_ino);
        probe.changedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    return probe;
}
} // namespace

// The inotify instance, closed when the watcher and every call into a share
// that may still add a watch to it are done with it.
struct FolderChangeWatcher::Inotify
{
    explicit Inotify(int descriptor)
        : fd(descriptor)
    {
    }
    ~Inotify()
    {
        if (fd >= 0)
            ::close(fd);
    }
    const int fd;
};

FolderChangeWatcher::FolderChangeWatcher(QObject *parent)
    : QObject(parent)
{
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &FolderChangeWatcher::onRetry);
    m_fd = initInotify();
    if (m_fd >= 0) {
        m_inotify = std::make_shared<Inotify>(m_fd);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderChangeWatcher::readEvents);
    }
    // The kernel marks the mount table with POLLPRI when a mount comes or
    // goes; a drive mounted over the folder gives no inotify event at all.
    m_mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd >= 0) {
        m_mountsNotifier = new QSocketNotifier(m_mountsFd, QSocketNotifier::Exception, this);
        connect(m_mountsNotifier, &QSocketNotifier::activated, this, &FolderChangeWatcher::onMountsChanged);
    }
}

FolderChangeWatcher::~FolderChangeWatcher()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_mountsNotifier)
        m_mountsNotifier->setEnabled(false);
    m_inotify.reset();
    if (m_mountsFd >= 0)
        ::close(m_mountsFd);
}

void FolderChangeWatcher::failInotifyForTesting(InotifyCall call, int error, int fromCall)
{
    InjectedRefusal &refusal = injectedRefusal(call);
    refusal.error = 0;
    refusal.calls = 0;
    refusal.from = fromCall;
    refusal.error = error;
    toldFollowingSlowly = false;
}

bool FolderChangeWatcher::setFolder(const QString &folder)
{
    unwatchAll();
    m_polling = m_fd < 0;
    m_retryTimer->stop();
    m_folder = folder;
    m_path = folder.isEmpty() ? QByteArray() : NativePath::encode(folder);
    m_levelPaths.clear();
    m_names.clear();
    if (m_path.isEmpty())
        return true;
    // Empty names (a doubled or trailing slash) name no folder of their own.
    QByteArray level = m_path.startsWith('/') ? QByteArray("/") : QByteArray(".");
    m_levelPaths.append(level);
    for (const QByteArray &name : m_path.split('/')) {
        if (name.isEmpty())
            continue;
        m_names.append(name);
        level = level == "/" ? level + name : level == "." ? name : level + '/' + name;
        m_levelPaths.append(level);
    }
    m_onShare = !ShareCallGuard::shareOf(m_folder).isEmpty();
    if (m_polling)
        startPolling();
    follow();
    return m_levels.size() == m_levelPaths.size() && m_levels.constLast().exists
           && (m_polling || m_levels.constLast().watch >= 0);
}

void FolderChangeWatcher::unwatchAll()
{
    for (const int watch : std::as_const(m_armed))
        inotify_rm_watch(m_fd, watch);
    m_armed.clear();
    m_levels.clear();
}

void FolderChangeWatcher::startPolling()
{
    unwatchAll();
    m_polling = true;
    if (!toldFollowingSlowly.exchange(true)) {
        qWarning().noquote() << QStringLiteral(
            "[Panel] inotify refuses to watch more folders: shown folders are checked for changes every second");
        emit followingSlowly();
    }
}

bool FolderChangeWatcher::answeredToTheEnd() const
{
    return m_levels.isEmpty() || m_levels.constLast().answered;
}

QList<FolderChangeWatcher::Level> FolderChangeWatcher::walk()
{
    // Each folder is watched before the next name is looked up in it, so a
    // name made after the look-up is heard of, however soon.
    QList<Level> levels;
    levels.reserve(m_levelPaths.size());
    std::shared_ptr<Inotify> inotify = m_polling ? nullptr : m_inotify;
    for (qsizetype i = 0; i < m_levelPaths.size(); ++i) {
        const QByteArray path = m_levelPaths.at(i);
        const uint32_t mask = i == m_levelPaths.size() - 1 ? kFolderChangeMask : kAboveMask;
        Level level;
        Probe probe;
        if (m_onShare) {
            // Once any caller gave up on the share, the others (every panel
            // on it hears of the same mount) do not wait for it in turn.
            const QString levelPath = NativePath::decode(path);
            std::optional<Probe> answer;
            if (ShareCallGuard::answersPromptly(levelPath))
                answer = ShareCallGuard::call<Probe>(levelPath, [inotify, path, mask] {
                    return probeFolder(inotify ? inotify->fd : -1, path, mask);
                });
            if (!answer) {
                level.answered = false;
                levels.append(level);
                break;
            }
            probe = *answer;
        } else {
            probe = probeFolder(inotify ? inotify->fd : -1, path, mask);
        }
        level.watch = probe.watch;
        if (level.watch >= 0) {
            m_armed.insert(level.watch);
        } else if (inotify && inotifyRefuses(probe.error)) {
            m_refused = true;
            inotify.reset(); // the rest of the path is not asked again
        }
        level.exists = probe.exists;
        level.device = probe.device;
        level.inode = probe.inode;
        // Only a comparison by time tells a change when nothing is heard.
        if (m_polling)
            level.changedNs = probe.changedNs;
        levels.append(level);
        if (!level.exists)
            break;
    }
    return levels;
}

bool FolderChangeWatcher::follow()
{
    const QList<Level> before = m_levels;
    const auto walkOrPoll = [this] {
        m_refused = false;
        QList<Level> levels = walk();
        if (m_refused) {
            startPolling();
            levels = walk();
        }
        return levels;
    };
    QList<Level> levels = walkOrPoll();
    // A walk that raced a change (a watch made on a directory that was
    // replaced before it was looked up, a folder made meanwhile) differs
    // from the next one. A share that did not answer is not asked again now.
    for (int i = 1; i < kMaxWalks && (levels.isEmpty() || levels.constLast().answered); ++i) {
        QList<Level> again = walkOrPoll();
        const bool settled = again == levels;
        levels = std::move(again);
        if (settled)
            break;
    }
    m_levels = levels;
    if (!m_polling && answeredToTheEnd())
        m_retryTimer->stop();
    else if (!m_retryTimer->isActive())
        m_retryTimer->start();
    // Watches of directories no longer on the path go, so a panel that
    // follows its folder through many changes holds as many watches as
    // folders on its path. One directory has one watch descriptor however
    // often it is watched, so what stays is judged by descriptor.
    QSet<int> kept;
    for (const Level &level : std::as_const(m_levels)) {
        if (level.watch >= 0)
            kept.insert(level.watch);
    }
    for (auto it = m_armed.begin(); it != m_armed.end();) {
        if (kept.contains(*it)) {
            ++it;
            continue;
        }
        inotify_rm_watch(m_fd, *it);
        it = m_armed.erase(it);
    }
    return m_levels != before;
}

void FolderChangeWatcher::readEvents()
{
    // Every pending event is read; which ones came matters only for whether
    // the path may name other directories now, otherwise only that the
    // folder's listing may differ. Events of watches that were removed
    // meanwhile are read and dropped.
    bool relevant = false;
    bool walkAgain = false;
    const qsizetype folderLevel = m_levelPaths.size() - 1;
    InotifyEventReader::readPending(m_fd, [&](const inotify_event &event) {
        if (event.mask & IN_Q_OVERFLOW) {
            relevant = true;
            walkAgain = true;
            return;
        }
        if (event.wd < 0)
            return;
        if (event.mask & IN_IGNORED)
            m_armed.remove(event.wd); // the kernel ended it; it is not removed again
        for (qsizetype i = 0; i < m_levels.size(); ++i) {
            if (m_levels.at(i).watch != event.wd)
                continue;
            if (i == folderLevel) {
                relevant = true;
                if (event.mask & kGoneMask)
                    walkAgain = true;
            } else if (event.mask & kGoneMask) {
                walkAgain = true;
            } else if (i < m_names.size() && event.len > 0
                       && std::strcmp(event.name, m_names.at(i).constData()) == 0) {
                walkAgain = true;
            }
        }
    });
    if (m_path.isEmpty())
        return;
    // Even a walk that finds the path as before is told: what was made and
    // removed again meanwhile may have been read.
    if (walkAgain) {
        follow();
        relevant = true;
    }
    if (relevant)
        emit changed();
}

void FolderChangeWatcher::onMountsChanged()
{
    // Most mounts are elsewhere; only one that changes what the path names
    // (at or above the folder) is told.
    if (m_path.isEmpty())
        return;
    m_onShare = !ShareCallGuard::shareOf(m_folder).isEmpty();
    if (follow())
        emit changed();
}

void FolderChangeWatcher::onRetry()
{
    if (m_path.isEmpty()) {
        m_retryTimer->stop();
        return;
    }
    // A share that still has a call hanging is not asked again yet.
    if (!answeredToTheEnd()
        && !ShareCallGuard::answersPromptly(NativePath::decode(m_levelPaths.at(m_levels.size() - 1))))
        return;
    if (follow())
        emit changed();
}
