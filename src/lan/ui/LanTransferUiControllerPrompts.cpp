#include "lan/ui/LanTransferUiController.h"

#include "app/MessageBoxHelper.h"
#include "app/TopLevelWindowPlacer.h"
#include "collection/CollectionService.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanTransferHistory.h"
#include "lan/protocol/LanTransferHistoryEntry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityToast.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanPeerText.h"
#include "lan/ui/LanReceiveConfirmDialog.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/TransferProgressWindow.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

void LanTransferUiController::showMessageBox(int icon, const QString &title, const QString &text) const
{
    QMessageBox box(QMessageBox::Icon(icon), title, text, QMessageBox::Ok, m_host);
    box.setTextFormat(Qt::PlainText);
    MessageBoxHelper::applyButtonLabels(&box);
    box.exec();
}

// ---- pairing --------------------------------------------------------------------

// A prompt is a window of its own over the main window and never modal: a
// stranger asking to pair never keeps the user from the window, its menus
// or a pairing of their own. One prompt is open at a time; prompts that
// come meanwhile wait their turn, and beyond a few they are refused.
void LanTransferUiController::onPairingPrompt(const LanPairingPrompt &prompt)
{
    if (m_pairingDialog) {
        if (m_waitingPairingPrompts.size() >= MaxWaitingPairingPrompts) {
            LanTransferManager::instance()->completePairing(prompt.connectionId, false, false);
            return;
        }
        m_waitingPairingPrompts.append(prompt);
        return;
    }
    showPairingDialog(prompt);
}

void LanTransferUiController::showPairingDialog(const LanPairingPrompt &prompt)
{
    auto *dialog = new LanPairingDialog(m_host);
    dialog->setPeerName(prompt.deviceName.isEmpty() ? prompt.deviceId : prompt.deviceName);
    dialog->setCode(prompt.code);
    dialog->setAddress(prompt.address);
    dialog->setDeviceId(prompt.deviceId);
    m_pairingDialog = dialog;
    m_pairingDialogPrompt = prompt;
    // Closed any other way than by its allow button (Escape, the title
    // bar's close) it counts as refused.
    connect(dialog, &QDialog::finished, this,
            [this, dialog](int result) { onPairingDialogFinished(dialog, result == QDialog::Accepted); });
    // Taken away with its parent before it was answered (the main window
    // going first): refused, so its peer is not left waiting.
    connect(dialog, &QObject::destroyed, this, [this, connectionId = prompt.connectionId] {
        if (m_pairingDialogPrompt.connectionId != connectionId)
            return;
        m_pairingDialog = nullptr;
        m_pairingDialogPrompt = LanPairingPrompt();
        LanTransferManager::instance()->completePairing(connectionId, false, false);
    });
    TopLevelWindowPlacer::placeOver(dialog, m_host);
    dialog->show();
}

void LanTransferUiController::onPairingDialogFinished(LanPairingDialog *dialog, bool accepted)
{
    // Only the open prompt's first ending is its answer.
    if (!dialog || dialog != m_pairingDialog)
        return;
    const QString connectionId = m_pairingDialogPrompt.connectionId;
    const bool persistentTrust = dialog->persistentTrust();
    closePairingDialog(false);
    LanTransferManager::instance()->completePairing(connectionId, accepted, persistentTrust);
    showNextPairingPrompt();
}

void LanTransferUiController::onPairingPromptEnded(const QString &connectionId)
{
    // A prompt still waiting its turn goes without a word: the user never
    // saw it.
    m_waitingPairingPrompts.removeIf(
        [&connectionId](const LanPairingPrompt &waiting) { return waiting.connectionId == connectionId; });
    if (!m_pairingDialog || m_pairingDialogPrompt.connectionId != connectionId)
        return;
    const LanPairingPrompt prompt = m_pairingDialogPrompt;
    closePairingDialog(false);
    const QString name = prompt.deviceName.isEmpty() ? prompt.deviceId : prompt.deviceName;
    emit logLine(tr("%1 とのペアリング確認を閉じました（接続が終了しました）。").arg(LanPeerText::clean(name)));
    showNextPairingPrompt();
}

void LanTransferUiController::showNextPairingPrompt()
{
    if (m_pairingDialog || m_waitingPairingPrompts.isEmpty())
        return;
    showPairingDialog(m_waitingPairingPrompts.takeFirst());
}

void LanTransferUiController::closePairingDialog(bool refuse)
{
    const QPointer<LanPairingDialog> dialog = m_pairingDialog;
    if (!dialog)
        return;
    const QString connectionId = m_pairingDialogPrompt.connectionId;
    m_pairingDialog = nullptr;
    m_pairingDialogPrompt = LanPairingPrompt();
    disconnect(dialog, nullptr, this, nullptr);
    dialog->hide();
    dialog->deleteLater();
    if (refuse)
        LanTransferManager::instance()->completePairing(connectionId, false, false);
}

