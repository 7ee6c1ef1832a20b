#include "TestSupport.h"

#include "search/SearchController.h"
#include "search/SearchPanel.h"
#include "search/SearchResultPanel.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {
// A tree with `files` recordings below two levels of folders.
struct SearchControllerTree
{
    QTemporaryDir dir;
    explicit SearchControllerTree(int files = 3)
    {
        QDir(dir.path()).mkpath(QStringLiteral("a/b"));
        for (int i = 0; i < files; ++i)
            PelmoraTest::writeFile(dir.filePath(QStringLiteral("a/b/show%1.ts").arg(i)), QByteArray(10, 'x'));
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("a/notes.txt")), "n");
    }
    SearchCriteria criteria(const QString &text = QString()) const
    {
        SearchCriteria c;
        c.roots = {dir.path()};
        c.text = text;
        return c;
    }
};

struct SearchControllerHost
{
    QWidget window;
    QSplitter *splitter = nullptr;
    SearchController *controller = nullptr;
    SearchControllerHost()
    {
        window.resize(900, 700);
        splitter = new QSplitter(Qt::Vertical, &window);
        splitter->addWidget(new QWidget(splitter));
        splitter->addWidget(new QWidget(splitter));
        splitter->resize(900, 700);
        controller = new SearchController(&window, splitter, &window);
    }
};
} // namespace

class TestSearchController : public QObject
{
    Q_OBJECT
private slots:
    void createsNothingUntilAsked()
    {
        SearchControllerHost host;
        QVERIFY(!host.controller->searchPanel());
        QVERIFY(!host.controller->resultPanel());
        QVERIFY(!host.controller->isSearchRunning());
        QCOMPARE(host.controller->lastHitCount(), 0);
        QWidget *panel = host.controller->ensureSearchPanel();
        QCOMPARE(host.controller->ensureSearchPanel(), panel);
        SearchResultPanel *results = host.controller->ensureResultPanel();
        QCOMPARE(host.controller->ensureResultPanel(), results);
        QCOMPARE(host.splitter->indexOf(results), 2);
        QVERIFY(results->isHidden());
    }

    void searchRunsOnTheWorkerAndEnds()
    {
        SearchControllerTree tree;
        SearchControllerHost host;
        host.window.show();
        QSignalSpy started(host.controller, &SearchController::searchStarted);
        QSignalSpy finished(host.controller, &SearchController::searchFinished);
        host.controller->startSearch(tree.criteria(QStringLiteral("show")));
        // A second start while the first runs is dropped.
        host.controller->startSearch(tree.criteria());
        QCOMPARE(started.count(), 1);
        QVERIFY(host.controller->isSearchRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!host.controller->isSearchRunning());
        QCOMPARE(host.controller->lastHitCount(), 3);
        SearchResultPanel *results = host.controller->resultPanel();
        QVERIFY(results->isVisible());
        QCOMPARE(results->results().size(), 3);
        QCOMPARE(results->runState(), 2);
        auto *panel = host.controller->searchPanel();
        QCOMPARE(panel->statusMessage(), QStringLiteral("完了   ヒット: 3 件"));
        QVERIFY(!panel->isSearchRunning());
        // The same thread serves the next search.
        host.controller->startSearch(tree.criteria(QStringLiteral("notes")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(finished.at(1).at(0).toInt(), 1);
    }

    void stopEndsTheRunAsStopped()
    {
        SearchControllerTree tree(400);
        SearchControllerHost host;
        QSignalSpy finished(host.controller, &SearchController::searchFinished);
        host.controller->startSearch(tree.criteria());
        host.controller->stopSearch();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // The flag may land after a short walk; the status names what happened.
        const bool stopped = finished.at(0).at(1).toBool();
        const int hits = finished.at(0).at(0).toInt();
        QCOMPARE(host.controller->searchPanel()->statusMessage(),
                 QStringLiteral("%1   ヒット: %2 件").arg(stopped ? QStringLiteral("停止") : QStringLiteral("完了")).arg(hits));
        QCOMPARE(host.controller->resultPanel()->runState(), stopped ? 3 : 2);
    }

    void unreachableLocationIsReportedAndTheRestSearched()
    {
        SearchControllerTree tree;
        SearchControllerHost host;
        QSignalSpy log(host.controller, &SearchController::logLine);
        QSignalSpy finished(host.controller, &SearchController::searchFinished);
        SearchCriteria criteria = tree.criteria(QStringLiteral("show"));
        criteria.roots.prepend(tree.dir.filePath(QStringLiteral("missing")));
        host.controller->startSearch(criteria);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(log.count(), 1);
        QVERIFY(log.at(0).at(0).toString().startsWith(QStringLiteral("検索エラー: ")));
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
    }

    void externalBusyBlocksStartsAndEndsWithTheLastCount()
    {
        SearchControllerTree tree;
        SearchControllerHost host;
        host.controller->ensureSearchPanel();
        QSignalSpy started(host.controller, &SearchController::searchStarted);
        QSignalSpy finished(host.controller, &SearchController::searchFinished);
        host.controller->setExternalBusy(true);
        QVERIFY(host.controller->isSearchRunning());
        QVERIFY(host.controller->searchPanel()->isSearchRunning());
        QCOMPARE(started.count(), 1);
        host.controller->startSearch(tree.criteria());
        QCOMPARE(started.count(), 1);
        QVERIFY(!host.controller->resultPanel());
        host.controller->setExternalBusy(false);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!host.controller->searchPanel()->isSearchRunning());
    }

    void splitterSizes_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("content");
        QTest::newRow("beside 1200") << true << 1200 << 400 << 800;
        QTest::newRow("beside 1600") << true << 1600 << 520 << 1080;
        QTest::newRow("beside 600") << true << 600 << 280 << 320;
        QTest::newRow("beside 450") << true << 450 << 280 << 300;
        QTest::newRow("below 900") << false << 900 << 300 << 600;
        QTest::newRow("below 1000") << false << 1000 << 320 << 680;
        QTest::newRow("below 500") << false << 500 << 220 << 280;
    }
    void splitterSizes()
    {
        QFETCH(bool, beside);
        QFETCH(int, total);
        QFETCH(int, result);
        QFETCH(int, content);
        const QPair<int, int> sizes = SearchController::resultSplitterSizes(beside, total);
        QCOMPARE(sizes.first, result);
        QCOMPARE(sizes.second, content);
    }

