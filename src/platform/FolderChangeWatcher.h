#pragma once

#include <QByteArray>
#include <QObject>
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
// made again, another folder renamed over it, or a drive mounted at or above
// it would leave the watch on a directory no longer shown. The nearest
// existing folder above it is therefore watched for the next name on the way
// down, and the mount table for mounts coming and going; when the path names
// another directory then (or none), the watch moves to it and changed() is
// emitted, so the caller reads the folder again, changes made before the new
// watch was armed included.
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
    void readEvents();
    void onMountsChanged();
    // Watches what the path names now; true when that is another directory
    // (or none) than before.
    bool arm();
    void unwatchAll();

    int m_fd = -1;
    int m_watch = -1;   // the folder
    int m_anchor = -1;  // the nearest existing folder above it
    QByteArray m_path;
    QByteArray m_anchorName; // the name under the anchor on the way to the folder
    QString m_folder;
    QSocketNotifier *m_notifier = nullptr;
    int m_mountsFd = -1;
    QSocketNotifier *m_mountsNotifier = nullptr;
};
