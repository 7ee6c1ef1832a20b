#pragma once

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "lan/protocol/TransferItem.h"
#include "transfer/TransferProgressState.h"
#include "lan/transfer/LanFileDigest.h"
#include "lan/transfer/LanSendSource.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class LanConnection;
class LanJobThread;

// The sending role of a push once the receiver accepted: walks the items in
// order, sends folders at once and each file only after the receiver's
// FileReady for that very file (a FileReady or FileSkip naming another path
// is ignored), paces chunks by the connection's write backlog, checks each
// source against its plan before and after sending, and settles the end
// with TransferComplete and the acknowledgement. Reports its end once
// through finished; the owner closes the connection.
class LanPushSender : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QString requestId;
        QString executionId;
        QList<TransferItem> items; // with local source paths
        int chunkBytes = 4 * 1024 * 1024;
        bool hash = false;
    };

    LanPushSender(LanConnection *connection, const Config &config, QObject *parent = nullptr);
    ~LanPushSender() override;

    // Call after TransferAccept.
    void start();
    void handleJson(LanProtocol::MessageType type, const QJsonObject &body);
    // Connected to the connection's writeReady.
    void onWriteReady();
    void cancel();
    // The session ended from outside (lost connection, a peer's Error or
    // Cancel): fails with the text and leaves no partial file.
    void abort(const QString &message, bool cancelled = false);

    bool isFinished() const { return m_finished; }
    bool isWaitingAck() const { return m_waitingAck; }
    const TransferProgressState &progress() const { return m_progress; }
    const QList<TransferFileOutcome> &fileOutcomes() const { return m_outcomes; }

signals:
    void progressUpdated(TransferProgressState state);
    void finished(bool success, bool cancelled, QString message);
    void logLine(QString line);

private:
    enum class State { Idle, WaitingReady, Streaming, WaitingAck, Done };

    void startSendingNextItem();
    void continueSendingFile();
    void finishSendingFile(bool skipped);
    void skipSendingCurrentItem(TransferSkipReason reason);
    void handleFileReady(const QJsonObject &body);
    void handleFileSkip(const QJsonObject &body);
    void handleCompleteAck(const QJsonObject &body);
    void recordSourceSkip(TransferSkipReason reason, qint64 plannedSize, const QString &path);
    bool namesCurrentFile(const QJsonObject &body) const;
    bool send(LanProtocol::MessageType type, const QJsonObject &body);
    void finish(bool success, bool cancelled, const QString &message);
    // The next chunk of the file: from the read-ahead thread for a file of
    // several chunks (and the read after it handed out), else read here.
    bool takeChunk(QByteArray *frame, qint64 *got);
    // Waits for a read in flight and lets its buffer go; before the source
    // closes or moves on to another file.
    void stopReadAhead();

    QPointer<LanConnection> m_connection;
    Config m_config;
    TransferProgressState m_progress;
    QList<TransferFileOutcome> m_outcomes;
    State m_state = State::Idle;
    int m_index = 0;
    LanSendSource m_source;
    std::unique_ptr<LanFileDigest> m_digest;
    qint64 m_sentOfFile = 0;
    bool m_cancelRequested = false;
    bool m_waitingAck = false;
    bool m_finished = false;
    bool m_inLoop = false;
    // A read of the next chunk on m_reader: the job fills these, this
    // thread looks at them only after the reader's waitIdle.
    struct ReadAhead
    {
        bool inFlight = false;
        QByteArray frame;
        qint64 got = 0;
    };
    ReadAhead m_readAhead;
    // Last, so it stops before the source and buffers it reads into go.
    std::unique_ptr<LanJobThread> m_reader;
};
