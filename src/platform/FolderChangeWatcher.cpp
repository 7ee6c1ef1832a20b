#include "platform/FolderChangeWatcher.h"

#include "platform/NativePath.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t kFolderChangeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
                                       | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                       | IN_ONLYDIR;
}

FolderChangeWatcher::FolderChangeWatcher(QObject *parent)
    : QObject(parent)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderChangeWatcher::readEvents);
}

FolderChangeWatcher::~FolderChangeWatcher()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderChangeWatcher::setFolder(const QString &folder)
{
    if (m_fd < 0)
        return false;
    if (m_watch >= 0) {
        inotify_rm_watch(m_fd, m_watch);
        m_watch = -1;
    }
    m_folder = folder;
    if (folder.isEmpty())
        return true;
    const QByteArray bytes = NativePath::encode(folder);
    m_watch = inotify_add_watch(m_fd, bytes.constData(), kFolderChangeMask);
    return m_watch >= 0;
}

void FolderChangeWatcher::readEvents()
{
    // Every pending event is read; which ones came does not matter, only
    // that the folder's listing may differ now. Events of a watch that was
    // replaced meanwhile are read and dropped.
    alignas(struct inotify_event) char buffer[16384];
    bool relevant = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            if (event->wd == m_watch || (event->mask & IN_Q_OVERFLOW))
                relevant = true;
            offset += ssize_t(sizeof(struct inotify_event)) + event->len;
        }
    }
    if (relevant)
        emit changed();
}
