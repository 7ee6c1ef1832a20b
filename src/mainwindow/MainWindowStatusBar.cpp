// The status bar: item counts of the active panel, the activity label that
// names what the program is doing, the LAN state, the log toggle, and short
// feedback after something was copied.
#include "mainwindow/MainWindow.h"

#include "search/SearchController.h"

#include "lan/protocol/LanSettings.h"
#include "lan/ui/LanTransferUiController.h"
#include "mainwindow/ActivityStatus.h"
#include "orchestration/ShareWaitingTransfers.h"
#include "orchestration/TransferUiController.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "panels/LocalFolderModel.h"
#include "search/SearchController.h"

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

namespace {
constexpr int kCopyFeedbackMs = 2500;
constexpr int kCopyFeedbackMaxChars = 50;
constexpr int kCopyFeedbackKeptChars = 47;
} // namespace

void MainWindow::setupStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));

    m_itemCountLabel = new QLabel(bar);
    m_itemCountLabel->setObjectName(QStringLiteral("StatusItemCountLabel"));
    m_itemCountLabel->setAccessibleName(tr("項目と選択"));
    bar->addWidget(m_itemCountLabel, 1);
    // A temporary message takes the label's place. The bar hides the label
    // itself, but a message set before the window is first shown would be
    // undone by the show, and both texts would be painted over each other.
    connect(bar, &QStatusBar::messageChanged, m_itemCountLabel,
            [label = m_itemCountLabel](const QString &message) { label->setVisible(message.isEmpty()); });

    m_activityLabel = new QLabel(tr("準備完了"), bar);
    m_activityLabel->setObjectName(QStringLiteral("StatusActivityLabel"));
    m_activityLabel->setAccessibleName(tr("処理状態"));
    m_activityLabel->setCursor(Qt::PointingHandCursor);
    m_activityLabel->installEventFilter(this);
    bar->addPermanentWidget(m_activityLabel, 0);

    m_lanLabel = new QLabel(bar);
    m_lanLabel->setObjectName(QStringLiteral("StatusLanLabel"));
    m_lanLabel->setText(LanSettings::isEnabled() ? tr("LAN転送: 有効") : tr("LAN転送: 無効"));
    bar->addPermanentWidget(m_lanLabel, 0);

    m_logToggleButton = new QToolButton(bar);
    m_logToggleButton->setObjectName(QStringLiteral("LogToggleButton"));
    m_logToggleButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_logToggleButton->setCursor(Qt::PointingHandCursor);
    m_logToggleButton->setAutoRaise(true);
    m_logToggleButton->setToolTip(tr("ログを表示"));
    m_logToggleButton->setAccessibleName(tr("ログ"));
    connect(m_logToggleButton, &QToolButton::clicked, this, &MainWindow::toggleLogPanel);
    bar->addPermanentWidget(m_logToggleButton, 0);

    updateStatusInfo(0, 0);
    refreshActivityStatus();
    updateLogToggleButtonText();
}

void MainWindow::updateStatusInfo(int itemCount, int selectedCount)
{
    if (!m_itemCountLabel)
        return;
    if (itemCount < 0 || selectedCount < 0) {
        FilePanel *active = m_panelManager ? m_panelManager->activePanel() : nullptr;
        itemCount = active ? active->itemCount() : 0;
        selectedCount = active ? active->selectedCount() : 0;
    }
    // A folder that is being read, or cannot be read, is not shown as an
    // empty one: the bar says why it has no rows.
    const FilePanel *active = m_panelManager ? m_panelManager->activePanel() : nullptr;
    const QString folderStatus = active ? active->folderStatusText() : QString();
    const QString text =
        folderStatus.isEmpty() ? tr("%n項目 | %1選択", nullptr, itemCount).arg(selectedCount) : folderStatus;
    if (text != m_itemCountLabel->text()) {
        m_itemCountLabel->setText(text);
        m_lastItemCountText = text;
    }
    refreshActivityStatus();
    updateArchiveCommandStates();
}

void MainWindow::refreshActivityStatus()
{
    if (!m_activityLabel)
        return;
    ActivityStatus::Inputs inputs;
    if (m_transferUi) {
        inputs.transferRunning = m_transferUi->isTransferRunning();
        inputs.transferActivity = m_transferUi->activityText();
    }
    if (m_lanUi) {
        inputs.lanBusy = m_lanUi->isBusy();
        inputs.lanActivity = m_lanUi->activityText();
        inputs.lanTransferBusy = m_lanUi->isTransferBusy();
    }
    if (m_shareWaits)
        inputs.waitingActivity = m_shareWaits->activityText();
    if (const FilePanel *active = m_panelManager ? m_panelManager->activePanel() : nullptr) {
        switch (active->folderState()) {
        case LocalFolderModel::FolderState::Reading:
            inputs.folderActivity = tr("読み込み中...");
            break;
        case LocalFolderModel::FolderState::NotAnswering:
            inputs.folderActivity = tr("共有の応答待ち");
            break;
        case LocalFolderModel::FolderState::ShareLost:
            inputs.folderActivity = tr("共有の接続切れ");
            break;
        default:
            break;
        }
    }
    if (m_searchController) {
        inputs.searchRunning = m_searchController->isSearchRunning();
        inputs.searchHits = m_searchController->lastHitCount();
    }
    const ActivityStatus::Result result = ActivityStatus::resolve(inputs);
    if (result.text != m_lastActivityText) {
        m_activityLabel->setText(result.text);
        m_lastActivityText = result.text;
    }
    m_activityLabel->setToolTip(result.tooltip);
}

void MainWindow::showCopyFeedback(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString shown =
        text.size() > kCopyFeedbackMaxChars ? text.left(kCopyFeedbackKeptChars) + QStringLiteral("...") : text;
    statusBar()->showMessage(tr("「%1」をコピーしました").arg(shown), kCopyFeedbackMs);
}

void MainWindow::showStatusCopyMessage(const QString &message)
{
    if (!message.isEmpty())
        statusBar()->showMessage(message, kCopyFeedbackMs);
}

void MainWindow::connectPanelCopyFeedback()
{
    if (!m_panelManager)
        return;
    const QList<FilePanel *> panels = m_panelManager->panels();
    for (FilePanel *panel : panels) {
        if (!panel)
            continue;
        connect(panel, &FilePanel::copyFeedbackRequested, this, &MainWindow::showStatusCopyMessage,
                Qt::UniqueConnection);
        connect(panel, &FilePanel::statusMessageRequested, this, &MainWindow::showStatusCopyMessage,
                Qt::UniqueConnection);
    }
}
