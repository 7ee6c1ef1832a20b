#include "search/SearchController.h"

#include "search/FolderDuplicateGroup.h"
#include "search/FolderDuplicateSearchStats.h"
#include "search/SearchPanel.h"
#include "search/SearchResultPanel.h"
#include "search/SearchWorker.h"

#include <QDockWidget>
#include <QSplitter>
#include <QThread>
#include <QVector>

SearchController::SearchController(QWidget *parentWidget, QSplitter *splitter, QObject *parent)
    : QObject(parent)
    , m_parentWidget(parentWidget)
    , m_splitter(splitter)
{
    qRegisterMetaType<FolderDuplicateGroup>("FolderDuplicateGroup");
    qRegisterMetaType<QVector<FolderDuplicateGroup>>("QVector<FolderDuplicateGroup>");
    qRegisterMetaType<FolderDuplicateSearchStats>("FolderDuplicateSearchStats");
    qRegisterMetaType<SearchCriteria>("SearchCriteria");
    qRegisterMetaType<QVector<SearchResult>>("QVector<SearchResult>");
}

SearchController::~SearchController()
{
    if (m_worker)
        m_worker->requestStop();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
    // The worker's thread has ended: nothing runs on it any more, so it is
    // deleted from here (a finished thread cannot hand it over).
    if (m_worker) {
        delete m_worker;
        m_worker = nullptr;
    }
}

SearchPanel *SearchController::searchPanel() const
{
    return m_searchPanel;
}

SearchResultPanel *SearchController::resultPanel() const
{
    return m_resultPanel;
}

QWidget *SearchController::ensureSearchPanel()
{
    if (m_searchPanel)
        return m_searchPanel;
    m_searchPanel = new SearchPanel(m_parentWidget ? m_parentWidget.data() : nullptr);
    connect(m_searchPanel, &SearchPanel::dockToMainWindowRequested, this, &SearchController::dockToMainWindowRequested);
    connect(m_searchPanel, &SearchPanel::searchStartRequested, this, &SearchController::startSearch);
    connect(m_searchPanel, &SearchPanel::searchStopRequested, this, &SearchController::stopSearch);
    connect(m_searchPanel, &SearchPanel::resultLayoutBesideRequested, this, &SearchController::setResultPanelBeside);
    connect(m_searchPanel, &SearchPanel::duplicateSearchRequested, this, &SearchController::duplicateSearchRequested);
    connect(m_searchPanel, &SearchPanel::folderMergeRequested, this, &SearchController::folderMergeRequested);
    return m_searchPanel;
}

SearchResultPanel *SearchController::ensureResultPanel()
{
    if (m_resultPanel)
        return m_resultPanel;
    m_resultPanel = new SearchResultPanel(m_splitter);
    if (m_splitter) {
        m_splitter->addWidget(m_resultPanel);
        m_splitter->setStretchFactor(0, 1);
        m_splitter->setStretchFactor(m_splitter->indexOf(m_resultPanel), 0);
    }
    m_resultPanel->hide();
    connect(m_resultPanel, &SearchResultPanel::resultActivated, this, &SearchController::resultActivated);
    connect(m_resultPanel, &SearchResultPanel::deviceSearchRequested, this, &SearchController::deviceSearchRequested);
    connect(m_resultPanel, &SearchResultPanel::webSearchRequested, this, &SearchController::webSearchRequested);
    connect(m_resultPanel, &SearchResultPanel::copyFilesRequested, this, &SearchController::copyFilesRequested);
    connect(m_resultPanel, &SearchResultPanel::moveFilesRequested, this, &SearchController::moveFilesRequested);
    connect(m_resultPanel, &SearchResultPanel::deleteFilesRequested, this, &SearchController::deleteFilesRequested);
    connect(m_resultPanel, &SearchResultPanel::openInNewPanelRequested, this,
            &SearchController::openInNewPanelRequested);
    connect(m_resultPanel, &SearchResultPanel::closeRequested, this, [this] {
        if (m_resultPanel)
            m_resultPanel->hide();
    });
    return m_resultPanel;
}

