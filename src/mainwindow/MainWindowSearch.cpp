// The search tool in the main window: the controller and its wiring, the
// search page of the tool panel, and what the main window does with the
// results (show one in a panel, copy, move, send to the trash) and with the
// duplicate and folder-merge requests.
#include "mainwindow/MainWindow.h"

#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"
#include "platform/NativePath.h"
#include "search/DuplicateScanCriteria.h"
#include "search/DuplicateSearchWindow.h"
#include "search/FolderDuplicateSearchWindow.h"
#include "search/FolderDuplicateTargetMode.h"
#include "search/SearchController.h"
#include "search/SearchPanel.h"
#include "search/SearchResultPanel.h"
#include "search/SearchResultRelocation.h"
#include "search/SearchTrash.h"

#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>

#include <memory>

namespace {
constexpr int kSearchTrashDoneMessageMs = 4000;
constexpr int kSearchTrashListedFailures = 5;

MainWindow::PathChooser &mainWindowSearchFolderChooser()
{
    static MainWindow::PathChooser chooser;
    return chooser;
}
} // namespace

void MainWindow::setSearchFolderChooserForTesting(PathChooser chooser)
{
    mainWindowSearchFolderChooser() = std::move(chooser);
}

void MainWindow::setupSearchFeature()
{
    m_searchController = new SearchController(this, m_centerSplitter, this);
    SearchController *c = m_searchController;
    connect(c, &SearchController::dockToMainWindowRequested, this, &MainWindow::dockSearchPanelToMainWindow);
    connect(c, &SearchController::resultActivated, this, &MainWindow::onSearchResultActivated);
    connect(c, &SearchController::deviceSearchRequested, this, &MainWindow::prepareDeviceSearch);
    connect(c, &SearchController::webSearchRequested, this, &MainWindow::webSearchText);
    connect(c, &SearchController::copyFilesRequested, this, &MainWindow::onSearchResultsCopy);
    connect(c, &SearchController::moveFilesRequested, this, &MainWindow::onSearchResultsMove);
    connect(c, &SearchController::deleteFilesRequested, this, &MainWindow::onSearchResultsDelete);
    connect(c, &SearchController::openInNewPanelRequested, this, &MainWindow::onOpenInNewPanel);
    connect(c, &SearchController::duplicateSearchRequested, this, &MainWindow::onDuplicateSearchRequested);
    connect(c, &SearchController::folderMergeRequested, this, &MainWindow::onFolderMergeRequested);
    connect(c, &SearchController::searchStarted, this, &MainWindow::refreshActivityStatus);
    connect(c, &SearchController::searchProgressChanged, this, &MainWindow::refreshActivityStatus);
    connect(c, &SearchController::searchFinished, this, &MainWindow::refreshActivityStatus);
    connect(c, &SearchController::logLine, this, &MainWindow::appendApplicationLog);
}

void MainWindow::searchFollowUp()
{
    if (!m_searchController) {
        m_searchResultPanel = nullptr;
        return;
    }
    m_searchResultPanel = m_searchController->resultPanel();
    if (m_searchResultPanel && m_searchResultPanel->hasResults())
        m_searchController->showResultPanel();
    m_searchController->focusSearchText();
}

void MainWindow::showSearchPanel()
{
    if (!m_searchController)
        return;
    showToolPanel(ToolPanelWidget::Search, false);
    searchFollowUp();
}

void MainWindow::toggleSearchPanel()
{
    if (m_searchController)
        showToolPanel(ToolPanelWidget::Search, true);
}

void MainWindow::prepareDeviceSearch(const QString &text, const QString &rootPath)
{
    if (!m_searchController)
        return;
    showSearchPanel();
    m_searchController->prepareDeviceSearch(text, rootPath);
}

void MainWindow::dockSearchPanelToMainWindow()
{
    if (!m_toolPanelDock)
        return;
    m_toolPanelDock->setFloating(false);
    addDockWidget(Qt::RightDockWidgetArea, m_toolPanelDock);
    showSearchPanel();
}

void MainWindow::onSearchResultActivated(const QString &filePath)
{
    if (!m_panelManager)
        return;
    if (FilePanel *panel = m_panelManager->activePanel())
        panel->openFolderAndSelectFile(filePath);
}

