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
    // Stops the running job; with no engine there is none, so nothing happens.
    void cancel();
    // True while a job runs in the background and its progress window must
    // not come up by itself; never, while no job can run.
    bool suppressesProgressAutoShow() const { return m_suppressAutoShow; }
    void setSuppressesProgressAutoShowForTesting(bool suppress) { m_suppressAutoShow = suppress; }
    int cancelCountForTesting() const { return m_cancelCount; }

signals:
    void progress(const TransferProgressState &state);
    void finished(const QString &runId, bool ok, const QString &message);
    void statusChanged();
    void logLine(const QString &line);
    // A notice for the user while a job runs in the background.
    void backgroundNotice(const QString &title, const QString &body);

private:
    explicit CollectionService(QObject *parent);
    bool m_running = false;
    bool m_suppressAutoShow = false;
    int m_cancelCount = 0;
};
