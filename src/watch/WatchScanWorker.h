#pragma once

#include "watch/WatchProfile.h"
#include "watch/WatchScanFile.h"
#include "watch/WatchScanKind.h"

#include <QAtomicInt>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>

Q_DECLARE_METATYPE(WatchProfile)

// The folder watch's background worker, living on the watch service's scan
// thread: it lists the files a profile accepts (scan) and asks the saved
// rules where ready files would go (preview). Every call carries the caller's
// generation number back unchanged so stale answers can be recognised; the
// worker decides nothing about candidates. The only cross-thread call is
// requestCancel, an atomic flag.
class WatchScanWorker : public QObject
{
    Q_OBJECT
public:
    explicit WatchScanWorker(QObject *parent = nullptr);

    // The walk of scan without signals. cancelFlag is read before each entry;
    // foundCount gets the running total (0 when the folder is missing).
    static QList<WatchScanFile> collectFiles(const WatchProfile &profile, QAtomicInt *cancelFlag, int *foundCount);

    // Registers the types that cross the thread in queued calls.
    static void registerMetaTypes();

    // Where the worker notes, as heartbeatNowMs(), that it is not waiting:
    // at the start of each call and after each entry a walk reads. Set
    // before the worker moves to its thread.
    void setHeartbeat(std::shared_ptr<std::atomic<qint64>> heartbeat) { m_heartbeat = std::move(heartbeat); }
    static qint64 heartbeatNowMs();

    // The flag requestCancel sets; a scan reads it before each entry.
    std::shared_ptr<QAtomicInt> cancelFlag() const { return m_cancel; }

public slots:
    void scan(quint64 generation, WatchProfile profile, WatchScanKind kind);
    void preview(quint64 generation, WatchProfile profile, QList<QString> paths);
    void requestCancel();

signals:
    void scanFinished(quint64 generation, QString profileId, WatchScanKind kind, QList<WatchScanFile> files,
                      bool cancelled);
    void scanProgress(quint64 generation, QString profileId, int foundCount);
    void previewFinished(quint64 generation, QString profileId, bool success, int plannedCount, QString message,
                         QList<QString> paths);

private:
    void beat() const;

    // Shared with the service, which can still stop a scan it left to end
    // on this worker's thread (a new worker serves the other profiles).
    std::shared_ptr<QAtomicInt> m_cancel = std::make_shared<QAtomicInt>(0);
    std::shared_ptr<std::atomic<qint64>> m_heartbeat;
    // The share of the folder being scanned (empty: local), told of every
    // call of the walk that returned, so that a share serving this walk and
    // other calls in turn is known to answer.
    QString m_share;
};
