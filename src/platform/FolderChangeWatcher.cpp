#include "platform/FolderChangeWatcher.h"

#include "platform/InotifyEventReader.h"
#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/OwnerThreadRelay.h"
#include "platform/ShareCallGuard.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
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
// A folder above hears of itself going: the next folder down is watched
// too, and it going (removed, renamed, replaced by a rename over it) is
// heard on its own watch. So the names every program makes and removes in
// a folder above (/tmp on a busy machine) wake nothing. It replaces what the
// directory was watched for before (names it no longer needs to hear stop);
// a directory met twice on one walk (through a link) is watched for all
// that each of its places asks.
constexpr uint32_t kAboveMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// ... and of names made, removed or renamed in it, only while the next name
// on the path is no folder of its own there: it is missing (and may be made),
// or a link (which may be changed to point elsewhere).
constexpr uint32_t kNamesMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The watched directory left its path, or its watch ended.
constexpr uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Walks in a row while the path keeps changing under them. Whatever changes
// after the last one is heard by the watches it made and walked again then.
constexpr int kMaxWalks = 64;
// While inotify refuses, or a share on the path does not answer, the path is
// looked at again this often (a share only once it answers).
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
    bool hearsNames = false; // its watch hears names made in it
    uint32_t mask = 0; // what it was watched for
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
};

// Whether `path` is a folder itself, not a link to one nor missing.
bool isFolderItself(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Looks at a folder on the path; `next` is the next level's path (empty for
// the folder itself), whose kind decides whether names made here are heard.
// `also` is what another place of the same directory on the path asks.
Probe probeFolder(int fd, const QByteArray &path, uint32_t mask, const QByteArray &next, bool hearNames,
                  uint32_t also)
{
    Probe probe;
    if (!next.isEmpty() && (hearNames || !isFolderItself(next)))
        mask |= kNamesMask;
    mask |= also;
    probe.mask = mask;
    probe.hearsNames = (mask & IN_CREATE) != 0;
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
    , m_relay(std::make_shared<OwnerThreadRelay>(this))
{
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &FolderChangeWatcher::onRetry);
    m_fd = initInotify();
    if (m_fd >= 0) {
        m_inotify = std::make_shared<Inotify>(m_fd);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(false); });
    }
    // The kernel marks the mount table with POLLPRI when a mount comes or
    // goes; a drive mounted over the folder gives no inotify event at all.
    m_mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd >= 0) {
        m_mountTable = MountTable::text();
        m_mountsNotifier = new QSocketNotifier(m_mountsFd, QSocketNotifier::Exception, this);
        connect(m_mountsNotifier, &QSocketNotifier::activated, this, &FolderChangeWatcher::onMountsChanged);
    }
}

FolderChangeWatcher::~FolderChangeWatcher()
{
    // A walk still under way on a share's thread answers nobody; its
    // watches end with the instance once that walk is done with it.
    m_relay->close();
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_shareNotifier)
        m_shareNotifier->setEnabled(false);
    if (m_mountsNotifier)
        m_mountsNotifier->setEnabled(false);
    m_inotify.reset();
    m_shareInotify.reset();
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
    // A walk of the folder followed before answers into nothing.
    ++m_walkId;
    m_walkPending = false;
    m_walkAgain = false;
    m_walkRefused = false;
    m_quietWalk = false;
    m_lostAboveShare = false;
    m_mountsCameInWalk.clear();
    m_mountsWentInWalk.clear();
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
    if (m_polling)
        startPolling();
    m_shareOnPath = shareOnPath();
    if (!m_shareOnPath.isEmpty()) {
        // The caller reads the folder next. A share may serve one call at a
        // time, and the walk costs a call or two a level: the read goes
        // first, so the rows do not wait for the watch, and the walk after it
        // tells nothing of its own. A change made in between through this
        // mount is seen at the next read, as changes made by other machines
        // are, which a share never tells.
        m_onShare = true;
        m_walkPending = true;
        m_quietWalk = true;
        const quint64 walkId = m_walkId;
        QTimer::singleShot(0, this, [this, walkId] {
            if (walkId == m_walkId && m_walkPending)
                postWalk();
        });
        return false;
    }
    refollow();
    return isWatching();
}

