#pragma once

#include "orchestration/TransferRecoveryState.h"

#include <QObject>
#include <QString>

class TransferReservationStore;

// The decisions of the start-up question about an unfinished transfer, held
// apart from the box that asks it: inspect the journal, then delete the run,
// restore its items to the reservation list or leave it for later. A
// folder-watch leftover is cleaned up without asking. Every step says what it
// did as a "[Recovery]" log line. GUI thread.
class TransferRecoveryController : public QObject
{
    Q_OBJECT
public:
    enum class Situation {
        NoJournal,          // nothing to do
        Unreadable,         // a journal that cannot be read: offer to delete it
        AutoWatchLeftover,  // cleaned up already by inspect
        NeedsDecision,      // ask: delete, restore or defer
    };

    explicit TransferRecoveryController(QObject *parent = nullptr);

    // Reads the journal and, for a folder-watch leftover, hands the files it
    // had put in place to the settler and removes its partial files and the
    // journal at once (those on shares are handed to the sweeper, so the
    // start never waits for a share). Starts the removal of the
    // partial files that failed copies left on folders that did not answer
    // (StrandedPartialSweeper), when any are recorded.
    Situation inspect();
    const TransferRecoveryState &state() const { return m_state; }

    // The texts of the question.
    static QString promptTitle();
    static QString unreadableTitle();
    static QString unreadableText();
    // The note after a restore that found the run had already done all its
    // work (a kill after its last file, before its journal was removed).
    static QString finishedTitle();
    static QString finishedText();
    QString warningBody() const;
    QString detailText() const;

    // Delete: the run's partial files and the journal go; every file stays
    // whole at its source or its destination. True when the journal is gone.
    bool discard();
    // Restore: the partial files go and the run's items are added to the
    // store, marked as unfinished; the post action becomes none. Without a
    // store the journal is deleted. Returns how many items were added.
    // When every item had already done its work, nothing is added and the
    // journal is deleted, so no later start asks again: runHadFinished().
    int restore(TransferReservationStore *store);
    bool runHadFinished() const { return m_runHadFinished; }
    // Later: the journal stays as it is for the next start.
    void defer();
    // The unreadable journal is removed.
    bool discardUnreadable();

signals:
    void logLine(const QString &line);

private:
    void log(const QString &line, bool warning = false);
    // A folder-watch leftover: the records of the files the run had put in
    // place under their final names are handed to the settler
    // (UnsettledPlacements, PlacedFileSettler), which finishes each off the
    // window's thread once its disk or share answers, while the watch holds
    // their sources. False when they could not be saved (the journal stays).
    bool handOverPlacedFiles();

    TransferRecoveryState m_state;
    bool m_runHadFinished = false;
};
