#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells when anything inside one folder changes: an entry created, deleted,
// renamed, its attributes changed, or a file written to or closed after
// writing. A directory watch of QFileSystemWatcher misses writes into files
// (a file rewritten from 8 MiB to 1,000 bytes looked unchanged), so the
// kernel's inotify is asked directly, with the folder's exact bytes (names
// that are not valid UTF-8 work too). Bursts are the caller's to coalesce.
// GUI thread (or the thread that owns it) only.
class FolderChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderChangeWatcher(QObject *parent = nullptr);
    ~FolderChangeWatcher() override;

    // Watches `folder` instead of what was watched before; an empty path
    // stops watching. False when the folder cannot be watched.
    bool setFolder(const QString &folder);
    QString folder() const { return m_folder; }

signals:
    // Something in the folder changed, or the folder itself went away.
    void changed();

private:
    void readEvents();

    int m_fd = -1;
    int m_watch = -1;
    QString m_folder;
    QSocketNotifier *m_notifier = nullptr;
};
