#pragma once

#include "search/SearchCriteria.h"
#include "search/SearchResult.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QDockWidget;
class QSplitter;
class QThread;
class QWidget;
class SearchPanel;
class SearchResultPanel;
class SearchWorker;

// The search tool's owner on the GUI thread. Creates the search panel and
// the result panel on first use, keeps one worker thread with one
// SearchWorker for its whole life, starts and stops searches, turns the
// worker's answers into status texts and result-panel calls, places the
// result panel in the given splitter and passes the panels' requests on.
class SearchController : public QObject
{
    Q_OBJECT
public:
    SearchController(QWidget *parentWidget, QSplitter *splitter, QObject *parent = nullptr);
    ~SearchController() override;

    QWidget *ensureSearchPanel();
    SearchResultPanel *ensureResultPanel();
    // The panels as they are; null before they were made.
    SearchPanel *searchPanel() const;
    SearchResultPanel *resultPanel() const;

    void startSearch(const SearchCriteria &criteria);
    void stopSearch();
    void setExternalBusy(bool busy);
    void showResultPanel();
    void setResultPanelBeside(bool beside);
    void applySearchResultSplitterSizes();
    void updateDockReturnButton(QDockWidget *dock);
    void prepareDeviceSearch(const QString &text, const QString &rootPath);
    void focusSearchText();
    void removeResults(const QList<QString> &paths);
    void relocateResults(const QHash<QString, QString> &oldToNew);

    bool isSearchRunning() const { return m_running; }
    int lastHitCount() const { return m_lastHitCount; }

    // The result pane's size S and the content's size R for a splitter of
    // that length (width beside, height below).
    static QPair<int, int> resultSplitterSizes(bool beside, int total);

signals:
    void searchStarted();
    void searchProgressChanged(int hitCount);
    void searchFinished(int resultCount, bool stopped);
    void searchError(const QString &message);
    void logLine(const QString &line);
    void searchJobRequested(const SearchCriteria &criteria);
    void dockToMainWindowRequested();
    void duplicateSearchRequested(const SearchCriteria &criteria);
    void folderMergeRequested(const SearchCriteria &criteria);
    void resultActivated(const QString &filePath);
    void deviceSearchRequested(const QString &text, const QString &rootPath);
    void webSearchRequested(const QString &text);
    void copyFilesRequested(const QList<QString> &paths);
    void moveFilesRequested(const QList<QString> &paths);
    void deleteFilesRequested(const QList<QString> &paths);
    void openInNewPanelRequested(const QString &path);

private slots:
    void onWorkerStarted();
    void onWorkerResultBatch(const QList<SearchResult> &results);
    void onWorkerProgress(const QString &currentPath, int hitCount);
    void onWorkerError(const QString &message);
    void onWorkerFinished(int hitCount, bool stopped);

private:
    void ensureWorker();

    QPointer<QWidget> m_parentWidget;
    QPointer<SearchPanel> m_searchPanel;
    QPointer<SearchResultPanel> m_resultPanel;
    QSplitter *m_splitter = nullptr;
    QThread *m_thread = nullptr;
    SearchWorker *m_worker = nullptr;
    QElapsedTimer m_clock;
    bool m_running = false;
    int m_lastHitCount = 0;
};
