#pragma once

#include "lan/protocol/TransferProgressState.h"

#include <QObject>
#include <QString>

// The process-wide collection engine (pulling a peer's recordings). Until the
// LAN work brings the engine, no run ever starts: isRunning stays false and
// no signal is emitted by the service itself. The signals exist so listeners
// (the marquee board) are wired already; tests emit them and set the running
// flag.
class CollectionService : public QObject
{
    Q_OBJECT
public:
    static CollectionService *instance();

    bool isRunning() const { return m_running; }
    void setRunningForTesting(bool running) { m_running = running; }

signals:
    void progress(const TransferProgressState &state);
    void finished(const QString &runId, bool ok, const QString &message);
    void statusChanged();

private:
    explicit CollectionService(QObject *parent);
    bool m_running = false;
};
