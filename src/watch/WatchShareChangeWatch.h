#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;
class OwnerThreadRelay;

// Follows watch folders on shares (network or FUSE file systems) for the
// changes made through this machine's own mount of them: the kernel's
// inotify hears everything that passes this machine's file-system layer,
// but nothing another machine writes to the share's server, which the
// rescans find. A watch is set on the share's own thread
// (ShareCallGuard::post), never here: setting it looks the folder up, which
// waits for as long as the share does not answer. Reading the events and
// removing a watch touch only the inotify instance, never the share, so
// they happen here at once. A folder whose watch could not be set (its
// share did not take the call, the folder is missing) is asked again by
// retry(); a watch still being set is never asked for twice. What is
// written there before a watch is set late, or set again after it was let
// go, is heard by no watch: such a folder is told as changed once its watch
// is set, so a recording written meanwhile is found then, not at the
// folder's next rescan (which may be many minutes away).
// Owner's thread (the GUI thread) only.
class WatchShareChangeWatch : public QObject
{
    Q_OBJECT
public:
    explicit WatchShareChangeWatch(QObject *parent = nullptr);
    ~WatchShareChangeWatch() override;

    // The folders (absolute texts) to follow; the others are let go. A
    // folder followed already keeps its watch.
    void setFolders(const QStringList &folders);
    // Sets again the watches that are missing.
    void retry();
    // Lets the folders' watches go: a mount came or went there, and a watch
    // set before it follows what the mount covers now. setFolders sets them
    // again, on what is mounted now.
    void letGo(const QStringList &folders);
    // The folder's watch is set now.
    bool isWatching(const QString &folder) const;

signals:
    // Something in the folder changed (an entry made, removed, renamed or
    // written and closed), or the folder itself went or was replaced.
    void folderChanged(const QString &folder);

private:
    struct Inotify;
    struct Folder
    {
        int watch = -1;
        bool pending = false;  // a watch is being set on the share's thread
        quint64 request = 0;   // the last request asked for it
        bool wasSet = false;   // a watch of it was set before
        // Changes made there may have gone unheard: its watch was let go,
        // or is set later than it was first asked for (its share did not
        // take the call, the folder was missing). Once set, it is told as
        // changed, so the folder is read at once and not at its rescan.
        bool unheard = false;
    };

    void request(const QString &folder);
    void onWatchSet(const QString &folder, quint64 request, int watch);
    void forget(const QString &folder);
    // Marks the folder's changes as unheard until its watch is set (logged once).
    void noteUnheard(const QString &folder, Folder &entry);
    void removeWatch(int watch);
    void readEvents();

    std::shared_ptr<Inotify> m_inotify; // shared with calls still waiting on a share
    std::shared_ptr<OwnerThreadRelay> m_relay;
    QSocketNotifier *m_notifier = nullptr;
    QHash<QString, Folder> m_folders;
    // Folders whose watch was let go (a mount came or went there).
    QSet<QString> m_letGo;
    // Watches events came for before their folder knew them (set on the
    // share's thread, not yet handed back here).
    QSet<int> m_unclaimed;
    quint64 m_requests = 0;
};