void LanTransferUiController::refusePairingPrompts()
{
    for (const LanPairingPrompt &waiting : std::as_const(m_waitingPairingPrompts))
        LanTransferManager::instance()->completePairing(waiting.connectionId, false, false);
    m_waitingPairingPrompts.clear();
    // Deleted now: this may run where no event loop follows.
    if (LanPairingDialog *dialog = m_pairingDialog.data()) {
        closePairingDialog(true);
        delete dialog;
    }
}

LanPairingDialog *LanTransferUiController::pairingDialog() const
{
    return m_pairingDialog.data();
}

void LanTransferUiController::onPairingFinished(bool success, const QString &message, const LanPeerInfo &peer)
{
    emit logLine(message);
    if (!m_host)
        return;
    const QString title = tr("ペアリング");
    if (success) {
        showMessageBox(QMessageBox::Information, title, message);
        if (!peer.deviceId.isEmpty())
            emit openRemotePeerRequested(peer.deviceId);
    } else {
        // One failure notice at a time: failed attempts of strangers never
        // stack boxes on the user (each one is in the log all the same).
        if (m_pairingNoticeOpen)
            return;
        const QPointer<LanTransferUiController> self(this);
        m_pairingNoticeOpen = true;
        showMessageBox(QMessageBox::Warning, title, message);
        if (self)
            m_pairingNoticeOpen = false;
    }
}

void LanTransferUiController::onRePairingNeeded(const QString &deviceId, const QString &peerName,
                                                const QString &address, quint16 port, const QString &reason)
{
    if (!m_host)
        return;
    const QString name = peerName.isEmpty() ? deviceId : peerName;
    const QString text = reason == QLatin1String("secret_mismatch")
        ? tr("%1との信頼情報が一致していません。\n双方にペアリング情報が残っていますが、内容が一致しません。\n再ペアリングしますか？")
              .arg(name)
        : tr("%1との信頼情報が一致していません。\nこのPCには%1のペアリング情報が残っていますが、\n相手側にはこのPCの情報がありません。\n再ペアリングしますか？")
              .arg(name);
    QMessageBox box(QMessageBox::Warning, tr("再ペアリング"), text, QMessageBox::Yes | QMessageBox::No, m_host);
    // The name is the peer's own word: shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)->setText(tr("再ペアリング"));
    box.button(QMessageBox::No)->setText(tr("キャンセル"));
    if (box.exec() != QMessageBox::Yes)
        return;
    LanTransferManager *manager = LanTransferManager::instance();
    if (!deviceId.isEmpty())
        manager->removePeer(deviceId);
    if (!address.trimmed().isEmpty())
        manager->connectAndPair(address.trimmed(), port == 0 ? LanSettings::DefaultPort : port);
    else
        openConnectDialog();
}

// ---- receiving ------------------------------------------------------------------

void LanTransferUiController::onIncomingOffer(const LanIncomingOffer &offer)
{
    LanReceiveConfirmDialog dialog(m_host);
    dialog.setOffer(offer.peerDeviceName, offer.itemCount, offer.totalBytes, offer.names);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted)
        LanSettings::setLastReceiveDirectory(dialog.destinationDirectory());
    LanTransferManager::instance()->respondToOffer(offer.connectionId, accepted, dialog.destinationDirectory(),
                                                   dialog.duplicatePolicy(), LanSettings::verifyHash());
    if (!accepted)
        return;
    m_currentRole = TransferWindowRole::Receiver;
    m_remoteJobKey = offer.connectionId;
    m_progressRevealedByUser = false;
    m_autoShowNoticeLogged = false;
    m_autoShowKind = ProgressAutoShowKind::Lan;
    presentProgressWindow(TransferWindowRole::Receiver, false);
    if (m_progressWindow) {
        m_progressWindow->resetForRun(offer.fileCount, offer.totalBytes);
        applyWindowTitle(tr("LAN転送進捗 - Pelmora"));
        m_progressWindow->setRunning(true);
    }
    setActivity(tr("受信中"));
}

