#include "platform/FolderChangeWatcher.h"

#include "platform/NativePath.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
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
} // namespace

FolderChangeWatcher::FolderChangeWatcher(QObject *parent)
    : QObject(parent)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderChangeWatcher::readEvents);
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
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_mountsFd >= 0)
        ::close(m_mountsFd);
}

bool FolderChangeWatcher::setFolder(const QString &folder)
{
    if (m_fd < 0)
        return false;
    unwatchAll();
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
    follow();
    return m_levels.size() == m_levelPaths.size() && m_levels.constLast().exists && m_levels.constLast().watch >= 0;
}

void FolderChangeWatcher::unwatchAll()
{
    for (const int watch : std::as_const(m_armed))
        inotify_rm_watch(m_fd, watch);
    m_armed.clear();
    m_levels.clear();
}

QList<FolderChangeWatcher::Level> FolderChangeWatcher::walk()
{
    // Each folder is watched before the next name is looked up in it, so a
    // name made after the look-up is heard of, however soon.
    QList<Level> levels;
    levels.reserve(m_levelPaths.size());
    for (qsizetype i = 0; i < m_levelPaths.size(); ++i) {
        const QByteArray &path = m_levelPaths.at(i);
        const bool folder = i == m_levelPaths.size() - 1;
        Level level;
        level.watch = inotify_add_watch(m_fd, path.constData(), folder ? kFolderChangeMask : kAboveMask);
        if (level.watch >= 0)
            m_armed.insert(level.watch);
        struct stat status;
        if (::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
            level.exists = true;
            level.device = quint64(status.st_dev);
            level.inode = quint64(status.st_ino);
        }
        levels.append(level);
        if (!level.exists)
            break;
    }
    return levels;
}

bool FolderChangeWatcher::follow()
{
    const QList<Level> before = m_levels;
    QList<Level> levels = walk();
    // A walk that raced a change (a watch made on a directory that was
    // replaced before it was looked up, a folder made meanwhile) differs
    // from the next one.
    for (int i = 1; i < kMaxWalks; ++i) {
        QList<Level> again = walk();
        const bool settled = again == levels;
        levels = std::move(again);
        if (settled)
            break;
    }
    m_levels = levels;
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
    alignas(struct inotify_event) char buffer[16384];
    bool relevant = false;
    bool walkAgain = false;
    const qsizetype folderLevel = m_levelPaths.size() - 1;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event)) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
                walkAgain = true;
                continue;
            }
            if (event->wd < 0)
                continue;
            if (event->mask & IN_IGNORED)
                m_armed.remove(event->wd); // the kernel ended it; it is not removed again
            for (qsizetype i = 0; i < m_levels.size(); ++i) {
                if (m_levels.at(i).watch != event->wd)
                    continue;
                if (i == folderLevel) {
                    relevant = true;
                    if (event->mask & kGoneMask)
                        walkAgain = true;
                } else if (event->mask & kGoneMask) {
                    walkAgain = true;
                } else if (i < m_names.size() && event->len > 0
                           && std::strcmp(event->name, m_names.at(i).constData()) == 0) {
                    walkAgain = true;
                }
            }
        }
    }
    if (m_path.isEmpty())
        return;
    if (walkAgain && follow())
        relevant = true;
    if (relevant)
        emit changed();
}

void FolderChangeWatcher::onMountsChanged()
{
    // Most mounts are elsewhere; only one that changes what the path names
    // (at or above the folder) is told.
    if (!m_path.isEmpty() && follow())
        emit changed();
}
