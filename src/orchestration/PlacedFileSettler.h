#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QThread;
class QTimer;

// Settles the records an interrupted run left of the files it had put in
// place (UnsettledPlacements) on a thread of its own, never the window's:
// each on the thread of the share that holds its source (else its copy's),
// waiting at most kShareWaitMs there; a record whose share does not answer,
// is stopped, gone or not mounted yet, or whose disk is not there, waits and
// is looked at again every kRetryIntervalMs, across starts, until it is
// settled. What was decided is logged once per record: the outcome when the
// settlement ran, or that it waits. A copy counted done is handed to the
// folder watch at once (SettledWatchCopies, copiesSettled) to be remembered
// as filed. Created and started on the GUI thread; shared() is the
// program's, never destroyed (a call still running on a share may end
// after everything else).
class PlacedFileSettler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 2000;
    static constexpr int kShareWaitMs = 10000;
    // A call on a share that has not ended after this long is asked again.
    static constexpr int kAskAgainMs = 60000;

    static PlacedFileSettler *shared();
    // At start-up and after records were added: the program's settler
    // starts (or looks at once) when records wait.
    static void resumeShared();

    // Starts the thread (or, when it runs, a round at once). GUI thread.
    void start();
    bool isRunning() const;
    // Any thread: a round at once.
    void settleSoon();
    // Waits until the thread has ended (it ends once no record waits and
    // no call is out); false when timeoutMs passed first. Tests.
    bool waitUntilIdle(int timeoutMs);

signals:
    // From any thread, after a record was settled (removed from the
    // waiting ones) and after the copies done were handed over.
    void recordSettled(const QString &source);
    void copiesSettled();
    void logLine(const QString &line);

private:
    explicit PlacedFileSettler(QObject *parent = nullptr);
    struct Shared;
    void settleRound();

    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr; // lives on m_thread; null once it ends (under Shared's mutex)
    std::shared_ptr<Shared> m_shared;
};