void MainWindow::chooseSearchResultsDestination(const QStringList &paths, TransferOperation operation)
{
    if (paths.isEmpty())
        return;
    const bool move = operation == TransferOperation::Move;
    const QString folder =
        mainWindowSearchFolderChooser()
            ? mainWindowSearchFolderChooser()(move ? QStringLiteral("searchMove") : QStringLiteral("searchCopy"))
            : SafeFileDialog::getExistingDirectory(this, move ? tr("移動先フォルダを選択") : tr("コピー先フォルダを選択"),
                                                   QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    startDirectFileTransfer(paths, folder, operation, nullptr, false, true);
}

void MainWindow::onSearchResultsCopy(const QStringList &paths)
{
    chooseSearchResultsDestination(paths, TransferOperation::Copy);
}

void MainWindow::onSearchResultsMove(const QStringList &paths)
{
    chooseSearchResultsDestination(paths, TransferOperation::Move);
}

void MainWindow::followMovedSearchResults()
{
    if (!m_searchController)
        return;
    QStringList hitPaths;
    if (SearchResultPanel *results = m_searchController->resultPanel()) {
        for (const SearchResult &hit : results->results())
            hitPaths.append(hit.absoluteFilePath);
    }
    const SearchResultRelocation::Plan plan = SearchResultRelocation::plan(
        m_lastTransfer.sourcePaths, TransferExecutionManager::instance()->lastFileOutcomes(), hitPaths);
    m_searchController->relocateResults(plan.relocated);
    m_searchController->removeResults(plan.removed);
}

void MainWindow::onSearchResultsDelete(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (MessageBoxHelper::question(this, tr("削除確認"),
                                   tr("%1 件のファイルをゴミ箱へ移動します。よろしいですか？").arg(paths.size()),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QStringList moved;
    QStringList failed;
    for (const QString &path : paths) {
        // The checked freedesktop trash: a name that is not valid UTF-8 is
        // refused rather than acted on in a lossy form.
        if (SearchTrash::moveToTrash(path))
            moved.append(path);
        else
            failed.append(NativePath::displayText(QDir::toNativeSeparators(path)));
    }
    if (m_searchController && !moved.isEmpty())
        m_searchController->removeResults(moved);
    refreshPanelsForPaths(paths, false);
    if (!failed.isEmpty()) {
        QMessageBox::warning(this, tr("削除エラー"),
                             tr("一部のファイルをゴミ箱へ移動できませんでした。\n\n%1")
                                 .arg(failed.mid(0, kSearchTrashListedFailures).join(QLatin1Char('\n'))));
        return;
    }
    statusBar()->showMessage(tr("%1 件をゴミ箱へ移動しました。").arg(paths.size()), kSearchTrashDoneMessageMs);
}

void MainWindow::onDuplicateSearchRequested(const SearchCriteria &criteria)
{
    DuplicateScanCriteria scan;
    scan.roots = criteria.roots;
    scan.extensions = criteria.extensions;
    scan.minSize = 1;
    scan.maxDepth = criteria.maxDepth;
    auto *window = new DuplicateSearchWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &DuplicateSearchWindow::openInNewPanelRequested, this, &MainWindow::onOpenInNewPanel);
    connect(window, &DuplicateSearchWindow::openParentInPanelRequested, this, &MainWindow::onSearchResultActivated);
    window->show();
    window->raise();
    window->activateWindow();
    window->startScan(scan);
}

void MainWindow::onFolderMergeRequested(const SearchCriteria &criteria)
{
    if (!m_toolPanelContentReady && m_toolPanel)
        ensureToolPanelContent();
    if (m_searchController) {
        m_folderMergeSearchPanel = m_searchController->searchPanel();
        if (criteria.roots.isEmpty()) {
            if (m_folderMergeSearchPanel)
                m_folderMergeSearchPanel->setStatusMessage(tr("検索場所を 1 つ以上追加してください。"));
            return;
        }
        if (m_searchController->isSearchRunning())
            return;
    } else {
        m_folderMergeSearchPanel = nullptr;
        if (criteria.roots.isEmpty())
            return;
    }

    auto *window = new FolderDuplicateSearchWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &FolderDuplicateSearchWindow::openInNewPanelRequested, this, &MainWindow::onOpenInNewPanel);
    connect(window, &FolderDuplicateSearchWindow::logMessage, this, &MainWindow::appendApplicationLog);
    if (m_searchController) {
        connect(window, &FolderDuplicateSearchWindow::searchRunningChanged, m_searchController,
                &SearchController::setExternalBusy);
        // A window closed while it searches never reports the end of its run:
        // the tool is freed when the window goes, or it would stay busy.
        auto running = std::make_shared<bool>(true);
        connect(window, &FolderDuplicateSearchWindow::searchRunningChanged, this,
                [running](bool now) { *running = now; });
        connect(window, &QObject::destroyed, this, [this, running] {
            if (*running && m_searchController)
                m_searchController->setExternalBusy(false);
        });
    }
    connect(window, &FolderDuplicateSearchWindow::searchCompleted, this, [this](int totalGroups, bool stopped) {
        if (!m_folderMergeSearchPanel)
            return;
        m_folderMergeSearchPanel->setStatusMessage(
            tr("%1   重複グループ: %2").arg(stopped ? tr("停止") : tr("完了")).arg(totalGroups));
        m_folderMergeSearchPanel->animateSearchFinished(totalGroups, stopped);
    });
    if (m_folderMergeSearchPanel)
        connect(m_folderMergeSearchPanel, &SearchPanel::searchStopRequested, window,
                &FolderDuplicateSearchWindow::requestStop);

    clearApplicationLog();
    appendApplicationLog(tr("フォルダ重複検索を開始しました。"));
    appendApplicationLog(tr("対象モード: %1").arg(folderDuplicateTargetModeLabel(criteria.folderTargetMode)));
    appendApplicationLog(tr("検索場所数: %1").arg(criteria.roots.size()));
    if (m_folderMergeSearchPanel) {
        m_folderMergeSearchPanel->setSearchRunning(true);
        m_folderMergeSearchPanel->setStatusMessage(tr("フォルダ重複検索ウィンドウを開きました。"));
        m_folderMergeSearchPanel->animateSearchStart();
    }
    if (m_searchController)
        m_searchController->setExternalBusy(true);
    window->show();
    window->raise();
    window->activateWindow();
    window->startSearch(criteria);
}
