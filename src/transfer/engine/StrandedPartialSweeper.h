#pragma once

#include "transfer/engine/StrandedPartial.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class OwnedPartialSearch;
class QThread;
class QTimer;

// Removes the partial files that failed copies left on folders that stopped
// answering (StrandedPartialStore), once those folders answer again: at
// start() and then every kRetryIntervalMs while any is left (after
// kQuickRounds rounds every kLateRetryIntervalMs). Each removal runs on this
// object's own thread through ShareCallGuard, waiting at most kShareWaitMs
// for a share, and holds the destination's claim, so a transfer writing the
// same name meanwhile keeps its file. Only the exact recorded path is ever
// removed, and only while it is a regular file with the engine's name; a
// folder search (a run killed while it wrote to a share) removes the files
// in (or below) its folder that carry that run's suffix: in slices of at
// most kSliceMs on the share's thread, each one's progress saved with its
// record, so that filing to the share goes on between them and a search cut
// short by a kill or a share that went away goes on where it was. A record
// whose share is gone (its daemon died, it is not mounted) is kept until
// the share is back, looked at every kRetryIntervalMs.
//
// The program's sweeper is shared(): resumeShared() starts it at start-up
// when records wait, and a new record starts it when no sweeper runs.
// Created, started and stopped on one thread (the GUI thread for shared()).
class StrandedPartialSweeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 20000;
    static constexpr int kQuickRounds = 90; // half an hour at kRetryIntervalMs
    static constexpr int kLateRetryIntervalMs = 5 * 60 * 1000;
    static constexpr int kShareWaitMs = 10000;
    // One slice of a folder search, and how long a round keeps at one
    // search before the other records get their turn.
    static constexpr int kSliceMs = 1000;
    static constexpr int kSliceEntries = 2000;
    static constexpr int kSearchTurnMs = 5000;

    explicit StrandedPartialSweeper(QObject *parent = nullptr);
    ~StrandedPartialSweeper() override;

    // Starts the thread and sweeps at once.
    void start();
    // Ends the thread; a removal under way ends first (at most kShareWaitMs).
    void stop();
    bool isRunning() const;
    // Any thread: a sweep within kRetryIntervalMs (when none is due sooner).
    void sweepSoon();

    static StrandedPartialSweeper *shared();
    // At start-up: the program's sweeper starts when records wait.
    static void resumeShared();
    // Any thread, after a record was made: every running sweeper takes it
    // (also when its save failed); when none runs, the program's starts.
    static void wakeAll(const StrandedPartial &entry);
    // Any thread: every running sweeper sweeps at once (a share's call that
    // a sweep gave up on has ended).
    static void wakeRunning();

signals:
    // After each sweep (from the sweeper's thread): files removed and
    // records left.
    void sweepFinished(int removed, int remaining);
    void logLine(const QString &line);

private:
    // Going: a search that made progress and goes on in the next round.
    enum class Outcome { Removed, Gone, Refused, Kept, Going };
    // Why a record was kept.
    enum class Held { Other, NoAnswer, ShareGone };
    void sweepNow();
    // removed: the files that went (one for an exact record).
    Outcome removeOne(const StrandedPartial &entry, QString *reason, Held *held, int *removed);
    Outcome search(const StrandedPartial &entry, QString *reason, Held *held, int *removed);
    void take(const StrandedPartial &entry);
    void log(const QString &line, bool warning = false);

    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr; // lives on m_thread
    int m_rounds = 0;          // sweeps in a row that left records
    mutable QMutex m_mutex;
    QList<StrandedPartial> m_taken; // records handed over in this run (a save may have failed)
    QSet<QString> m_reported;       // kept paths whose failure was logged once
    // Searches under way, by searchKey(); the sweeper's thread only.
    QHash<QString, std::shared_ptr<OwnedPartialSearch>> m_searches;
};
