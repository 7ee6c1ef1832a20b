#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class OwnerThreadRelay;
class QSocketNotifier;
class QTimer;

// Tells when anything inside one folder changes: an entry created, deleted,
// renamed, its attributes changed, or a file written to or closed after
// writing. A directory watch of QFileSystemWatcher misses writes into files
// (a file rewritten from 8 MiB to 1,000 bytes looked unchanged), so the
// kernel's inotify is asked directly, with the folder's exact bytes (names
// that are not valid UTF-8 work too). Bursts are the caller's to coalesce.
//
// The folder is followed by its path, not by the directory it named when
// watching began: inotify watches a directory itself, so a folder deleted and
// made again, renamed away or over, or a drive mounted at or above it would
// leave the watch on a directory no longer shown, and the same goes for every
// folder above it. Each existing folder on the path, from / down, is
// therefore watched for itself going (removed, renamed, or replaced by a
// rename over it), and the mount table for mounts coming and going; names
// made in a folder above are heard only while the next name on the path is
// missing there or a link, so what other programs make in / or /tmp wakes
// nothing. When any of them changes, the path is walked
// again, top down, until two walks agree: a folder is watched before the
// name below it is looked up, so a chain of folders made at once is seen to
// its end however fast it was made. When the path names other directories
// then (or none), changed() is emitted once, so the caller reads the folder
// again, changes made before the new watches were armed included. Any event
// about the next name on the path is told as well, even when the walk finds
// the path as before: a chain made and removed again may have been read by
// the caller in between.
//
// Folders on a share (a network or FUSE file system) are looked at on that
// share's own thread (ShareCallGuard), never on the thread that owns the
// watcher, however slowly the share answers: the walk is handed there, one
// at a time, and its answer taken back here. A slow share so gets its
// watches like any other folder and is asked again only when something on
// the path changes. A walk handed over when the folder is set runs before
// whatever its caller hands the same share after it (the folder's listing),
// so that listing sees every change made before the watch was armed. While
// the share (or a share above it) does not answer, it is tried again every
// second it answers, and changed() is emitted once the walk comes back.
// The folders from the share down are watched through an inotify instance
// of their own: a local folder above it that hears names (the next one
// is missing or a link) hears every name made anywhere in it, and on a busy
// machine its events can fill the kernel's queue until it drops some. Only the local folders are looked at
// again then, here and at once; the share is asked nothing, and nothing is
// told, unless they name other directories than before. Nor is it asked
// for a mount that comes or goes elsewhere: only one at a folder of the
// path or above it (or any, where the path goes through a link) has the
// path walked again.
// Where inotify refuses (no inotify instance, or the user's watch limit
// reached), the folders on the path are compared (device, inode and time of
// change) every second instead, and followingSlowly() is emitted once in
// the process.
// GUI thread (or the thread that owns it) only.
class FolderChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderChangeWatcher(QObject *parent = nullptr);
    ~FolderChangeWatcher() override;

    // Watches `folder` instead of what was watched before; an empty path
    // stops watching. False when the folder cannot be watched now (it is
    // missing, or lies on a share, whose walk answers later); it is still
    // followed, and watched once it appears or its share has answered.
    bool setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    // The folder itself is watched now (or compared every second where
    // inotify refuses).
    bool isWatching() const;

    // Tests: from the `fromCall`th call of the kind on (counted from now,
    // in the whole process), the kernel's inotify is taken to refuse with
    // `error`; 0 ends it. Lets followingSlowly() be emitted again.
    enum class InotifyCall { Init, AddWatch };
    static void failInotifyForTesting(InotifyCall call, int error, int fromCall = 1);

signals:
    // Something in the folder changed, or the folder itself went away or
    // was replaced by another one at its path.
    void changed();
    // The first watcher of the process that inotify refused: changes are
    // now seen within about a second instead of at once.
    void followingSlowly();