void LanTransferUiController::onConflictAskNeeded(const QString &connectionId, const QString &relativePath,
                                                  const QString &)
{
    const QMessageBox::StandardButton answer = MessageBoxHelper::question(
        m_host, tr("同名ファイル"), tr("同名のファイルがあります:\n%1\n上書きしますか？").arg(relativePath),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    QString decision = QStringLiteral("skip");
    if (answer == QMessageBox::Yes)
        decision = QStringLiteral("overwrite");
    else if (answer == QMessageBox::Cancel)
        decision = QStringLiteral("cancel");
    LanTransferManager::instance()->provideConflictDecision(connectionId, decision, QString());
}

void LanTransferUiController::onSecurityEvent(const QString &eventName, const QString &detail)
{
    emit logLine(detail.isEmpty() ? eventName : eventName + QLatin1Char(' ') + detail);
}

// ---- collection notices ---------------------------------------------------------

void LanTransferUiController::showCollectionBackgroundToast(const QString &title, const QString &text)
{
    const bool error = title.contains(QStringLiteral("エラー")) || title.contains(QStringLiteral("失敗"));
    const bool done = title.contains(QStringLiteral("完了"));
    const QString key = QStringLiteral("collection.notice");
    PelmoraNotificationRouter *router = PelmoraNotificationRouter::instance();
    bool taken;
    if (error)
        taken = router->notifyError(title, text, key, 8000);
    else if (done)
        taken = router->notifySuccess(title, text, key, 8000);
    else
        taken = router->notifyInfo(title, text, key, 7000);
    if (taken)
        return;
    // One notice box at a time: a newer notice replaces the older one.
    if (m_collectionToast) {
        m_collectionToast->hide();
        m_collectionToast->deleteLater();
    }
    auto *toast = new LanActivityToast(m_host, this);
    m_collectionToast = toast;
    connect(toast, &LanActivityToast::clicked, this, &LanTransferUiController::revealProgressWindow);
    toast->showMessage(title, text, 7000);
}

// ---- history and the reserved job -------------------------------------------------

void LanTransferUiController::recordTransferHistory(const TransferProgressState &state, bool success, bool cancelled,
                                                    const QString &message)
{
    const bool unknown = state.outcomeUnknown || state.status == TransferSessionStatus::OutcomeUnknown;
    LanTransferHistoryEntry entry;
    entry.timestamp = QDateTime::fromMSecsSinceEpoch(m_clock->wallMs());
    entry.peerDeviceId = state.peerDeviceId;
    entry.peerName = state.peerName;
    entry.direction = state.direction;
    entry.itemCount = std::max(state.itemCount, state.totalFiles);
    entry.completedFiles = state.completedFiles;
    entry.skippedFiles = state.skippedFiles;
    entry.bytes = state.completedBytes;
    entry.skippedExpectedBytes = state.skippedBytes;
    entry.success = success && !cancelled && !unknown;
    entry.sampleName = state.currentFileName;
    if (unknown)
        entry.outcomeReason = tr("結果未確認");
    else if (state.status == TransferSessionStatus::Cancelled || cancelled)
        entry.outcomeReason = tr("キャンセル");
    else if (success)
        entry.outcomeReason = tr("正常終了");
    else if (!message.trimmed().isEmpty())
        entry.outcomeReason = message.trimmed();
    else if (!state.errorMessage.trimmed().isEmpty())
        entry.outcomeReason = state.errorMessage.trimmed();
    else
        entry.outcomeReason = tr("失敗");
    LanTransferHistory::append(entry);
}

void LanTransferUiController::settleReservedTransfer(bool success, bool cancelled, const QString &message)
{
    if (!m_reservedTransferPending)
        return;
    m_reservedTransferPending = false;
    emit reservedTransferSettled(success, cancelled, message);
}

// ---- cancel, intro, connect -----------------------------------------------------------

void LanTransferUiController::cancelCurrent()
{
    EndpointSortCoordinator::instance()->cancel();
    CollectionService::instance()->cancel();
    // The local enumeration of a send or an upload stops too.
    if (m_enumerationCancel)
        m_enumerationCancel->store(true);
    LanTransferManager::instance()->cancelCurrent();
    if (m_reservedTransferPending && !LanTransferManager::instance()->isTransferBusy())
        settleReservedTransfer(false, true, tr("予約の実行をキャンセルしました。"));
}

namespace {
std::atomic<bool> g_lanUiIntroSuppressed{false};
} // namespace

void LanTransferUiController::setIntroSuppressedForTesting(bool suppressed)
{
    g_lanUiIntroSuppressed.store(suppressed);
}

void LanTransferUiController::showIntroIfNeeded()
{
    if (g_lanUiIntroSuppressed.load() || LanSettings::introShown())
        return;
    // Stored first: closing the box any way counts as shown.
    LanSettings::setIntroShown(true);
    showMessageBox(QMessageBox::Information, tr("LAN転送"),
                   tr("同一LAN上の Pelmora 同士でファイルやフォルダーを直接送れます。\n既定ではオフです。設定 → "
                      "ネットワーク から有効にしてください。\n利用するにはシステムのファイアウォールで Pelmora "
                      "の受信 (TCP/UDP %1) を許可する必要があります。")
                       .arg(LanSettings::port()));
}

void LanTransferUiController::openConnectDialog()
{
    LanConnectDialog dialog(m_host);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString host = dialog.host().trimmed();
    if (host.isEmpty()) {
        showMessageBox(QMessageBox::Warning, tr("LAN接続"), tr("IPアドレスを入力してください。"));
        return;
    }
    if (!LanSettings::isEnabled()) {
        showMessageBox(QMessageBox::Information, tr("LAN接続"),
                       tr("LAN転送が無効です。設定 → ネットワーク で有効にしてください。\nシステムのファイアウォールで "
                          "Pelmora の受信 (TCP/UDP %1) を許可する必要があります。")
                           .arg(LanSettings::port()));
        return;
    }
    LanTransferManager::instance()->connectAndPair(host, dialog.port());
}
