// The settings dialog's cycle as the main window sees it: open it, and after
// every Apply and after OK take the stored settings into the window and the
// services they concern.
#include "mainwindow/MainWindow.h"

#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"
#include "marquee/MarqueeController.h"
#include "settings/SettingsDialog.h"

#include <QLabel>
#include <QStatusBar>

namespace {
constexpr int kSettingsAppliedMs = 2500;
} // namespace

void MainWindow::applySettingsDialogChanges()
{
    applyLanguageFromSettings();
    applyAppearanceFromSettings();
    applySavedSettings(true);
    syncMenuActionStates();
    MarqueeController::instance()->applySettings();
    applyDefaultReservationPostAction();
    LanTransferManager::instance()->applySettingsAndRestart();
    if (m_lanLabel)
        m_lanLabel->setText(LanSettings::isEnabled() ? tr("LAN転送: 有効") : tr("LAN転送: 無効"));
    updateLanConnectionStatusIcon();
    if (!applyWatchSettings())
        statusBar()->showMessage(tr("設定を適用しました。"), kSettingsAppliedMs);
}

void MainWindow::runSettingsDialog(const QString &category, bool confirmWhenOnlyAccepted, bool applyOnce)
{
    SettingsDialog dialog(this);
    if (!category.isEmpty())
        dialog.selectCategory(category);
    bool applied = false;
    connect(&dialog, &SettingsDialog::settingsApplied, this, [this, &applied]() {
        applied = true;
        applySettingsDialogChanges();
    });
    m_openSettingsDialog = &dialog;
    const int result = dialog.exec();
    m_openSettingsDialog = nullptr;
    if (result != QDialog::Accepted)
        return;
    if (!applyOnce || !applied)
        applySettingsDialogChanges();
    if (confirmWhenOnlyAccepted && !applied)
        statusBar()->showMessage(tr("設定を適用しました。"), kSettingsAppliedMs);
}

void MainWindow::onOpenSettingsDialog()
{
    runSettingsDialog(QString(), true);
}

void MainWindow::onOpenAutomaticProcessingSettings()
{
    runSettingsDialog(SettingsDialog::tr("自動処理"), false);
}