private:
    // One folder on the way from / down to the watched one, as a walk found
    // it. A walk stops at the first level that is missing (which it keeps,
    // with its watch if one was made while the folder went).
    struct Level
    {
        int watch = -1; // -1: missing, or not readable for watching
        bool exists = false;
        bool answered = true; // false: on a share that did not answer
        bool shareQueue = false; // its watch is in the instance of the levels from the share down
        bool hearsNames = false; // its watch hears names made in it (not compared)
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changedNs = 0; // compared only while polling
        bool operator==(const Level &other) const
        {
            return watch == other.watch && shareQueue == other.shareQueue && exists == other.exists
                   && answered == other.answered && device == other.device && inode == other.inode
                   && changedNs == other.changedNs;
        }
    };
    struct Inotify;
    // What one following of the path found, on whichever thread it ran.
    struct Walked
    {
        QList<Level> levels;
        QSet<int> made;        // every watch made on the way, kept or not
        QSet<int> madeOnShare; // ... of those, in the instance of the levels from the share down
        bool refused = false; // inotify refused: the levels were found by comparing
    };

    // Walks the path until two walks agree (safe on any thread); on a share
    // each level is asked through its share's guard, and the levels from the
    // first one on a share down are watched through shareInotify (when
    // there is one).
    static Walked followPath(const std::shared_ptr<Inotify> &inotify, const std::shared_ptr<Inotify> &shareInotify,
                             const QList<QByteArray> &levelPaths, bool onShare);
    // Only the first levelsToWalk levels when that is not negative.
    static QList<Level> walkPath(const std::shared_ptr<Inotify> &inotify, const std::shared_ptr<Inotify> &shareInotify,
                                 const QList<QByteArray> &levelPaths, bool onShare, Walked *walked, bool *refused,
                                 qsizetype levelsToWalk = -1);
    // Reads the main instance, or the one of the levels from the share down.
    void readEvents(bool shareQueue);
    // The main instance dropped events while the levels from the share down
    // are watched through their own: true when the local levels above the
    // share, looked at again, name other directories (or none) than before.
    bool localLevelsMoved();
    // Some level is watched through the instance of the levels from the
    // share down.
    bool hasShareQueue() const;
    // Logs, for a folder on a share, what made the watcher follow its path
    // again.
    void traceFollowAgain(const char *why) const;
    void makeShareInotify();
    // The first folder on the path that lies on a share; empty when none
    // does.
    QString shareOnPath() const;
    void onMountsChanged();
    // Whether mounts that came or went (their lines of the table; an empty
    // line: the table could not be read) may change what the path names.
    bool mountsReachPath(const QSet<QByteArray> &moved) const;
    // The lines, for the log: at most six, each cut at 200 bytes.
    static QString mountLinesText(const QSet<QByteArray> &came, const QSet<QByteArray> &went);
    void onRetry();
    // Follows the path again: at once on local file systems (true when it
    // names other directories, or none, than before), on the share's own
    // thread for a path on a share, whose answer emits changed() itself.
    bool refollow();
    void postWalk();
    void onWalked(quint64 walkId, const Walked &walked);
    // Takes a walk's levels and watches; true when the path names other
    // directories (or none) than before.
    bool apply(const Walked &walked);
    // Drops the watches no longer on the path, unless a walk that may
    // share them is still under way.
    void prune();
    void unwatchAll();
    void startPolling();
    bool answeredToTheEnd() const;

    std::shared_ptr<Inotify> m_inotify; // shared with calls still waiting on a share
    int m_fd = -1;
    QByteArray m_path;
    QList<QByteArray> m_levelPaths; // "/", "/a", "/a/b", ... the folder last
    QList<QByteArray> m_names;      // the name below each level but the last
    QList<Level> m_levels;
    QSet<int> m_armed;        // every watch made and not yet removed
    QSet<int> m_armedOnShare; // ... in the instance of the levels from the share down
    QString m_folder;
    QSocketNotifier *m_notifier = nullptr;
    // The levels from the share down, made when a followed path first
    // reaches a share; without it (inotify refused one more) they share the
    // main instance.
    std::shared_ptr<Inotify> m_shareInotify;
    int m_shareFd = -1;
    QSocketNotifier *m_shareNotifier = nullptr;
    int m_mountsFd = -1;
    QByteArray m_mountTable; // as last read: a mark on a table read back the same is no change
    // Lines of mounts that came and went while a walk on a share was under way.
    QSet<QByteArray> m_mountsCameInWalk;
    QSet<QByteArray> m_mountsWentInWalk;
    QSocketNotifier *m_mountsNotifier = nullptr;
    bool m_polling = false;
    bool m_onShare = false; // the path reaches a share: it is walked on the share's own thread
    QString m_shareOnPath;  // ... the first folder of the path on it
    std::shared_ptr<OwnerThreadRelay> m_relay; // walks on a share's thread answer through it
    quint64 m_walkId = 0;      // the path followed now; a walk of an earlier one is stale
    bool m_walkPending = false; // a walk of the path is under way on its share's thread
    bool m_walkAgain = false;   // ... and something asked for another one meanwhile
    bool m_walkRefused = false; // the share did not take the walk: tried again when it answers
    bool m_quietWalk = false;   // the walk setFolder handed over: its caller reads the folder after it
    bool m_lostAboveShare = false; // the main instance dropped events while that walk was under way
    // Every second while polling or while a share on the path does not answer.
    QTimer *m_retryTimer = nullptr;
};