bool FolderChangeWatcher::isWatching() const
{
    return !m_levelPaths.isEmpty() && m_levels.size() == m_levelPaths.size() && m_levels.constLast().exists
           && (m_polling || m_levels.constLast().watch >= 0);
}

void FolderChangeWatcher::unwatchAll()
{
    for (const int watch : std::as_const(m_armed))
        inotify_rm_watch(m_fd, watch);
    for (const int watch : std::as_const(m_armedOnShare))
        inotify_rm_watch(m_shareFd, watch);
    m_armed.clear();
    m_armedOnShare.clear();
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
    return !m_walkRefused && (m_levels.isEmpty() || m_levels.constLast().answered);
}

QList<FolderChangeWatcher::Level> FolderChangeWatcher::walkPath(const std::shared_ptr<Inotify> &inotifyAtStart,
                                                                const std::shared_ptr<Inotify> &shareInotifyAtStart,
                                                                const QList<QByteArray> &levelPaths, bool onShare,
                                                                Walked *walked, bool *refused, qsizetype levelsToWalk)
{
    // Each folder is watched before the next name is looked up in it, so a
    // name made after the look-up is heard of, however soon.
    QList<Level> levels;
    levels.reserve(levelPaths.size());
    std::shared_ptr<Inotify> mainInotify = inotifyAtStart;
    std::shared_ptr<Inotify> shareInotify = inotifyAtStart ? shareInotifyAtStart : nullptr;
    const bool polling = !mainInotify;
    // From the first level on a share down, the levels' watches go into the
    // share's own instance: the local folders above it cannot crowd them out.
    bool belowShare = false;
    // What each watch was asked for on this walk, by descriptor and instance.
    QHash<qint64, uint32_t> maskOnWalk;
    const qsizetype end = levelsToWalk < 0 ? levelPaths.size() : std::min(levelsToWalk, levelPaths.size());
    for (qsizetype i = 0; i < end; ++i) {
        const QByteArray path = levelPaths.at(i);
        if (onShare && shareInotify && !belowShare)
            belowShare = !ShareCallGuard::shareOf(NativePath::decode(path)).isEmpty();
        const bool shareQueue = belowShare && shareInotify;
        const std::shared_ptr<Inotify> inotify = shareQueue ? shareInotify : mainInotify;
        Level level;
        level.shareQueue = shareQueue;
        const auto probeLevel = [&](qsizetype at, const std::shared_ptr<Inotify> &into, bool hearNames,
                                    uint32_t also) -> std::optional<Probe> {
            const QByteArray atPath = levelPaths.at(at);
            const bool last = at == levelPaths.size() - 1;
            const uint32_t mask = last ? kFolderChangeMask : kAboveMask;
            const QByteArray next = last ? QByteArray() : levelPaths.at(at + 1);
            const int fd = into ? into->fd : -1;
            // The next name is looked at on this level's thread: one on
            // another share is not, and names are heard here instead.
            if (onShare && !last
                && ShareCallGuard::shareOf(NativePath::decode(next)) != ShareCallGuard::shareOf(NativePath::decode(atPath)))
                hearNames = true;
            for (int pass = 0;; ++pass) {
                std::optional<Probe> found;
                if (!onShare) {
                    found = probeFolder(fd, atPath, mask, next, hearNames, also);
                } else {
                    // On the share's own thread: its own levels are asked at
                    // once, local ones too, and a level on another share
                    // waits for that share unless it does not answer.
                    found = ShareCallGuard::call<Probe>(NativePath::decode(atPath),
                                                        [into, fd, atPath, mask, next, hearNames, also] {
                                                            return probeFolder(fd, atPath, mask, next, hearNames, also);
                                                        });
                }
                if (!found || found->watch < 0)
                    return found;
                // The same directory met before on this walk (through a
                // link) keeps what it was watched for there too.
                const qint64 key = qint64(found->watch) * 2 + (into == shareInotify ? 1 : 0);
                const uint32_t before = maskOnWalk.value(key, 0);
                if ((before & ~found->mask) == 0 || pass > 0) {
                    maskOnWalk.insert(key, before | found->mask);
                    return found;
                }
                also |= before;
            }
        };
        std::optional<Probe> answer = probeLevel(i, inotify, false, 0);
        // A name found missing below a folder that was looked at while it
        // was there: the folder is made to hear names before the name is
        // looked up again, so its making is heard however soon it comes.
        if (answer && !answer->exists && i > 0 && !levels.isEmpty() && levels.constLast().watch >= 0
            && !levels.constLast().hearsNames) {
            const std::shared_ptr<Inotify> above = levels.constLast().shareQueue ? shareInotify : mainInotify;
            const std::optional<Probe> again = above ? probeLevel(i - 1, above, true, 0) : std::nullopt;
            if (again && again->watch == levels.constLast().watch) {
                levels.last().hearsNames = true;
                answer = probeLevel(i, inotify, false, 0);
            }
        }
        if (!answer) {
            level.answered = false;
            levels.append(level);
            break;
        }
        const Probe probe = *answer;
        level.hearsNames = probe.hearsNames && probe.watch >= 0;
        level.watch = probe.watch;
        if (level.watch >= 0) {
            (shareQueue ? walked->madeOnShare : walked->made).insert(level.watch);
        } else if (inotify && inotifyRefuses(probe.error)) {
            *refused = true;
            // the rest of the path is not asked again
            mainInotify.reset();
            shareInotify.reset();
        }
        level.exists = probe.exists;
        level.device = probe.device;
        level.inode = probe.inode;
        // Only a comparison by time tells a change when nothing is heard.
        if (polling)
            level.changedNs = probe.changedNs;
        levels.append(level);
        if (!level.exists)
            break;
    }
    return levels;
}

