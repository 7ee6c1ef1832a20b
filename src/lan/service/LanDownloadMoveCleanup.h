#pragma once

#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Removes the peer's sources of a download move once this PC has them. Only
// files this PC committed (outcome done) below one of the moved sources are
// deleted, each through the peer's file-operation delete with the committed
// copy's size and time as expected values, so a file the peer changed
// meanwhile stays. Then the source folders that held them are removed
// deepest first with an empty-only delete. The peer answers one file
// operation at a time on its browse session, so the requests go out one by
// one, each answer awaited; a failure is counted and reported, never
// skipped silently. The object deletes itself after `finished`.
class LanDownloadMoveCleanup : public QObject
{
    Q_OBJECT
public:
    explicit LanDownloadMoveCleanup(QObject *parent = nullptr);

    // The device and share are those of the download's sources; the
    // outcomes are the finished transfer's (LanTransferManager keeps them).
    void start(const QList<FileEndpointId> &sources, const QList<TransferFileOutcome> &outcomes);

    // The requests the cleanup would send, in order: for tests.
    struct Step
    {
        QString relativePath;
        bool emptyOnly = false;
        qint64 expectedSize = -1;
        qint64 expectedModifiedMs = -1;
        QString mustBeUnder;
    };
    static QList<Step> planSteps(const QList<FileEndpointId> &sources, const QList<TransferFileOutcome> &outcomes,
                                 QStringList *keptLines);

signals:
    void logLine(const QString &line);
    // failed: deletes the peer refused or that could not be sent.
    void finished(int deletedFiles, int failed, const QStringList &failedPaths);

private:
    void sendNext();
    void onFsOpFinished(const LanFsOpResult &result);
    void onBrowseReady(const QString &deviceId);
    void finish();

    QString m_deviceId;
    QString m_shareId;
    QList<Step> m_steps;
    int m_index = 0;
    QString m_pendingRequestId;
    bool m_retriedAfterReady = false;
    bool m_waitingForBrowse = false;
    int m_deletedFiles = 0;
    QStringList m_failedPaths;
};
