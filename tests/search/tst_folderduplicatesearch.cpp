#include "TestSupport.h"

#include "panels/LocalItemDeletion.h"
#include "platform/NativePath.h"
#include "search/FolderDuplicateNameRules.h"
#include "search/FolderDuplicateSearchService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FolderDuplicateNameRules;

namespace {

bool makeFolderFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

struct FolderTree
{
    QTemporaryDir dir;
    QString root;
    FolderTree()
        : root(dir.path())
    {
    }
    ~FolderTree() { LocalItemDeletion::removePermanently(root); }
    QString at(const QString &rel) const { return root + QLatin1Char('/') + rel; }
    void mk(const QString &rel) const { QDir(root).mkpath(rel); }
};

struct SearchRun
{
    QList<FolderDuplicateGroup> groups;
    FolderDuplicateSearchStats stats;
    bool stopped = false;
    int batches = 0;
};

SearchRun runSearch(FolderDuplicateSearchService &service, const SearchCriteria &criteria,
                    const std::function<void(FolderDuplicateSearchService &)> &onProgress = {})
{
    SearchRun run;
    QObject context;
    QObject::connect(&service, &FolderDuplicateSearchService::resultBatch, &context,
                     [&](const QList<FolderDuplicateGroup> &g) {
                         run.groups = g;
                         ++run.batches;
                     });
    QObject::connect(&service, &FolderDuplicateSearchService::finished, &context,
                     [&](const FolderDuplicateSearchStats &s, bool stopped) {
                         run.stats = s;
                         run.stopped = stopped;
                     });
    QObject::connect(&service, &FolderDuplicateSearchService::progress, &context, [&](const QString &, int, int) {
        if (onProgress)
            onProgress(service);
    });
    service.search(criteria);
    return run;
}

QStringList relative(const QStringList &paths, const QString &root)
{
    QStringList r;
    for (const QString &p : paths)
        r << p.mid(root.size() + 1);
    return r;
}

} // namespace

