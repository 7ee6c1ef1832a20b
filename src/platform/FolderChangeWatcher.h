#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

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
// therefore watched for the next name on the way down, and the mount table
// for mounts coming and going. When any of them changes, the path is walked
// again, top down, until two walks agree: a folder is watched before the
// name below it is looked up, so a chain of folders made at once is seen to
// its end however fast it was made. When the path names other directories
// then (or none), changed() is emitted once, so the caller reads the folder
// again, changes made before the new watches were armed included.
// GUI thread (or the thread that owns it) only.
class FolderChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderChangeWatcher(QObject *parent = nullptr);
    ~FolderChangeWatcher() override;

    // Watches `folder` instead of what was watched before; an empty path
    // stops watching. False when the folder cannot be watched now; it is
    // still followed, and watched once it appears.
    bool setFolder(const QString &folder);
    QString folder() const { return m_folder; }

signals:
    // Something in the folder changed, or the folder itself went away or
    // was replaced by another one at its path.
    void changed();

private:
    // One folder on the way from / down to the watched one, as a walk found
    // it. A walk stops at the first level that is missing (which it keeps,
    // with its watch if one was made while the folder went).
    struct Level
    {
        int watch = -1; // -1: missing, or not readable for watching
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Level &other) const
        {
            return watch == other.watch && exists == other.exists && device == other.device
                   && inode == other.inode;
        }
    };

    void readEvents();
    void onMountsChanged();
    QList<Level> walk();
    // Walks the path until two walks agree and drops the watches no longer
    // on it; true when it names other directories (or none) than before.
    bool follow();
    void unwatchAll();

    int m_fd = -1;
    QByteArray m_path;
    QList<QByteArray> m_levelPaths; // "/", "/a", "/a/b", ... the folder last
    QList<QByteArray> m_names;      // the name below each level but the last
    QList<Level> m_levels;
    QSet<int> m_armed; // every watch made and not yet removed
    QString m_folder;
    QSocketNotifier *m_notifier = nullptr;
    int m_mountsFd = -1;
    QSocketNotifier *m_mountsNotifier = nullptr;
};
