#include "dialogs/TransferRecoveryPrompt.h"

#include "app/MessageBoxHelper.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferRecoveryController.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

TransferRecoveryPrompt::TransferRecoveryPrompt(const TransferRecoveryController &controller, QWidget *parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("TransferRecoveryPrompt"));
    setIcon(QMessageBox::Warning);
    setWindowTitle(TransferRecoveryController::promptTitle());
    setText(TransferRecoveryController::promptTitle());
    setInformativeText(controller.warningBody());
    setDetailedText(controller.detailText());
    m_deleteButton = addButton(tr("削除"), QMessageBox::DestructiveRole);
    m_restoreButton = addButton(tr("転送予約へ復元"), QMessageBox::AcceptRole);
    QPushButton *later = addButton(tr("キャンセル"), QMessageBox::RejectRole);
    setDefaultButton(qobject_cast<QPushButton *>(m_restoreButton));
    setEscapeButton(later);
}

TransferRecoveryPrompt::Choice TransferRecoveryPrompt::choice() const
{
    if (clickedButton() == m_deleteButton)
        return Choice::Delete;
    if (clickedButton() == m_restoreButton)
        return Choice::Restore;
    return Choice::Defer;
}

TransferRecoveryPrompt::Outcome TransferRecoveryPrompt::run(TransferRecoveryController &controller,
                                                            TransferReservationStore *store, QWidget *parent)
{
    switch (controller.inspect()) {
    case TransferRecoveryController::Situation::NoJournal:
        return Outcome::Nothing;
    case TransferRecoveryController::Situation::AutoWatchLeftover:
        return Outcome::CleanedUp;
    case TransferRecoveryController::Situation::Unreadable:
        if (askDiscardUnreadable(parent)) {
            controller.discardUnreadable();
            return Outcome::Deleted;
        }
        return Outcome::Deferred;
    case TransferRecoveryController::Situation::NeedsDecision:
        break;
    }
    TransferRecoveryPrompt box(controller, parent);
    box.exec();
    switch (box.choice()) {
    case Choice::Delete:
        controller.discard();
        return Outcome::Deleted;
    case Choice::Restore:
        controller.restore(store);
        if (controller.runHadFinished()) {
            tellRunHadFinished(parent);
            return Outcome::Finished;
        }
        return Outcome::Restored;
    case Choice::Defer:
        break;
    }
    controller.defer();
    return Outcome::Deferred;
}

bool TransferRecoveryPrompt::askDiscardUnreadable(QWidget *parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(TransferRecoveryController::unreadableTitle());
    box.setText(TransferRecoveryController::unreadableText());
    QAbstractButton *remove = box.addButton(tr("削除"), QMessageBox::DestructiveRole);
    QPushButton *later = box.addButton(tr("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(later);
    box.setEscapeButton(later);
    box.exec();
    return box.clickedButton() == remove;
}

std::unique_ptr<QMessageBox> TransferRecoveryPrompt::finishedNote(QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("TransferRecoveryFinishedNote"));
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(TransferRecoveryController::finishedTitle());
    box->setTextFormat(Qt::PlainText);
    box->setText(TransferRecoveryController::finishedText());
    box->setStandardButtons(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void TransferRecoveryPrompt::tellRunHadFinished(QWidget *parent)
{
    finishedNote(parent)->exec();
}

bool TransferRecoveryPrompt::askContinueWithoutJournal(QObject *parent)
{
    QWidget *widget = qobject_cast<QWidget *>(parent);
    return MessageBoxHelper::question(widget, ReservationQueueRunner::journalFailureQuestionTitle(),
                                      ReservationQueueRunner::journalFailureQuestionText(),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
