#include "watch/WatchShareChangeWatch.h"

#include "platform/InotifyEventReader.h"
#include "platform/NativePath.h"
#include "platform/OwnerThreadRelay.h"
#include "platform/ShareCallGuard.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSocketNotifier>
#include <QtDebug>


#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What a watch folder hears: what a directory watch of QFileSystemWatcher
// hears for a local one, and a file written and closed in it.
constexpr uint32_t kShareFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
                                      | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// The inotify instance, closed when the watch and every call on a share
// that may still set a watch in it are done with it; its watches end with it.
struct WatchShareChangeWatch::Inotify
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
    Inotify(const Inotify &) = delete;
    Inotify &operator=(const Inotify &) = delete;
    const int fd;
};

WatchShareChangeWatch::WatchShareChangeWatch(QObject *parent)
    : QObject(parent)
    , m_relay(std::make_shared<OwnerThreadRelay>(this))
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) {
        m_inotify = std::make_shared<Inotify>(fd);
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WatchShareChangeWatch::readEvents);
    }
}

WatchShareChangeWatch::~WatchShareChangeWatch()
{
    // A watch still being set on a share's thread answers nobody; it ends
    // with the instance once that call is done with it.
    m_relay->close();
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_inotify.reset();
}

void WatchShareChangeWatch::setFolders(const QStringList &folders)
{
    const QSet<QString> wanted(folders.begin(), folders.end());
    m_letGo.intersect(wanted);
    const QStringList held = m_folders.keys();
    for (const QString &folder : held) {
        if (!wanted.contains(folder))
            forget(folder);
    }
    for (const QString &folder : folders) {
        if (!folder.isEmpty() && !m_folders.contains(folder)) {
            Folder entry;
            entry.unheard = m_letGo.remove(folder);
            m_folders.insert(folder, entry);
            request(folder);
        }
    }
}

void WatchShareChangeWatch::retry()
{
    const QStringList held = m_folders.keys();
    for (const QString &folder : held) {
        const Folder &entry = m_folders[folder];
        if (entry.watch < 0 && !entry.pending)
            request(folder);
    }
}

void WatchShareChangeWatch::letGo(const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (m_folders.contains(folder)) {
            forget(folder);
            m_letGo.insert(folder);
        }
    }
}

bool WatchShareChangeWatch::isWatching(const QString &folder) const
{
    const auto it = m_folders.constFind(folder);
    return it != m_folders.constEnd() && it->watch >= 0;
}

void WatchShareChangeWatch::request(const QString &folder)
{
    if (!m_inotify)
        return;
    Folder &entry = m_folders[folder];
    const quint64 id = ++m_requests;
    entry.request = id;
    const QByteArray native = NativePath::encode(folder);
    std::shared_ptr<Inotify> inotify = m_inotify;
    // No longer on a share (it was unmounted): nothing to wait for.
    if (ShareCallGuard::shareOf(folder).isEmpty()) {
        onWatchSet(folder, id, inotify_add_watch(inotify->fd, native.constData(), kShareFolderMask));
        return;
    }
    std::shared_ptr<OwnerThreadRelay> relay = m_relay;
    WatchShareChangeWatch *self = this;
    // A share that does not take the call (it does not answer, or has too
    // many queued) is asked again at the next retry.
    entry.pending = ShareCallGuard::post(folder, [inotify, relay, self, native, folder, id] {
        const int watch = inotify_add_watch(inotify->fd, native.constData(), kShareFolderMask);
        relay->deliver([self, folder, id, watch] { self->onWatchSet(folder, id, watch); });
    });
    if (!entry.pending)
        noteUnheard(folder, entry);
}

void WatchShareChangeWatch::noteUnheard(const QString &folder, Folder &entry)
{
    if (entry.unheard)
        return;
    entry.unheard = true;
    qInfo().noquote() << QStringLiteral("[WATCH] the change watch of a watch folder on a share is not set yet; "
                                        "it is asked again, and the folder is read once it is set: folder %1")
                             .arg(folder);
}

void WatchShareChangeWatch::onWatchSet(const QString &folder, quint64 id, int watch)
{
    const auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
        // Let go while it was being set.
        if (watch >= 0)
            removeWatch(watch);
        return;
    }
    // Set again after its watch ended, set later than first asked for, or
    // heard of already on the way here: what changed meanwhile, unheard, is
    // looked at now rather than at the folder's next rescan.
    const bool again = watch >= 0 && it->watch < 0 && (it->wasSet || it->unheard || m_unclaimed.contains(watch));
    if (watch >= 0) {
        it->watch = watch;
        it->wasSet = true;
        it->unheard = false;
        m_unclaimed.remove(watch);
    } else {
        // Missing, or refused: asked again at the next retry.
        noteUnheard(folder, it.value());
    }
    if (it->request == id)
        it->pending = false;
    if (again) {
        qInfo().noquote() << QStringLiteral("[WATCH] the change watch of a watch folder on a share is set; the "
                                            "folder is read for what was written there meanwhile: folder %1")
                                 .arg(folder);
        emit folderChanged(folder);
    }
}

void WatchShareChangeWatch::forget(const QString &folder)
{
    const Folder entry = m_folders.take(folder);
    if (entry.watch >= 0)
        removeWatch(entry.watch);
}

void WatchShareChangeWatch::removeWatch(int watch)
{
    // Two folder texts naming one directory share its watch.
    for (const Folder &entry : std::as_const(m_folders)) {
        if (entry.watch == watch)
            return;
    }
    // Touches only the instance: the directory was looked up when the
    // watch was set, so a share that stopped answering since is not asked.
    if (m_inotify)
        inotify_rm_watch(m_inotify->fd, watch);
}

void WatchShareChangeWatch::readEvents()
{
    if (!m_inotify)
        return;
    QSet<QString> changed;
    bool overflow = false;
    InotifyEventReader::readPending(m_inotify->fd, [&](const inotify_event &event) {
        if (event.mask & IN_Q_OVERFLOW) {
            overflow = true;
            return;
        }
        QList<int> moved;
        bool claimed = false;
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
            if (it->watch != event.wd)
                continue;
            claimed = true;
            changed.insert(it.key());
            // The kernel ended the watch (the folder went, or its share
            // was unmounted): set again at the next retry. A folder
            // moved away takes its watch along: let go, set again.
            if (event.mask & (IN_IGNORED | IN_MOVE_SELF)) {
                if ((event.mask & IN_MOVE_SELF) && !moved.contains(it->watch))
                    moved.append(it->watch);
                it->watch = -1;
            }
        }
        for (const int watch : std::as_const(moved))
            removeWatch(watch);
        // A watch set on a share's thread whose folder has not been told
        // yet: kept, so the folder is looked at once it is.
        if (!claimed && event.wd >= 0 && !(event.mask & IN_IGNORED)) {
            if (m_unclaimed.size() >= 1024)
                m_unclaimed.clear();
            m_unclaimed.insert(event.wd);
        }
    });
    if (overflow) {
        const QStringList all = m_folders.keys();
        changed.unite(QSet<QString>(all.begin(), all.end()));
    }
    for (const QString &folder : std::as_const(changed))
        emit folderChanged(folder);
}