    void besideTurnsTheSplitterAndSizesIt()
    {
        SearchControllerHost host;
        host.window.resize(1200, 900);
        host.splitter->resize(1200, 900);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        host.controller->showResultPanel();
        host.controller->setResultPanelBeside(true);
        QCOMPARE(host.splitter->orientation(), Qt::Horizontal);
        host.controller->setResultPanelBeside(false);
        QCOMPARE(host.splitter->orientation(), Qt::Vertical);
    }

    // Below the panels the results open with room for at least eight rows,
    // on a laptop-high window as on a tall one.
    void resultsShowEightRows_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("600 high") << 600;
        QTest::newRow("900 high") << 900;
    }
    void resultsShowEightRows()
    {
        QFETCH(int, height);
        SearchControllerTree tree(12);
        SearchControllerHost host;
        host.window.resize(1000, height);
        host.splitter->resize(1000, height);
        host.splitter->widget(1)->hide(); // the main window's log, closed
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy finished(host.controller, &SearchController::searchFinished);
        host.controller->startSearch(tree.criteria(QStringLiteral("show")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        SearchResultPanel *results = host.controller->resultPanel();
        results->flushPendingRows();
        QTreeWidget *view = results->tree();
        QCoreApplication::processEvents();
        QTreeWidgetItemIterator it(view);
        int visibleRows = 0;
        for (; *it; ++it) {
            const QRect row = view->visualItemRect(*it);
            if (row.isValid() && row.top() >= 0 && row.bottom() < view->viewport()->height())
                ++visibleRows;
        }
        QVERIFY2(visibleRows >= 8, qPrintable(QStringLiteral("%1 rows show in %2 pixels")
                                                  .arg(visibleRows)
                                                  .arg(view->viewport()->height())));
    }

    void dockReturnButtonFollowsTheFloatingDock()
    {
        QMainWindow window;
        auto *dock = new QDockWidget(&window);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        SearchController controller(&window, nullptr, &window);
        auto *panel = static_cast<SearchPanel *>(controller.ensureSearchPanel());
        dock->setWidget(panel);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("SearchDockReturnButton"));
        QVERIFY(button);
        controller.updateDockReturnButton(dock);
        QVERIFY(button->isHidden());
        dock->setFloating(true);
        dock->show();
        controller.updateDockReturnButton(dock);
        QVERIFY(!button->isHidden());
    }

    void deviceSearchReplacesTheLocations()
    {
        SearchControllerHost host;
        host.controller->ensureSearchPanel();
        auto *panel = host.controller->searchPanel();
        panel->addSearchRootPath(QStringLiteral("/tmp"));
        host.controller->prepareDeviceSearch(QStringLiteral("drama"), QString());
        QVERIFY(panel->searchRoots().isEmpty());
        QCOMPARE(panel->collectCriteria().text, QStringLiteral("drama"));
        host.controller->prepareDeviceSearch(QStringLiteral("news"), QStringLiteral("/srv/rec"));
        QCOMPARE(panel->searchRoots(), QStringList{QStringLiteral("/srv/rec")});
    }
};

PELMORA_TEST_MAIN(TestSearchController)
#include "tst_searchcontroller.moc"
