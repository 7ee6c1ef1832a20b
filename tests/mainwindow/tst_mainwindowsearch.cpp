#include "TestSupport.h"

#include "ModalBoxAnswerer.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/FilePanelManager.h"
#include "panels/LocalItemDeletion.h"
#include "panels/ToolPanelWidget.h"
#include "platform/NativePath.h"
#include "search/DuplicateSearchWindow.h"
#include "search/FolderDuplicateSearchWindow.h"
#include "search/SearchController.h"
#include "search/SearchPanel.h"
#include "search/SearchResultPanel.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>

#include <memory>

namespace {
void storeSearchSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> searchWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1400, 1000);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

QPushButton *searchButton(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

bool searchTransferIdle()
{
    return QTest::qWaitFor(
        [] {
            const TransferExecutionManager *m = TransferExecutionManager::instance();
            return !m->isRunning() && !m->isPlanning();
        },
        20000);
}

QStringList searchResultPaths(SearchResultPanel *panel)
{
    QStringList paths;
    for (const SearchResult &hit : panel->results())
        paths << hit.absoluteFilePath;
    paths.sort();
    return paths;
}

// A recording tree: rec/news/{a,b,c}.ts, rec/drama/ep.ts and a destination.
struct SearchTree
{
    QTemporaryDir dir;
    QString rec() const { return dir.filePath(QStringLiteral("rec")); }
    QString dest() const { return dir.filePath(QStringLiteral("dest")); }
    QString at(const QString &relative) const { return dir.filePath(relative); }
    SearchTree()
    {
        QDir(dir.path()).mkpath(QStringLiteral("rec/news"));
        QDir(dir.path()).mkpath(QStringLiteral("rec/drama"));
        QDir(dir.path()).mkpath(QStringLiteral("dest"));
        for (const char *name : {"rec/news/a.ts", "rec/news/b.ts", "rec/news/c.ts", "rec/drama/ep.ts"})
            PelmoraTest::writeFile(at(QString::fromLatin1(name)), QByteArray("content of ") + name);
    }
};

class TestMainWindowSearch : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Each case starts from a window laid out afresh: a dock that an
        // earlier case left open would come back visible with its pages.
        AppSettingsStore::removeWithPrefix(QStringLiteral("ui/"));
        storeSearchSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        storeSearchSetting(QStringLiteral("startup/panelCount"), 1);
        storeSearchSetting(QStringLiteral("operation/nameConflictPolicy"), QStringLiteral("auto-rename"));
    }
    void cleanup()
    {
        MainWindow::setSearchFolderChooserForTesting({});
        QVERIFY(searchTransferIdle());
    }

    void startupBuildsNoSearchPanel()
    {
        auto window = searchWindow();
        QVERIFY(window);
        QVERIFY(window->searchController());
        QVERIFY(!window->searchController()->searchPanel());
        QVERIFY(!window->searchController()->resultPanel());
        QAction *command = window->findChild<QAction *>(QStringLiteral("tool.search"));
        QVERIFY(command && command->isEnabled());
    }

    void searchFromTheToolPanelFillsTheResults()
    {
        SearchTree tree;
        auto window = searchWindow();
        QVERIFY(window);
        window->findChild<QAction *>(QStringLiteral("tool.search"))->trigger();
        QVERIFY(window->toolPanelDock()->isVisible());
        QCOMPARE(window->toolPanelWidget()->currentTab(), ToolPanelWidget::Search);
        SearchController *controller = window->searchController();
        SearchPanel *panel = controller->searchPanel();
        QVERIFY(panel);
        QCOMPARE(panel->window(), window.get());
        QVERIFY(panel->findChild<QLineEdit *>(QStringLiteral("SearchTextEdit"))->hasFocus());
        panel->setSearchText(QStringLiteral(".ts"));
        panel->addSearchRootPath(tree.rec());
        QSignalSpy finished(controller, &SearchController::searchFinished);
        searchButton(panel, QStringLiteral("検索開始"))->click();
        QCOMPARE(window->activityLabel()->text(), QStringLiteral("検索中… 0件"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        SearchResultPanel *results = controller->resultPanel();
        QVERIFY(results->isVisible());
        QCOMPARE(window->centerSplitter()->indexOf(results), window->centerSplitter()->count() - 1);
        QCOMPARE(results->results().size(), 4);
        QCOMPARE(window->activityLabel()->text(), QStringLiteral("準備完了"));
        // Activating a hit shows its folder in the active panel with it selected.
        window->onSearchResultActivated(tree.at(QStringLiteral("rec/news/b.ts")));
        FilePanel *active = window->panelManager()->activePanel();
        QTRY_COMPARE(QDir::cleanPath(active->currentPath()), tree.at(QStringLiteral("rec/news")));
        // Hiding the results and opening the search again brings them back.
        results->hide();
        window->showSearchPanel();
        QVERIFY(results->isVisible());
    }

    void movedResultsFollowTheirFiles()
    {
        SearchTree tree;
        // dest already holds an a.ts: the moved one is renamed on arrival.
        PelmoraTest::writeFile(tree.at(QStringLiteral("dest/a.ts")), "already there");
        auto window = searchWindow();
        QVERIFY(window);
        window->showSearchPanel();
        SearchController *controller = window->searchController();
        SearchCriteria criteria;
        criteria.roots = {tree.rec()};
        criteria.text = QStringLiteral("news");
        QSignalSpy finished(controller, &SearchController::searchFinished);
        criteria.text.clear();
        controller->startSearch(criteria);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        SearchResultPanel *results = controller->resultPanel();
        QCOMPARE(results->results().size(), 4);

        MainWindow::setSearchFolderChooserForTesting([&tree](const QString &purpose) {
            return purpose == QLatin1String("searchMove") ? tree.dest() : QString();
        });
        const QStringList moving = {tree.at(QStringLiteral("rec/news/a.ts")), tree.at(QStringLiteral("rec/news/b.ts"))};
        window->onSearchResultsMove(moving);
        QVERIFY(searchTransferIdle());
        QTRY_VERIFY(!searchResultPaths(results).contains(moving.first()));
        const QStringList paths = searchResultPaths(results);
        QCOMPARE(paths.size(), 4);
        QVERIFY(paths.contains(tree.at(QStringLiteral("dest/b.ts"))));
        // a.ts follows its renamed copy, never the file that was already there.
        QVERIFY(!paths.contains(tree.at(QStringLiteral("dest/a.ts"))));
        QString renamed;
        for (const QString &path : paths) {
            if (path.startsWith(tree.dest() + QStringLiteral("/a")))
                renamed = path;
        }
        QVERIFY2(!renamed.isEmpty(), qPrintable(paths.join(QLatin1Char(' '))));
        QCOMPARE(PelmoraTest::readFile(renamed), QByteArray("content of rec/news/a.ts"));
        QCOMPARE(PelmoraTest::readFile(tree.at(QStringLiteral("dest/a.ts"))), QByteArray("already there"));

        // A copy leaves the results where they are.
        MainWindow::setSearchFolderChooserForTesting([&tree](const QString &) { return tree.dest(); });
        window->onSearchResultsCopy({tree.at(QStringLiteral("rec/news/c.ts"))});
        QVERIFY(searchTransferIdle());
        QVERIFY(searchResultPaths(results).contains(tree.at(QStringLiteral("rec/news/c.ts"))));
        QVERIFY(QFileInfo::exists(tree.at(QStringLiteral("dest/c.ts"))));
        // A cancelled folder choice does nothing.
        MainWindow::setSearchFolderChooserForTesting([](const QString &) { return QString(); });
        window->onSearchResultsMove({tree.at(QStringLiteral("rec/news/c.ts"))});
        QVERIFY(QFileInfo::exists(tree.at(QStringLiteral("rec/news/c.ts"))));
    }

    void trashedResultsLeaveTheList()
    {
        SearchTree tree;
        auto window = searchWindow();
        QVERIFY(window);
        window->showSearchPanel();
        SearchController *controller = window->searchController();
        SearchCriteria criteria;
        criteria.roots = {tree.rec()};
        QSignalSpy finished(controller, &SearchController::searchFinished);
        controller->startSearch(criteria);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        SearchResultPanel *results = controller->resultPanel();

        // "No" changes nothing.
        {
            PelmoraTest::ModalBoxAnswerer no(QMessageBox::No);
            window->onSearchResultsDelete({tree.at(QStringLiteral("rec/news/a.ts"))});
            QCOMPARE(no.boxes.size(), 1);
            QCOMPARE(no.boxes.first().title, QStringLiteral("削除確認"));
        }
        QVERIFY(QFileInfo::exists(tree.at(QStringLiteral("rec/news/a.ts"))));

        const QString missing = tree.at(QStringLiteral("rec/news/gone.ts"));
        PelmoraTest::ModalBoxAnswerer yes(QMessageBox::Yes);
        window->onSearchResultsDelete({tree.at(QStringLiteral("rec/news/a.ts")), missing});
        QCOMPARE(yes.boxes.size(), 2);
        QCOMPARE(yes.boxes.at(0).text, QStringLiteral("2 件のファイルをゴミ箱へ移動します。よろしいですか？"));
        QCOMPARE(yes.boxes.at(1).title, QStringLiteral("削除エラー"));
        QCOMPARE(yes.boxes.at(1).text,
                 QStringLiteral("一部のファイルをゴミ箱へ移動できませんでした。\n\n%1").arg(missing));
        QVERIFY(!QFileInfo::exists(tree.at(QStringLiteral("rec/news/a.ts"))));
        QVERIFY(QFileInfo::exists(LocalItemDeletion::homeTrashFolder() + QStringLiteral("/files/a.ts")));
        QCOMPARE(results->results().size(), 3);
        QVERIFY(!searchResultPaths(results).contains(tree.at(QStringLiteral("rec/news/a.ts"))));

        window->onSearchResultsDelete({tree.at(QStringLiteral("rec/news/b.ts"))});
        QCOMPARE(results->results().size(), 2);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("1 件をゴミ箱へ移動しました。"));
    }

    void duplicateRequestScansFromOneByte()
    {
        QTemporaryDir dir;
        for (const char *name : {"e1", "e2"})
            PelmoraTest::writeFile(dir.filePath(QString::fromLatin1(name)), QByteArray());
        for (const char *name : {"x1", "x2"})
            PelmoraTest::writeFile(dir.filePath(QString::fromLatin1(name)), "x");
        auto window = searchWindow();
        QVERIFY(window);
        window->showSearchPanel();
        SearchPanel *panel = window->searchController()->searchPanel();
        panel->addSearchRootPath(dir.path());
        searchButton(panel, QStringLiteral("重複検索"))->click();
        searchButton(panel, QStringLiteral("重複検索を開始"))->click();
        const QList<DuplicateSearchWindow *> windows = window->findChildren<DuplicateSearchWindow *>();
        QCOMPARE(windows.size(), 1);
        DuplicateSearchWindow *duplicates = windows.first();
        QVERIFY(duplicates->testAttribute(Qt::WA_DeleteOnClose));
        QTRY_VERIFY_WITH_TIMEOUT(!duplicates->isScanRunning() && !duplicates->groups().isEmpty(), 10000);
        // The empty pair is below the minimum size of one byte.
        QCOMPARE(duplicates->groups().size(), 1);
        QCOMPARE(duplicates->groups().first().files.size(), 2);
        for (const DuplicateFileEntry &entry : duplicates->groups().first().files)
            QVERIFY(entry.fileName.startsWith(QLatin1Char('x')));
        duplicates->close();
    }

    void folderMergeNeedsALocation()
    {
        auto window = searchWindow();
        QVERIFY(window);
        QVERIFY(!window->isToolPanelContentReady());
        window->onFolderMergeRequested(SearchCriteria());
        // The request builds the tool panel's pages to reach the search panel.
        QVERIFY(window->isToolPanelContentReady());
        QCOMPARE(window->searchController()->searchPanel()->statusMessage(),
                 QStringLiteral("検索場所を 1 つ以上追加してください。"));
        QVERIFY(window->findChildren<FolderDuplicateSearchWindow *>().isEmpty());
    }

    void folderSearchKeepsTheToolBusyAndStops()
    {
        SearchTree tree;
        for (int i = 0; i < 50; ++i)
            QDir(tree.dir.path()).mkpath(QStringLiteral("rec/show %1/My Show").arg(i));
        auto window = searchWindow();
        QVERIFY(window);
        window->showSearchPanel();
        SearchController *controller = window->searchController();
        SearchPanel *panel = controller->searchPanel();
        SearchCriteria criteria;
        criteria.roots = {tree.rec()};
        criteria.folderTargetMode = AllFolders;
        QSignalSpy finished(controller, &SearchController::searchFinished);
        window->onFolderMergeRequested(criteria);
        const QList<FolderDuplicateSearchWindow *> windows = window->findChildren<FolderDuplicateSearchWindow *>();
        QCOMPARE(windows.size(), 1);
        QVERIFY(controller->isSearchRunning());
        QVERIFY(panel->isSearchRunning());
        QCOMPARE(panel->statusMessage(), QStringLiteral("フォルダ重複検索ウィンドウを開きました。"));
        QCOMPARE(window->logView()->toPlainText().split(QLatin1Char('\n')).mid(0, 3),
                 (QStringList{QStringLiteral("フォルダ重複検索を開始しました。"), QStringLiteral("対象モード: 全フォルダ"),
                              QStringLiteral("検索場所数: 1")}));
        // A file search is refused while the folder search runs.
        SearchCriteria files;
        files.roots = {tree.rec()};
        controller->startSearch(files);
        QVERIFY(!controller->resultPanel() || controller->resultPanel()->runState() != 1);
        // A second folder merge is ignored.
        window->onFolderMergeRequested(criteria);
        QCOMPARE(window->findChildren<FolderDuplicateSearchWindow *>().size(), 1);
        // The panel's stop button reaches the window.
        searchButton(panel, QStringLiteral("停止"))->click();
        bool stopping = false;
        for (QLabel *label : windows.first()->findChildren<QLabel *>())
            stopping = stopping || label->text() == QStringLiteral("停止しています...");
        QVERIFY(stopping);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isSearchRunning(), 10000);
        QVERIFY(!panel->isSearchRunning());
        QVERIFY(panel->statusMessage().contains(QStringLiteral("   重複グループ: ")));
        QVERIFY(finished.count() >= 1);
        windows.first()->close();
    }

    void closingTheFolderWindowMidSearchFreesTheTool()
    {
        SearchTree tree;
        auto window = searchWindow();
        QVERIFY(window);
        window->showSearchPanel();
        SearchController *controller = window->searchController();
        SearchCriteria criteria;
        criteria.roots = {tree.rec()};
        window->onFolderMergeRequested(criteria);
        QVERIFY(controller->isSearchRunning());
        QPointer<FolderDuplicateSearchWindow> folders = window->findChildren<FolderDuplicateSearchWindow *>().first();
        folders->close();
        QTRY_VERIFY_WITH_TIMEOUT(folders.isNull(), 10000);
        QTRY_VERIFY(!controller->isSearchRunning());
        QVERIFY(!controller->searchPanel()->isSearchRunning());
    }

    void deviceSearchPreparesTheSearchPanel()
    {
        auto window = searchWindow();
        QVERIFY(window);
        window->prepareDeviceSearch(QStringLiteral("drama"), QStringLiteral("/srv/rec"));
        QVERIFY(window->toolPanelDock()->isVisible());
        SearchPanel *panel = window->searchController()->searchPanel();
        QCOMPARE(panel->searchRoots(), QStringList{QStringLiteral("/srv/rec")});
        QCOMPARE(panel->collectCriteria().text, QStringLiteral("drama"));
        // Toggling the visible search page hides the dock.
        window->toggleSearchPanel();
        QVERIFY(!window->toolPanelDock()->isVisible());
    }
};

} // namespace

PELMORA_TEST_MAIN(TestMainWindowSearch)
#include "tst_mainwindowsearch.moc"