FolderChangeWatcher::Walked FolderChangeWatcher::followPath(const std::shared_ptr<Inotify> &inotify,
                                                            const std::shared_ptr<Inotify> &shareInotify,
                                                            const QList<QByteArray> &levelPaths, bool onShare)
{
    Walked walked;
    const auto walkOrPoll = [&] {
        bool refused = false;
        QList<Level> levels = walked.refused ? walkPath(nullptr, nullptr, levelPaths, onShare, &walked, &refused)
                                             : walkPath(inotify, shareInotify, levelPaths, onShare, &walked, &refused);
        if (refused) {
            walked.refused = true;
            levels = walkPath(nullptr, nullptr, levelPaths, onShare, &walked, &refused);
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
    walked.levels = std::move(levels);
    return walked;
}

bool FolderChangeWatcher::refollow()
{
    m_shareOnPath = shareOnPath();
    m_onShare = !m_shareOnPath.isEmpty();
    if (!m_onShare) {
        // A walk of the path on the share it lay on before answers into
        // nothing: what is walked now stands.
        if (m_walkPending)
            ++m_walkId;
        m_walkPending = false;
        m_walkRefused = false;
        m_lostAboveShare = false;
        m_mountsCameInWalk.clear();
        m_mountsWentInWalk.clear();
        return apply(followPath(m_polling ? nullptr : m_inotify, nullptr, m_levelPaths, false));
    }
    if (m_walkPending) {
        m_walkAgain = true;
        return false;
    }
    postWalk();
    return false;
}

QString FolderChangeWatcher::shareOnPath() const
{
    // A drive mounted over a folder on a share leaves the folders above it
    // on the share: the walk looks at those too, so it goes to the share's
    // thread whatever holds the folder itself. The path is followed again
    // on news of a mount or an unmount, which the guard's table may not
    // hold yet: a share taken for a local disk would be walked here.
    ShareCallGuard::lookAtMountTableNow();
    for (const QByteArray &level : m_levelPaths) {
        const QString path = NativePath::decode(level);
        if (!ShareCallGuard::shareOf(path).isEmpty())
            return path;
    }
    return QString();
}

void FolderChangeWatcher::makeShareInotify()
{
    if (m_shareInotify || m_polling)
        return;
    // Where inotify refuses one more instance, the share's levels stay in
    // the main one, as every level was before.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    m_shareFd = fd;
    m_shareInotify = std::make_shared<Inotify>(fd);
    m_shareNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_shareNotifier, &QSocketNotifier::activated, this, [this] { readEvents(true); });
}

void FolderChangeWatcher::postWalk()
{
    m_walkAgain = false;
    makeShareInotify();
    const quint64 walkId = m_walkId;
    std::shared_ptr<Inotify> inotify = m_polling ? nullptr : m_inotify;
    std::shared_ptr<Inotify> shareInotify = m_polling ? nullptr : m_shareInotify;
    const QList<QByteArray> levelPaths = m_levelPaths;
    std::shared_ptr<OwnerThreadRelay> relay = m_relay;
    FolderChangeWatcher *self = this;
    m_walkPending = ShareCallGuard::post(m_shareOnPath, [inotify, shareInotify, levelPaths, relay, self, walkId] {
        const Walked walked = followPath(inotify, shareInotify, levelPaths, true);
        relay->deliver([self, walkId, walked] { self->onWalked(walkId, walked); });
    });
    // A share that does not answer (or has too many calls queued) is asked
    // again once it answers.
    m_walkRefused = !m_walkPending;
    if (m_walkRefused && !m_retryTimer->isActive())
        m_retryTimer->start();
}

void FolderChangeWatcher::onWalked(quint64 walkId, const Walked &walked)
{
    m_armed.unite(walked.made);
    m_armedOnShare.unite(walked.madeOnShare);
    if (walkId != m_walkId) {
        // A walk of a path no longer followed: its watches go, but for those
        // of directories the path followed now has too.
        prune();
        return;
    }
    m_walkPending = false;
    const bool quiet = std::exchange(m_quietWalk, false);
    const bool differs = apply(walked);
    // Events dropped above the share while it walked: the local levels it
    // found are looked at again now.
    const bool lostMoved = std::exchange(m_lostAboveShare, false) && (!hasShareQueue() || localLevelsMoved());
    // Mounts that came or went while it walked, judged by what it found.
    const QSet<QByteArray> came = std::exchange(m_mountsCameInWalk, {});
    const QSet<QByteArray> went = std::exchange(m_mountsWentInWalk, {});
    const bool mountsMoved = mountsReachPath(came + went);
    if (m_walkAgain || lostMoved || mountsMoved) {
        if (lostMoved)
            traceFollowAgain("the local folders above the share moved while it was walked");
        else if (mountsMoved)
            traceFollowAgain(qPrintable(QStringLiteral("the mount table changed while it was walked: ")
                                        + mountLinesText(came, went)));
        else
            traceFollowAgain("something asked for it while it was walked");
        refollow();
    }
    if ((differs && !quiet) || lostMoved)
        emit changed();
}

bool FolderChangeWatcher::apply(const Walked &walked)
{
    const QList<Level> before = m_levels;
    m_armed.unite(walked.made);
    m_armedOnShare.unite(walked.madeOnShare);
    if (walked.refused && !m_polling)
        startPolling(); // every watch goes, these included
    m_levels = walked.levels;
    if (!m_polling && answeredToTheEnd())
        m_retryTimer->stop();
    else if (!m_retryTimer->isActive())
        m_retryTimer->start();
    prune();
    return m_levels != before;
}

void FolderChangeWatcher::prune()
{
    // A walk under way may be handed a descriptor already held (one
    // directory has one descriptor however often it is watched): what it
    // made is judged when it answers.
    if (m_walkPending)
        return;
    // Watches of directories no longer on the path go, so a panel that
    // follows its folder through many changes holds as many watches as
    // folders on its path. What stays is judged by descriptor.
    QSet<int> kept;
    QSet<int> keptOnShare;
    for (const Level &level : std::as_const(m_levels)) {
        if (level.watch >= 0)
            (level.shareQueue ? keptOnShare : kept).insert(level.watch);
    }
    const auto dropUnkept = [](QSet<int> &armed, const QSet<int> &keep, int fd) {
        for (auto it = armed.begin(); it != armed.end();) {
            if (keep.contains(*it)) {
                ++it;
                continue;
            }
            inotify_rm_watch(fd, *it);
            it = armed.erase(it);
        }
    };
    dropUnkept(m_armed, kept, m_fd);
    dropUnkept(m_armedOnShare, keptOnShare, m_shareFd);
}

void FolderChangeWatcher::readEvents(bool shareQueue)
{
    // Every pending event is read; which ones came matters only for whether
    // the path may name other directories now, otherwise only that the
    // folder's listing may differ. Events of watches that were removed
    // meanwhile are read and dropped.
    bool relevant = false;
    bool walkAgain = false;
    bool overflowed = false;
    const qsizetype folderLevel = m_levelPaths.size() - 1;
    InotifyEventReader::readPending(shareQueue ? m_shareFd : m_fd, [&](const inotify_event &event) {
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed = true;
            return;
        }
        if (event.wd < 0)
            return;
        if (event.mask & IN_IGNORED) // the kernel ended it; it is not removed again
            (shareQueue ? m_armedOnShare : m_armed).remove(event.wd);
        for (qsizetype i = 0; i < m_levels.size(); ++i) {
            if (m_levels.at(i).watch != event.wd || m_levels.at(i).shareQueue != shareQueue)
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
    if (overflowed) {
        // Events were dropped. When the levels from the share down have an
        // instance of their own, only the local folders above the share lost
        // theirs: names made and removed in / or /tmp by everything else on
        // the machine, as a rule. Those are looked at again at once, and
        // the share only when they moved; the folder's own events are whole.
        // A walk under way watches the share's levels through their own
        // instance too: its answer is looked at then.
        if (!shareQueue && m_onShare && m_walkPending && m_shareInotify && !m_polling) {
            m_lostAboveShare = true;
        } else if (shareQueue || !m_onShare || !hasShareQueue() || localLevelsMoved()) {
            relevant = true;
            walkAgain = true;
        }
    }
    // Even a walk that finds the path as before is told: what was made and
    // removed again meanwhile may have been read. A walk on a share tells
    // again when it finds other directories.
    if (walkAgain) {
        traceFollowAgain(overflowed ? "the kernel dropped events" : "a folder on the path changed");
        refollow();
        relevant = true;
    }
    if (relevant)
        emit changed();
}

void FolderChangeWatcher::traceFollowAgain(const char *why) const
{
    // A walk on a share costs calls the share answers one by one: what
    // asked for each is told, so a share asked more than it should be names
    // the cause.
    if (m_onShare)
        qDebug().noquote() << QStringLiteral("[Panel] the path of %1 is followed again: %2")
                                  .arg(m_folder, QString::fromLatin1(why));
}

bool FolderChangeWatcher::hasShareQueue() const
{
    return std::any_of(m_levels.cbegin(), m_levels.cend(), [](const Level &level) { return level.shareQueue; });
}

bool FolderChangeWatcher::localLevelsMoved()
{
    // The levels above the share: walked here, each watched again before
    // the next name is looked up (the same descriptor for the same
    // directory). One that lies on a share now (a link changed to point
    // into one) is not looked at here: the path moved. (Were it changed in
    // between, the guard's limit for this thread holds.)
    qsizetype local = 0;
    while (local < m_levels.size() && !m_levels.at(local).shareQueue)
        ++local;
    for (qsizetype i = 0; i < local; ++i) {
        if (!ShareCallGuard::shareOf(NativePath::decode(m_levelPaths.at(i))).isEmpty())
            return true;
    }
    Walked walked;
    bool refused = false;
    const QList<Level> now =
        walkPath(m_polling ? nullptr : m_inotify, nullptr, m_levelPaths, true, &walked, &refused, local);
    m_armed.unite(walked.made);
    return refused || now != m_levels.mid(0, local);
}

void FolderChangeWatcher::onMountsChanged()
{
    // The kernel also marks the table when it is read back the same (a
    // mount made and gone again, or one it only counted): a walk on a share
    // costs the share's calls, so only a table that now lists other mounts
    // is followed.
    QByteArray table = MountTable::text();
    const bool same = !table.isEmpty() && table == m_mountTable;
    QByteArray before = std::exchange(m_mountTable, std::move(table));
    if (m_path.isEmpty() || same)
        return;
    if (!m_onShare) {
        // On this machine's disks a walk costs nothing worth sparing: any
        // change of the table has the path followed again.
        if (refollow())
            emit changed();
        return;
    }
    // On a share only mounts that may change what the path names have it
    // walked: a drive plugged in, a container or a snap mounted elsewhere
    // asks the share nothing.
    const QList<QByteArray> wasLines = before.split('\n');
    const QList<QByteArray> nowLines = m_mountTable.split('\n');
    const QSet<QByteArray> was(wasLines.cbegin(), wasLines.cend());
    const QSet<QByteArray> now(nowLines.cbegin(), nowLines.cend());
    QSet<QByteArray> came = now - was;
    const QSet<QByteArray> went = was - now;
    // A table that could not be read: anything may have moved (the empty
    // line stands for that).
    if (before.isEmpty() || m_mountTable.isEmpty())
        came.insert(QByteArray());
    if (m_walkPending) {
        // The walk under way finds the levels these are judged against.
        m_mountsCameInWalk.unite(came);
        m_mountsWentInWalk.unite(went);
        return;
    }
    if (!mountsReachPath(came + went))
        return;
    traceFollowAgain(qPrintable(QStringLiteral("the mount table changed: ") + mountLinesText(came, went)));
    if (refollow())
        emit changed();
}

QString FolderChangeWatcher::mountLinesText(const QSet<QByteArray> &came, const QSet<QByteArray> &went)
{
    QStringList lines;
    for (const QByteArray &line : came)
        lines.append(QStringLiteral("+ ") + QString::fromLatin1(line.left(200)));
    for (const QByteArray &line : went)
        lines.append(QStringLiteral("- ") + QString::fromLatin1(line.left(200)));
    return lines.mid(0, 6).join(u" | ");
}

bool FolderChangeWatcher::mountsReachPath(const QSet<QByteArray> &moved) const
{
    if (moved.isEmpty())
        return false;
    // A relative path, or one through "." or "..", names folders the
    // table's mount points cannot be matched with.
    if (!m_path.startsWith('/') || m_names.contains(".") || m_names.contains(".."))
        return true;
    QSet<QByteArray> mountPoints;
    for (const QByteArray &line : m_mountTable.split('\n'))
        mountPoints.insert(MountTable::mountPointOf(line));
    // The path as the last walk found it: a level on another file system
    // than the level above it, where no mount is listed at its path, is
    // reached through a link, and a mount anywhere may change what it
    // names. Otherwise every file system it passes through is mounted at
    // one of its folders or above, and only a mount there matters.
    for (qsizetype i = 1; i < m_levels.size() && i < m_levelPaths.size(); ++i) {
        const Level &level = m_levels.at(i);
        const Level &above = m_levels.at(i - 1);
        if (level.exists && above.exists && level.device != above.device && !mountPoints.contains(m_levelPaths.at(i)))
            return true;
    }
    // A mount at a folder of the path or above it: at or above the folder
    // itself, whose path is the last level's.
    const QByteArray &folder = m_levelPaths.constLast();
    for (const QByteArray &line : moved) {
        const QByteArray mountPoint = MountTable::mountPointOf(line);
        if (mountPoint.isEmpty() || mountPoint == "/" || folder == mountPoint
            || (folder.startsWith(mountPoint) && folder.at(mountPoint.size()) == '/'))
            return true;
    }
    return false;
}

void FolderChangeWatcher::onRetry()
{
    if (m_path.isEmpty()) {
        m_retryTimer->stop();
        return;
    }
    // A walk under way is waited for, never asked for twice; a share that
    // does not answer is not handed another one until it does.
    if (m_walkPending)
        return;
    if (!answeredToTheEnd()) {
        const QString asked = m_walkRefused || m_levels.isEmpty()
                                  ? m_folder
                                  : NativePath::decode(m_levelPaths.at(m_levels.size() - 1));
        if (!ShareCallGuard::answers(asked))
            return;
    }
    traceFollowAgain(answeredToTheEnd() ? "polling" : "the share answers again");
    if (refollow())
        emit changed();
}
