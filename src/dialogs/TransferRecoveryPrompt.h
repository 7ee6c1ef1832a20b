#pragma once

#include <QMessageBox>

#include <memory>

class QAbstractButton;
class TransferRecoveryController;
class TransferReservationStore;

// The start-up question about an unfinished transfer: a warning box with the
// journal's summary and details and the choices delete, restore to the
// reservation list (default) and later. The decisions themselves are the
// controller's; this box only asks.
class TransferRecoveryPrompt : public QMessageBox
{
    Q_OBJECT
public:
    enum class Choice { Delete, Restore, Defer };
    // What the whole start-up step did, for the caller to follow up (show
    // the reservation panel after a restore). Finished: the restore found the
    // run had done all its work; the journal is gone and the user was told.
    enum class Outcome { Nothing, CleanedUp, Deleted, Restored, Deferred, Finished };

    TransferRecoveryPrompt(const TransferRecoveryController &controller, QWidget *parent = nullptr);

    // The answer once the box has closed; Defer for a box closed otherwise.
    Choice choice() const;

    // The whole step: inspect the journal, ask when needed, carry out the answer.
    static Outcome run(TransferRecoveryController &controller, TransferReservationStore *store, QWidget *parent);
    // The box for an unreadable journal; true when the user chose to delete it.
    static bool askDiscardUnreadable(QWidget *parent);
    // The note that the run had finished and nothing was restored: built,
    // and shown modally.
    static std::unique_ptr<QMessageBox> finishedNote(QWidget *parent);
    static void tellRunHadFinished(QWidget *parent);
    // The question of a queue run whose journal cannot be written; true goes on.
    static bool askContinueWithoutJournal(QObject *parent);

private:
    QAbstractButton *m_deleteButton = nullptr;
    QAbstractButton *m_restoreButton = nullptr;
};