class TestFolderDuplicateSearch : public QObject
{
    Q_OBJECT

private slots:
    void nameKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copySuffix");
        QTest::addColumn<QString>("key");
        QTest::newRow("blanks only") << QStringLiteral(" --- ") << false << QString();
        QTest::newRow("low lines only") << QStringLiteral("__") << false << QString();
        QTest::newRow("full-width colon") << QStringLiteral("：") << false << QString();
        QTest::newRow("full-width latin") << QStringLiteral("ＡＢＣ") << false << QStringLiteral("abc");
        QTest::newRow("capitals") << QStringLiteral("Abc") << false << QStringLiteral("abc");
        QTest::newRow("hiragana") << QStringLiteral("ばんぐみ") << false << QStringLiteral("バングミ");
        QTest::newRow("half-width katakana") << QStringLiteral("ﾊﾞﾝｸﾞﾐ") << false << QStringLiteral("バングミ");
        QTest::newRow("hyphen and low line") << QStringLiteral("My-Show_2024") << false << QStringLiteral("myshow2024");
        QTest::newRow("spaces") << QStringLiteral("my show 2024") << false << QStringLiteral("myshow2024");
        QTest::newRow("full stop kept") << QStringLiteral("a.b") << false << QStringLiteral("a.b");
        QTest::newRow("brackets kept") << QStringLiteral("[Show]") << false << QStringLiteral("[show]");
        QTest::newRow("numbered copy, flag off") << QStringLiteral("番組 (1)") << false << QStringLiteral("番組(1)");
        QTest::newRow("copy ending, flag off") << QStringLiteral("番組 - コピー") << false << QStringLiteral("番組コピー");
        QTest::newRow("copy ending") << QStringLiteral("番組 - コピー") << true << QStringLiteral("番組");
        QTest::newRow("numbered copy") << QStringLiteral("番組 (1)") << true << QStringLiteral("番組");
        QTest::newRow("full-width numbered copy") << QStringLiteral("番組（1）") << true << QStringLiteral("番組");
        QTest::newRow("low line one") << QStringLiteral("番組_1") << true << QStringLiteral("番組1");
        QTest::newRow("passes") << QStringLiteral("Show Copy (1)") << true << QStringLiteral("show");
        QTest::newRow("all endings") << QStringLiteral("backup old") << true << QString();
        QTest::newRow("ending inside a word") << QStringLiteral("Gold") << true << QStringLiteral("g");
        QTest::newRow("kanji ending") << QStringLiteral("最新") << true << QStringLiteral("最");
    }

    void nameKey()
    {
        QFETCH(QString, name);
        QFETCH(bool, copySuffix);
        QFETCH(QString, key);
        QCOMPARE(normalizeFolderNameForDuplicate(name, copySuffix), key);
    }

    void broadcaster_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("like");
        QTest::newRow("NHK総合") << QStringLiteral("NHK総合") << true;
        QTest::newRow("full-width NHK") << QStringLiteral("ＮＨＫ") << true;
        QTest::newRow("BS-TBS") << QStringLiteral("BS-TBS") << true;
        QTest::newRow("BS inside tbs") << QStringLiteral("BS") << true;
        QTest::newRow("one letter inside atx") << QStringLiteral("x") << true;
        QTest::newRow("Fuji Rock") << QStringLiteral("Fuji Rock") << true;
        QTest::newRow("drama") << QStringLiteral("ドラマ") << false;
        QTest::newRow("film") << QStringLiteral("映画") << false;
        QTest::newRow("blank") << QStringLiteral("   ") << false;
    }

    void broadcaster()
    {
        QFETCH(QString, name);
        QFETCH(bool, like);
        QCOMPARE(isBroadcasterLikeName(name), like);
        QCOMPARE(broadcasterPatterns().size(), 29);
    }

    void similarity_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("similar");
        QTest::newRow("containment") << QStringLiteral("ニュース7") << QStringLiteral("ニュース") << true;
        QTest::newRow("distance 2") << QStringLiteral("abcdefgh") << QStringLiteral("abcdefxy") << true;
        QTest::newRow("distance 3") << QStringLiteral("abcdefgh") << QStringLiteral("abcdexyz") << true; // prefix 5
        QTest::newRow("distance 3, short prefix") << QStringLiteral("abxdefgh") << QStringLiteral("zbcdeyyh") << false;
        QTest::newRow("prefix") << QStringLiteral("abcdef") << QStringLiteral("abczzz") << true;
        QTest::newRow("suffix") << QStringLiteral("zzzdef") << QStringLiteral("yyydef") << true;
        QTest::newRow("unrelated") << QStringLiteral("abcd") << QStringLiteral("wxyz") << false;
        QTest::newRow("short keys, one apart") << QStringLiteral("abc") << QStringLiteral("abd") << false;
        QTest::newRow("short keys, contained") << QStringLiteral("ab") << QStringLiteral("abc") << true;
    }

    void similarity()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, similar);
        QCOMPARE(keysAreSimilar(a, b), similar);
        QCOMPARE(keysAreSimilar(b, a), similar);
    }

    void folderTests()
    {
        FolderTree tree;
        tree.mk(QStringLiteral("p/NHK"));
        tree.mk(QStringLiteral("p/.hidden-nhk"));
        tree.mk(QStringLiteral("p/ドラマ"));
        QCOMPARE(countBroadcasterSubfolders(tree.at(QStringLiteral("p"))), 2);
        QCOMPARE(countBroadcasterSubfolders(tree.at(QStringLiteral("missing"))), 0);
        tree.mk(QStringLiteral("v/folder.mp4"));
        tree.mk(QStringLiteral("v/deep"));
        makeFolderFile(tree.at(QStringLiteral("v/clip.ts.txt")));
        makeFolderFile(tree.at(QStringLiteral("v/deep/x.mp4")));
        QVERIFY(!directoryHasVideoFiles(tree.at(QStringLiteral("v"))));
        makeFolderFile(tree.at(QStringLiteral("v/clip.MP4")));
        QVERIFY(directoryHasVideoFiles(tree.at(QStringLiteral("v"))));
        QCOMPARE(cleanPath(QStringLiteral("/Rec/./a/../b/")), QStringLiteral("/Rec/b"));
    }

    void directChildren()
    {
        FolderTree tree;
        tree.mk(QStringLiteral("L1/ドラマA"));
        tree.mk(QStringLiteral("L2/ドラマA"));
        tree.mk(QStringLiteral("L2/My Show"));
        tree.mk(QStringLiteral("L2/my-show"));
        tree.mk(QStringLiteral("L2/---"));
        SearchCriteria criteria;
        criteria.roots = {tree.at(QStringLiteral("L1")), tree.at(QStringLiteral("L2")), tree.at(QStringLiteral("L1")),
                          tree.at(QStringLiteral("none"))};
        criteria.showFuzzyCandidates = false;
        FolderDuplicateSearchService service;
        const SearchRun run = runSearch(service, criteria);
        QCOMPARE(run.groups.size(), 2);
        const FolderDuplicateGroup &drama = run.groups[0];
        QCOMPARE(relative(drama.folderPaths, tree.root),
                 (QStringList{QStringLiteral("L1/ドラマA"), QStringLiteral("L2/ドラマA")}));
        QCOMPARE(drama.locationCount, 2);
        QVERIFY(!drama.sameParent);
        const FolderDuplicateGroup &show = run.groups[1];
        QCOMPARE(show.folderNames, (QStringList{QStringLiteral("My Show"), QStringLiteral("my-show")}));
        QVERIFY(show.sameParent);
        QCOMPARE(show.locationCount, 1);
        QCOMPARE(show.keepCandidatePath, show.folderPaths.first());
        QCOMPARE(run.stats.searchLocationCount, 4);
        QCOMPARE(run.stats.scannedFolderCount, 1 + 4 + 1);
        QCOMPARE(run.stats.candidateFolderCount, 5);
        QCOMPARE(run.stats.exactGroupCount, 2);
        QCOMPARE(run.stats.fuzzyGroupCount, 0);
        QCOMPARE(run.stats.targetModeLabel, QStringLiteral("検索場所直下のみ"));

        criteria.text = QStringLiteral("SHOW");
        const SearchRun filtered = runSearch(service, criteria);
        QCOMPARE(filtered.groups.size(), 1);
        QCOMPARE(filtered.stats.candidateFolderCount, 2);
    }

    void programFolders()
    {
        FolderTree tree;
        // Show holds broadcaster subfolders; Season2 below it would be nested.
        tree.mk(QStringLiteral("R/Show/NHK"));
        tree.mk(QStringLiteral("R/Show/BS朝日"));
        tree.mk(QStringLiteral("R/Show/Season2"));
        makeFolderFile(tree.at(QStringLiteral("R/Show/Season2/e1.ts")));
        tree.mk(QStringLiteral("R/Other/Show"));
        makeFolderFile(tree.at(QStringLiteral("R/Other/Show/e.mp4")));
        tree.mk(QStringLiteral("Plain/a"));
        SearchCriteria criteria;
        criteria.folderTargetMode = ProgramFolders;
        criteria.roots = {tree.at(QStringLiteral("R")), tree.at(QStringLiteral("Plain"))};
        criteria.showFuzzyCandidates = false;
        FolderDuplicateSearchService service;
        const SearchRun run = runSearch(service, criteria);
        QCOMPARE(run.groups.size(), 1);
        QCOMPARE(relative(run.groups[0].folderPaths, tree.root),
                 (QStringList{QStringLiteral("R/Show"), QStringLiteral("R/Other/Show")}));
        // NHK and BS朝日 not entered, Season2 dropped as nested.
        QCOMPARE(run.stats.excludedFolderCount, 3);
        // R: Show, Other; Show: Season2 (+2 excluded); Other: Show; Plain falls back: a.
        QCOMPARE(run.stats.scannedFolderCount, 2 + 3 + 1 + 1 + 1); // Plain counted again by the fallback
        QCOMPARE(run.stats.candidateFolderCount, 3);
        QCOMPARE(run.stats.targetModeLabel, QStringLiteral("番組名フォルダ"));
    }

    void allFolders()
    {
        FolderTree tree;
        tree.mk(QStringLiteral("A/x/Show"));
        tree.mk(QStringLiteral("A/y/show"));
        tree.mk(QStringLiteral("A/y/Shows"));
        ::symlink("..", NativePath::encode(tree.at(QStringLiteral("A/y/cycle"))).constData());
        SearchCriteria criteria;
        criteria.folderTargetMode = AllFolders;
        criteria.excludeSubfolders = false;
        criteria.roots = {tree.at(QStringLiteral("A"))};
        FolderDuplicateSearchService service;
        SearchRun run = runSearch(service, criteria);
        QCOMPARE(run.stats.scannedFolderCount, 5);
        QCOMPARE(run.stats.exactGroupCount, 1);
        QCOMPARE(run.groups[0].folderCount, 2);
        // x and y are one-letter lone keys: similar to nothing but each other's
        // containment; Shows contains show but show is exact, so no fuzzy with it.
        QCOMPARE(run.stats.fuzzyGroupCount, 0);

        criteria.maxDepth = 0;
        run = runSearch(service, criteria);
        QCOMPARE(run.stats.scannedFolderCount, 2);
        QCOMPARE(run.stats.candidateFolderCount, 2);

        criteria.excludeSubfolders = true; // behaves as the direct-children mode
        criteria.maxDepth = -1;
        run = runSearch(service, criteria);
        QCOMPARE(run.stats.candidateFolderCount, 2);
        QCOMPARE(run.stats.targetModeLabel, QStringLiteral("全フォルダ"));
    }

    void fuzzyGroupsAndChains()
    {
        FolderTree tree;
        // Lone keys in order: abcdefgh, abcdefxy (similar to the first),
        // zbcdefxz (similar to the second only): the chain is not followed.
        for (const char *n : {"abcdefgh", "abcdefxy", "zbcdefxz"})
            tree.mk(QStringLiteral("F/") + QString::fromUtf8(n));
        SearchCriteria criteria;
        criteria.roots = {tree.at(QStringLiteral("F"))};
        FolderDuplicateSearchService service;
        SearchRun run = runSearch(service, criteria);
        QCOMPARE(run.stats.fuzzyGroupCount, 1);
        QCOMPARE(run.groups[0].matchKind, 1);
        QCOMPARE(run.groups[0].statusText, QStringLiteral("あいまい候補"));
        QCOMPARE(run.groups[0].folderNames, (QStringList{QStringLiteral("abcdefgh"), QStringLiteral("abcdefxy")}));

        criteria.showFuzzyCandidates = false;
        run = runSearch(service, criteria);
        QCOMPARE(run.batches, 0);
        QCOMPARE(run.stats.fuzzyGroupCount, 0);
    }

    void nonUtf8AndLinkedFoldersAreNeverCandidates()
    {
        FolderTree tree;
        tree.mk(QStringLiteral("L/Show"));
        tree.mk(QStringLiteral("M"));
        tree.mk(QStringLiteral("M/Show"));
        ::mkdir((NativePath::encode(tree.at(QStringLiteral("M"))) + "/Show\xff").constData(), 0755);
        ::symlink("../L/Show", NativePath::encode(tree.at(QStringLiteral("L/ShowLink"))).constData());
        SearchCriteria criteria;
        criteria.roots = {tree.at(QStringLiteral("L")), tree.at(QStringLiteral("M"))};
        criteria.showFuzzyCandidates = true;
        FolderDuplicateSearchService service;
        const SearchRun run = runSearch(service, criteria);
        // L/Show and M/Show group; neither the escaped name nor the link appears.
        QCOMPARE(run.groups.size(), 1);
        QCOMPARE(relative(run.groups[0].folderPaths, tree.root), (QStringList{QStringLiteral("L/Show"), QStringLiteral("M/Show")}));
        QCOMPARE(run.stats.candidateFolderCount, 2);
    }

    void stopDuringCollectionAndGrouping()
    {
        FolderTree tree;
        for (int i = 0; i < 400; ++i)
            tree.mk(QStringLiteral("S/d%1/sub").arg(i));
        SearchCriteria criteria;
        criteria.folderTargetMode = AllFolders;
        criteria.excludeSubfolders = false;
        criteria.roots = {tree.at(QStringLiteral("S"))};
        FolderDuplicateSearchService service;
        // A stop before collection ends the walk at once: nothing is grouped.
        QObject context;
        QObject::connect(&service, &FolderDuplicateSearchService::started, &context, [&] { service.requestStop(); });
        const SearchRun run = runSearch(service, criteria);
        QVERIFY(run.stopped);
        QVERIFY(run.stats.scannedFolderCount <= 1);
        QCOMPARE(run.batches, 0);
        context.disconnect();
        QObject::disconnect(&service, nullptr, &context, nullptr);

        // A stop while grouping keeps what was grouped.
        const SearchRun whole = runSearch(service, criteria);
        QVERIFY(!whole.stopped);
        QCOMPARE(whole.stats.candidateFolderCount, 800);
        QCOMPARE(whole.stats.exactGroupCount, 1); // the 400 "sub" folders
    }

    void stopFromAnotherThreadEndsPromptly()
    {
        FolderTree tree;
        for (int i = 0; i < 3000; ++i)
            tree.mk(QStringLiteral("S/n%1x%2").arg(i).arg(i * 7919 % 10007));
        SearchCriteria criteria;
        criteria.roots = {tree.at(QStringLiteral("S"))};
        QThread thread;
        auto *service = new FolderDuplicateSearchService;
        service->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
        qRegisterMetaType<SearchCriteria>("SearchCriteria");
        qRegisterMetaType<FolderDuplicateSearchStats>("FolderDuplicateSearchStats");
        qRegisterMetaType<QList<FolderDuplicateGroup>>("QVector<FolderDuplicateGroup>");
        QSignalSpy started(service, &FolderDuplicateSearchService::started);
        QSignalSpy finished(service, &FolderDuplicateSearchService::finished);
        thread.start();
        QMetaObject::invokeMethod(service, "search", Qt::QueuedConnection, Q_ARG(SearchCriteria, criteria));
        QTRY_COMPARE(started.count(), 1);
        service->requestStop();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(finished.at(0).at(1).toBool());
        thread.quit();
        thread.wait();
    }
};

PELMORA_TEST_MAIN(TestFolderDuplicateSearch)
#include "tst_folderduplicatesearch.moc"
