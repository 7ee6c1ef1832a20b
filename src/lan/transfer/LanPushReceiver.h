#pragma once

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/TransferDuplicatePolicy.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "lan/protocol/TransferItem.h"
#include "transfer/TransferProgressState.h"
#include "lan/transfer/LanReceiveFile.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LanConnection;

// The receiving role of a push once the offer was accepted: folders, file
// starts, data, ends, skips and the completion, each checked against the
// item list that was validated before the offer. Item i is taken only when
// its path and type equal validated item i; every file goes through a
// partial file below the receive root, its own destination claim and (when
// asked for) a digest; the completion counts only when every validated item
// was received, skipped with a reason or declined here. Answers through the
// connection; reports its end once through finished (the owner closes).
class LanPushReceiver : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QString requestId;
        QString receiveRoot;
        // This run's own execution id (see usableExecutionId).
        QString executionId;
        TransferDuplicatePolicy policy = TransferDuplicatePolicy::Skip;
        bool verifyHash = false;
        QList<TransferItem> validatedItems;
        // A download: the sender chose the item list, so no list was
        // validated here. Each item is then taken in arrival order when
        // this accepts its path, and the completion needs as many items as
        // the offer announced.
        std::function<bool(const QString &relativePath)> acceptPath;
        int announcedItemCount = -1;
    };

    LanPushReceiver(LanConnection *connection, const Config &config, QObject *parent = nullptr);
    ~LanPushReceiver() override;

    // Routes one message of the data phase; other types are ignored.
    void handleJson(LanProtocol::MessageType type, const QJsonObject &body);
    void handleChunk(const QByteArray &bytes);
    // Ends the transfer on a failed write of the file in flight, telling
    // the sender why.
    void failWrite(LanReceiveFile::WriteError error);
    // The user's answer to conflictAskNeeded: "skip", "cancel", "rename"
    // (with a relative path under the receive root, or empty for a free
    // sibling name) or anything else for overwrite.
    void provideConflictDecision(const QString &decision, const QString &newName);
    // Stops at the next chunk (the cancel flag of the owner).
    void cancel();
    // The session ended from outside (lost connection, a peer's Error or
    // Cancel): fails with the text and leaves no partial file.
    void abort(const QString &message, bool cancelled = false);

    bool isFinished() const { return m_finished; }
    bool hasOpenQuestion() const { return !m_pendingPath.isEmpty(); }
    const TransferProgressState &progress() const { return m_progress; }
    const QList<TransferFileOutcome> &fileOutcomes() const { return m_outcomes; }

    // A peer's execution id only names partial files when it is 1 to 64
    // characters of [0-9A-Za-z-]; otherwise the session's own id is used.
    static QString usableExecutionId(const QString &peerValue, const QString &own);
    // The checks of accepting an offer into a folder: empty, cannot be
    // created, or too little free space (QStorageInfo) for the offered
    // total. An empty result means the folder is fine; cleaned receives
    // QDir::cleanPath of the folder.
    static QString checkReceiveFolder(const QString &folder, qint64 totalBytes, QString *cleaned);

signals:
    void conflictAskNeeded(QString relativePath, QString destinationPath);
    void progressUpdated(TransferProgressState state);
    void finished(bool success, bool cancelled, QString message);
    void logLine(QString line);

private:
    void handleDirectoryEntry(const QJsonObject &body);
    void handleFileBegin(const QJsonObject &body);
    void handleFileEnd(const QJsonObject &body);
    void handleFileSkip(const QJsonObject &body);
    void handleTransferComplete(const QJsonObject &body);
    bool takeNextItem(const QString &relativePath, TransferItemType type);
    bool openPartialFor(const TransferItem &item, const TransferConflictDecision &decision);
    void recordSourceSkip(TransferSkipReason reason, qint64 plannedSize, const QString &path);
    void recordFileOutcome(const QString &path, const QString &destination, TransferItemResult result,
                           TransferSkipReason reason, qint64 bytes);
    void refusePath(const QString &relativePath, const QString &reason);
    void cleanupPartial();
    void syncCommittedFolders();
    void send(LanProtocol::MessageType type, const QJsonObject &body);
    void sendError(const QString &code, const QString &message);
    void sendCompleteAck(bool success, const QString &message);
    void finish(bool success, bool cancelled, const QString &message);

    QPointer<LanConnection> m_connection;
    Config m_config;
    TransferProgressState m_progress;
    QList<TransferFileOutcome> m_outcomes;
    QList<bool> m_accounted;
    int m_nextIndex = 0;
    int m_inFlightIndex = -1;
    TransferItem m_inFlightItem;
    LanReceiveFile m_file;
    bool m_mayReplace = false;
    qint64 m_expectedSize = 0;
    qint64 m_modifiedMs = 0;
    TransferConflictResolver::DestinationClaim m_claim;
    TransferItem m_pendingItem;
    int m_pendingIndex = -1;
    QString m_pendingPath;
    QStringList m_unsyncedFolders; // folders (relative to the root) with new names not yet flushed
    bool m_cancelRequested = false;
    bool m_finished = false;
};
