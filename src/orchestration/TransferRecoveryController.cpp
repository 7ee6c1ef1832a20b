#include "orchestration/TransferRecoveryController.h"

#include "orchestration/PlacedFileSettler.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/UnsettledPlacements.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/StrandedPartialSweeper.h"

#include <QDebug>

#include <algorithm>

TransferRecoveryController::TransferRecoveryController(QObject *parent)
    : QObject(parent)
{
}

void TransferRecoveryController::log(const QString &line, bool warning)
{
    if (warning)
        qWarning().noquote() << line;
    else
        qInfo().noquote() << line;
    emit logLine(line);
}

QString TransferRecoveryController::promptTitle()
{
    return tr("前回の転送が正常に終了していません");
}

QString TransferRecoveryController::unreadableTitle()
{
    return tr("前回の転送情報を読み込めません");
}

QString TransferRecoveryController::unreadableText()
{
    return tr("保存されていた実行情報を読み込めませんでした。削除して新規状態にできます。");
}

QString TransferRecoveryController::finishedTitle()
{
    return tr("前回の転送は完了しています");
}

QString TransferRecoveryController::finishedText()
{
    return tr("前回の転送はすべて完了していたため、転送予約へ復元する項目はありません。前回の転送情報を削除しました。");
}

QString TransferRecoveryController::warningBody() const
{
    return TransferRecoveryJournal::warningBody();
}

QString TransferRecoveryController::detailText() const
{
    return TransferRecoveryJournal::detailText(m_state);
}

TransferRecoveryController::Situation TransferRecoveryController::inspect()
{
    m_state = TransferRecoveryState();
    m_runHadFinished = false;
    // The temporary files of saves a kill cut between link and rename.
    TransferRecoveryJournal::removeLeftoverSaves();
    StrandedPartialStore::removeLeftoverSaves();
    // Partial files that failed copies could not remove from folders that
    // stopped answering go once those answer, on the sweeper's own thread.
    StrandedPartialSweeper::resumeShared();
    // Records of placed files an earlier start could not settle yet.
    PlacedFileSettler::resumeShared();
    if (!TransferRecoveryJournal::exists()) {
        log(QStringLiteral("[Recovery] no unfinished execution"));
        return Situation::NoJournal;
    }
    m_state = TransferRecoveryJournal::load();
    if (!m_state.valid) {
        log(QStringLiteral("[Recovery] unfinished execution detected but unreadable"), true);
        return Situation::Unreadable;
    }
    log(QStringLiteral("[Recovery] unfinished execution detected id=%1 phase=%2")
            .arg(m_state.executionId, m_state.phase));
    const bool allWatchJobs =
        !m_state.items.isEmpty() && std::all_of(m_state.items.cbegin(), m_state.items.cend(),
                                                [](const TransferReservationItem &item) { return item.autoWatchJob; });
    if (allWatchJobs) {
        // The folder watch finds its files again by itself; only the
        // half-written copies must go.
        log(QStringLiteral("[Recovery] auto-watch job leftover; cleanup partials and rescan"));
        TransferRecoveryJournal::removeOwnedPartials(m_state);
        // The journal goes only once its records are kept elsewhere.
        if (handOverPlacedFiles())
            TransferRecoveryJournal::clear();
        return Situation::AutoWatchLeftover;
    }
    return Situation::NeedsDecision;
}

bool TransferRecoveryController::handOverPlacedFiles()
{
    if (m_state.placedFiles.isEmpty())
        return true;
    if (!UnsettledPlacements::add(m_state.placedFiles)) {
        log(QStringLiteral("[Recovery] the records of the interrupted run's placed files could not be kept; its "
                           "journal stays for the next start"),
            true);
        return false;
    }
    log(QStringLiteral("[Recovery] %1 files the interrupted run had put in place are settled apart, each once its "
                       "disk or share answers")
            .arg(QString::number(m_state.placedFiles.size())));
    PlacedFileSettler::resumeShared();
    return true;
}

bool TransferRecoveryController::discard()
{
    if (!m_state.valid)
        return false;
    log(QStringLiteral("[Recovery] user discarded unfinished execution id=%1").arg(m_state.executionId));
    TransferRecoveryJournal::removeOwnedPartials(m_state);
    // Only the journal that was shown goes; one that replaced it meanwhile is
    // another run's.
    if (TransferRecoveryJournal::currentExecutionId() != m_state.executionId)
        return false;
    return TransferRecoveryJournal::clear();
}

int TransferRecoveryController::restore(TransferReservationStore *store)
{
    if (!m_state.valid)
        return 0;
    log(QStringLiteral("[Recovery] restore to reservation panel id=%1 (do not auto-start)").arg(m_state.executionId));
    TransferRecoveryJournal::removeOwnedPartials(m_state);
    const bool stillShown = TransferRecoveryJournal::currentExecutionId() == m_state.executionId;
    if (!store) {
        if (stillShown)
            TransferRecoveryJournal::clear();
        return 0;
    }
    const QList<TransferReservationItem> items = TransferRecoveryJournal::itemsForRestore(m_state);
    if (items.isEmpty() && TransferRecoveryJournal::everyItemDone(m_state)) {
        // Killed after its last file arrived but before the journal went:
        // nothing is left to run, and a journal kept "restored" with no
        // item in the list would be asked about at every start.
        log(QStringLiteral("[Recovery] nothing left to run; the run had finished id=%1").arg(m_state.executionId));
        m_runHadFinished = true;
        if (stillShown)
            TransferRecoveryJournal::clear();
        return 0;
    }
    for (const TransferReservationItem &item : items)
        store->addItem(item);
    persistTransferPostAction(TransferPostAction::None);
    if (stillShown)
        TransferRecoveryJournal::markRestoredToReservation();
    return int(items.size());
}

void TransferRecoveryController::defer()
{
    if (m_state.valid)
        log(QStringLiteral("[Recovery] user deferred unfinished execution id=%1").arg(m_state.executionId));
}

bool TransferRecoveryController::discardUnreadable()
{
    // What can still be read of it (its id, any destination) still finds
    // the run's partial files; the journal itself is kept aside by clear.
    if (!m_state.executionId.isEmpty()) {
        const int removed = TransferRecoveryJournal::removeOwnedPartials(m_state);
        log(QStringLiteral("[Recovery] unreadable execution discarded id=%1 removedPartials=%2")
                .arg(m_state.executionId, QString::number(removed)));
    }
    return TransferRecoveryJournal::clear();
}
