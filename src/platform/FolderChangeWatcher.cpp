#include "platform/FolderChangeWatcher.h"

#include "platform/NativePath.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t kFolderChangeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
                                       | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                       | IN_ONLYDIR;
// The folder above hears of the next name being made, removed or renamed.
// Added to whatever else watches the same directory, so the folder's own
// watch never loses events when both name one directory.
constexpr uint32_t kAnchorMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                 | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The watched directory left its path, or its watch ended.
constexpr uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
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
    if (folder.isEmpty())
        return true;
    arm();
    return m_watch >= 0;
}

void FolderChangeWatcher::unwatchAll()
{
    if (m_watch >= 0)
        inotify_rm_watch(m_fd, m_watch);
    if (m_anchor >= 0 && m_anchor != m_watch)
        inotify_rm_watch(m_fd, m_anchor);
    m_watch = -1;
    m_anchor = -1;
    m_anchorName.clear();
}

bool FolderChangeWatcher::arm()
{
    // The same directory keeps its watch descriptor, so comparing them tells
    // whether the path names another directory now.
    const int oldWatch = m_watch;
    const int oldAnchor = m_anchor;
    const int watch = inotify_add_watch(m_fd, m_path.constData(), kFolderChangeMask);
    int anchor = -1;
    QByteArray anchorName;
    // Up to the nearest folder that exists: while the folder is missing, the
    // first of its missing parents to be made is what is heard of.
    QByteArray below = m_path;
    for (;;) {
        const qsizetype slash = below.lastIndexOf('/');
        if (slash < 0 || slash == below.size() - 1)
            break;
        const QByteArray above = slash == 0 ? QByteArray("/") : below.left(slash);
        anchor = inotify_add_watch(m_fd, above.constData(), kAnchorMask);
        if (anchor >= 0) {
            anchorName = below.mid(slash + 1);
            break;
        }
        if (slash == 0)
            break;
        below = above;
    }
    // Watches of directories no longer on the path go; a descriptor still in
    // use under its other role stays.
    if (oldWatch >= 0 && oldWatch != watch && oldWatch != anchor)
        inotify_rm_watch(m_fd, oldWatch);
    if (oldAnchor >= 0 && oldAnchor != anchor && oldAnchor != watch && oldAnchor != oldWatch)
        inotify_rm_watch(m_fd, oldAnchor);
    m_watch = watch < 0 ? -1 : watch;
    m_anchor = anchor;
    m_anchorName = anchorName;
    return m_watch != oldWatch;
}

void FolderChangeWatcher::readEvents()
{
    // Every pending event is read; which ones came matters only for whether
    // the path may name another directory now, otherwise only that the
    // folder's listing may differ. Events of watches that were replaced
    // meanwhile are read and dropped.
    alignas(struct inotify_event) char buffer[16384];
    bool relevant = false;
    bool rearm = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
                rearm = true;
            }
            if (m_watch >= 0 && event->wd == m_watch) {
                relevant = true;
                if (event->mask & kGoneMask)
                    rearm = true;
            }
            if (m_anchor >= 0 && event->wd == m_anchor) {
                if (event->mask & kGoneMask)
                    rearm = true;
                else if (event->len > 0 && std::strcmp(event->name, m_anchorName.constData()) == 0)
                    rearm = true;
            }
            offset += ssize_t(sizeof(struct inotify_event)) + event->len;
        }
    }
    if (rearm && !m_path.isEmpty() && arm())
        relevant = true;
    if (relevant && !m_path.isEmpty())
        emit changed();
}

void FolderChangeWatcher::onMountsChanged()
{
    // Most mounts are elsewhere; only one that changes what the path names
    // (at or above the folder) is told.
    if (!m_path.isEmpty() && arm())
        emit changed();
}