void SearchController::ensureWorker()
{
    if (m_thread)
        return;
    m_thread = new QThread(this);
    m_worker = new SearchWorker;
    m_worker->moveToThread(m_thread);
    connect(this, &SearchController::searchJobRequested, m_worker, &SearchWorker::search, Qt::QueuedConnection);
    connect(m_worker, &SearchWorker::started, this, &SearchController::onWorkerStarted, Qt::QueuedConnection);
    connect(m_worker, &SearchWorker::resultBatch, this, &SearchController::onWorkerResultBatch, Qt::QueuedConnection);
    connect(m_worker, &SearchWorker::progress, this, &SearchController::onWorkerProgress, Qt::QueuedConnection);
    connect(m_worker, &SearchWorker::errorOccurred, this, &SearchController::onWorkerError, Qt::QueuedConnection);
    connect(m_worker, &SearchWorker::finished, this, &SearchController::onWorkerFinished, Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

void SearchController::startSearch(const SearchCriteria &criteria)
{
    if (m_running)
        return;
    ensureSearchPanel();
    ensureResultPanel();
    ensureWorker();
    m_running = true;
    m_lastHitCount = 0;
    m_clock.restart();
    if (m_resultPanel->isHidden()) {
        m_resultPanel->show();
        applySearchResultSplitterSizes();
    }
    m_resultPanel->beginResults(criteria);
    if (m_searchPanel) {
        m_searchPanel->setSearchRunning(true);
        m_searchPanel->setStatusMessage(tr("検索中..."));
        m_searchPanel->animateSearchStart();
    }
    emit searchStarted();
    emit searchJobRequested(criteria);
}

void SearchController::stopSearch()
{
    if (m_worker)
        m_worker->requestStop();
}

void SearchController::setExternalBusy(bool busy)
{
    m_running = busy;
    if (m_searchPanel)
        m_searchPanel->setSearchRunning(busy);
    if (busy)
        emit searchStarted();
    else
        emit searchFinished(m_lastHitCount, false);
}

void SearchController::showResultPanel()
{
    ensureResultPanel();
    if (m_resultPanel->isHidden()) {
        m_resultPanel->show();
        applySearchResultSplitterSizes();
    }
}

void SearchController::setResultPanelBeside(bool beside)
{
    if (!m_splitter)
        return;
    m_splitter->setOrientation(beside ? Qt::Horizontal : Qt::Vertical);
    applySearchResultSplitterSizes();
}

QPair<int, int> SearchController::resultSplitterSizes(bool beside, int total)
{
    int result;
    int content;
    if (beside) {
        result = total > 1562 ? 520 : qMax(total / 3, 280);
        content = qMax(total - result, 300);
    } else {
        result = total > 962 ? 320 : qMax(total / 3, 220);
        content = qMax(total - result, 200);
    }
    return {result, content};
}

void SearchController::applySearchResultSplitterSizes()
{
    if (!m_splitter || !m_resultPanel || m_resultPanel->isHidden())
        return;
    const bool beside = m_splitter->orientation() == Qt::Horizontal;
    const int total = beside ? m_splitter->width() : m_splitter->height();
    QPair<int, int> sizes = resultSplitterSizes(beside, total);
    if (!beside) {
        // Below the panels the results start with room for eight rows, as
        // long as the panels keep their least 200 pixels.
        const int eightRows = qMin(m_resultPanel->heightForRows(8), total - 200);
        if (eightRows > sizes.first) {
            sizes.first = eightRows;
            sizes.second = qMax(total - eightRows, 200);
        }
    }
    QList<int> all = m_splitter->sizes();
    const int resultIndex = m_splitter->indexOf(m_resultPanel);
    if (all.isEmpty() || resultIndex < 0)
        return;
    all[0] = sizes.second;
    all[resultIndex] = sizes.first;
    m_splitter->setSizes(all);
}

void SearchController::updateDockReturnButton(QDockWidget *dock)
{
    if (!dock || !m_searchPanel)
        return;
    m_searchPanel->setDockReturnButtonVisible(dock->isVisible() && dock->isFloating());
}

void SearchController::prepareDeviceSearch(const QString &text, const QString &rootPath)
{
    ensureSearchPanel();
    m_searchPanel->setSearchText(text);
    m_searchPanel->clearSearchRoots();
    if (!rootPath.isEmpty())
        m_searchPanel->addSearchRootPath(rootPath);
    m_searchPanel->focusSearchText();
}

void SearchController::focusSearchText()
{
    ensureSearchPanel();
    m_searchPanel->focusSearchText();
}

void SearchController::removeResults(const QList<QString> &paths)
{
    if (m_resultPanel)
        m_resultPanel->removeResults(paths);
}

void SearchController::relocateResults(const QHash<QString, QString> &oldToNew)
{
    if (m_resultPanel)
        m_resultPanel->relocateResults(oldToNew);
}

void SearchController::onWorkerStarted()
{
}

void SearchController::onWorkerResultBatch(const QList<SearchResult> &results)
{
    if (m_resultPanel)
        m_resultPanel->appendResults(results);
}

void SearchController::onWorkerProgress(const QString &currentPath, int hitCount)
{
    m_lastHitCount = hitCount;
    emit searchProgressChanged(hitCount);
    if (m_resultPanel)
        m_resultPanel->setProgressPath(currentPath, hitCount);
    if (m_searchPanel)
        m_searchPanel->setStatusMessage(tr("ヒット: %1 件").arg(hitCount));
}

void SearchController::onWorkerError(const QString &message)
{
    if (m_searchPanel)
        m_searchPanel->setStatusMessage(message);
    emit searchError(message);
    emit logLine(tr("検索エラー: %1").arg(message));
}

void SearchController::onWorkerFinished(int hitCount, bool stopped)
{
    m_running = false;
    m_lastHitCount = hitCount;
    if (m_resultPanel)
        m_resultPanel->finishResults(hitCount, stopped, m_clock.isValid() ? m_clock.elapsed() : 0);
    if (m_searchPanel) {
        m_searchPanel->setSearchRunning(false);
        m_searchPanel->setStatusMessage(
            tr("%1   ヒット: %2 件").arg(stopped ? tr("停止") : tr("完了")).arg(hitCount));
        m_searchPanel->animateSearchFinished(hitCount, stopped);
    }
    emit searchFinished(hitCount, stopped);
}
