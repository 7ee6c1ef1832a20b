#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

// The main window's file-operation service. It is the home of the conflict
// options the copy and move engine takes, and it answers the main window's
// "is anything busy" question. Copies themselves run in the transfer engine,
// so in normal use the service stays idle for the whole run.
class FileOperationService : public QObject
{
    Q_OBJECT
public:
    // Conflict options of one copy or move. autoRename wins over overwrite;
    // with neither set an existing destination file is kept and skipped.
    struct CopyOptions
    {
        bool overwrite = false;
        bool autoRename = false;
        bool skipExisting = false;
    };

    // Outcome of one background copy of this service.
    struct CopyResult
    {
        bool success = false;
        QString message;
    };

    explicit FileOperationService(QObject *parent = nullptr);
    ~FileOperationService() override;

    bool isBusy() const;
    QString destinationDir() const;

    // Watches a background copy into destinationDir: the service is busy until
    // the future finishes, then reports copyFinished. Nothing in the program
    // starts one today; it exists so the busy state has a single owner.
    void trackCopy(const QFuture<CopyResult> &future, const QString &destinationDir);

signals:
    void copyStarted();
    void copyFinished(bool success, const QString &message, const QString &destinationDir);

private:
    void onCopyWatcherFinished();

    bool m_busy = false;
    QString m_destinationDir;
    QFutureWatcher<CopyResult> m_copyWatcher;
};

Q_DECLARE_METATYPE(FileOperationService::CopyOptions)
