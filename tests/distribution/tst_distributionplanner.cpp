#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SortRuleSetAdapter.h"
#include "platform/PathKey.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "distribution/TransferPlanningContext.h"

#include <QDirIterator>

using namespace DistributionTest;

namespace {

bool makeFile(const QString &path, qint64 size = 1)
{
    QDir().mkpath(QFileInfo(path).path());
    return PelmoraTest::writeFile(path, QByteArray(int(size), 'x'));
}

// Every path below a folder, relative, sorted: what exists on disk.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

QList<SortRuleSet> tvRules()
{
    return {ruleSet(QStringLiteral("TV"),
                    {keywordPattern(QStringLiteral("drama"), QStringLiteral("ドラマ")),
                     fixedSubfolderPattern(QStringLiteral("news"), {QStringLiteral("Tokyo"), QStringLiteral("Osaka")})})};
}

TransferTask task(const QString &source, const QString &destination, qint64 size, bool network = false)
{
    TransferTask t;
    t.sourcePath = source;
    t.destinationPath = destination;
    t.size = size;
    t.networkDestination = network;
    return t;
}

QStringList sources(const QList<TransferTask> &tasks)
{
    QStringList list;
    for (const TransferTask &t : tasks)
        list.append(t.sourcePath);
    return list;
}

} // namespace

class TestDistributionPlanner : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void failures_data();
    void failures();
    void planOverRealTree();
    void sameFileTwiceAndUnmatchedFolderName();
    void skipUnmatchedCreatesNothing();
    void folderCreationFailureKeepsEarlierFolders();
    void cancelWhileDeciding();
    void unmatchedChoices_data();
    void unmatchedChoices();
    void hostileNamesStayInsideRoot();
    void snapshotDictionariesInPlan();

    void ordering_data();
    void ordering();

    void planFromEntries();
    void planFromEntriesHostileNames();
    void planFromEntriesMessages();

    void progressThrottle();

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_src;
    int m_run = 0;
};

void TestDistributionPlanner::init()
{
    QVERIFY(m_dir.isValid());
    const QString base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/')
                         + QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_')
                         + QString::number(++m_run);
    m_root = base + QStringLiteral("/dst");
    m_src = base + QStringLiteral("/src");
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(QDir().mkpath(m_src));
    SubfolderDictionaryStore::instance().replaceAll({});
}

void TestDistributionPlanner::failures_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stage");
    QTest::newRow("cancelled before validation") << "cancel" << "転送準備をキャンセルしました。" << "スキャン中";
    QTest::newRow("no rule sets") << "nosets" << "振り分け条件セットがありません。" << "スキャン中";
    QTest::newRow("no keyword rule") << "nokeyword" << "振り分けキーワードルールがありません。" << "スキャン中";
    QTest::newRow("empty root") << "emptyroot" << "振り分け先フォルダが存在しません。" << "スキャン中";
    QTest::newRow("root missing") << "missingroot" << "振り分け先フォルダが存在しません。" << "スキャン中";
    QTest::newRow("root is a file") << "fileroot" << "振り分け先フォルダが存在しません。" << "スキャン中";
    QTest::newRow("missing sources") << "missingsource" << "存在しないパス: %1" << "スキャン中";
    QTest::newRow("no files") << "nofiles" << "対象ファイルがありません。" << "スキャン中";
}

void TestDistributionPlanner::failures()
{
    QFETCH(QString, row);
    QFETCH(QString, message);
    QVERIFY(makeFile(m_src + QStringLiteral("/drama.ts")));

    std::atomic_bool cancel(false);
    TransferPlanningContext context;
    context.cancelFlag = &cancel;

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = tvRules();
    input.context = &context;

    if (row == QLatin1String("cancel")) {
        cancel = true;
    } else if (row == QLatin1String("nosets")) {
        input.ruleSets.clear();
    } else if (row == QLatin1String("nokeyword")) {
        input.ruleSets = {ruleSet(QStringLiteral("E"), {extensionPattern({QStringLiteral("ts")})})};
    } else if (row == QLatin1String("emptyroot")) {
        input.destinationRoot = QStringLiteral("  ");
    } else if (row == QLatin1String("missingroot")) {
        input.destinationRoot = m_root + QStringLiteral("/absent");
    } else if (row == QLatin1String("fileroot")) {
        input.destinationRoot = m_src + QStringLiteral("/drama.ts");
    } else if (row == QLatin1String("missingsource")) {
        input.sources = {m_src + QStringLiteral("/gone1.ts"), m_src, m_src + QStringLiteral("/gone2.ts")};
        message = message.arg(m_src + QStringLiteral("/gone2.ts"));
    } else if (row == QLatin1String("nofiles")) {
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/empty")));
        input.sources = {m_src + QStringLiteral("/empty")};
    }

    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, message);
    QTEST(result.stage, "stage");
    QVERIFY(result.tasks.isEmpty());
    QVERIFY(result.targetFolders.isEmpty());
    QVERIFY(treeOf(m_root).isEmpty());
}

void TestDistributionPlanner::planOverRealTree()
{
    QVERIFY(makeFile(m_src + QStringLiteral("/drama 01.ts"), 10));
    QVERIFY(makeFile(m_src + QStringLiteral("/news Tokyo.ts"), 30));
    QVERIFY(makeFile(m_src + QStringLiteral("/news Nagoya.ts"), 20));
    QVERIFY(makeFile(m_src + QStringLiteral("/sub/drama 02.ts"), 40));
    QVERIFY(makeFile(m_src + QStringLiteral("/other.txt"), 5));
    QVERIFY(makeFile(m_src + QStringLiteral("/.hidden drama.ts")));
    QVERIFY(makeFile(m_src + QStringLiteral("/.hiddendir/drama 03.ts")));
    QVERIFY(QFile::link(m_src + QStringLiteral("/nowhere.ts"), m_src + QStringLiteral("/broken drama.ts")));
    QVERIFY(makeFile(m_src + QStringLiteral("/../elsewhere/drama linked.ts"), 7));
    QVERIFY(QFile::link(m_src + QStringLiteral("/../elsewhere/drama linked.ts"), m_src + QStringLiteral("/drama link.ts")));
    QVERIFY(QFile::link(m_src + QStringLiteral("/../elsewhere"), m_src + QStringLiteral("/folder link")));

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.operation = TransferOperation::Move;
    input.ruleSets = tvRules();
    const DistributionPlanResult result = SortDistributionEngine::plan(input);

    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.stage, QStringLiteral("予約作成完了"));
    QCOMPARE(result.message, QStringLiteral("予約 6 件を生成しました。"));

    // Grouped by destination folder (ascending), larger first within a folder.
    const QString dst = m_root;
    QStringList destinations;
    QStringList rules;
    for (const TransferTask &t : result.tasks) {
        destinations.append(QDir(dst).relativeFilePath(t.destinationPath));
        rules.append(t.ruleName);
        QCOMPARE(t.operationType, QStringLiteral("Move"));
        QCOMPARE(t.status, QStringLiteral("Pending"));
        QCOMPARE(t.conflictPolicy, 0);
        QVERIFY(!t.networkDestination);
        QCOMPARE(t.size, QFileInfo(t.sourcePath).size());
        QCOMPARE(t.modifiedTime, QFileInfo(t.sourcePath).lastModified());
    }
    QCOMPARE(destinations, (QStringList{QStringLiteral("news/Tokyo/news Tokyo.ts"),
                                        QStringLiteral("news/該当なし/news Nagoya.ts"),
                                        QStringLiteral("ドラマ/drama 02.ts"), QStringLiteral("ドラマ/drama 01.ts"),
                                        QStringLiteral("ドラマ/drama link.ts"),
                                        QStringLiteral("該当なし_全体/other.txt")}));
    QCOMPARE(rules, (QStringList{QStringLiteral("TV"), QStringLiteral("TV"), QStringLiteral("TV"), QStringLiteral("TV"),
                                 QStringLiteral("TV"), QStringLiteral("(未一致)")}));
    QCOMPARE(result.targetFolders,
             (QStringList{dst + QStringLiteral("/news/Tokyo"), dst + QStringLiteral("/news/該当なし"),
                          dst + QStringLiteral("/ドラマ"), dst + QStringLiteral("/該当なし_全体")}));
    QCOMPARE(treeOf(m_root), (QStringList{QStringLiteral("news"), QStringLiteral("news/Tokyo"),
                                          QStringLiteral("news/該当なし"), QStringLiteral("ドラマ"),
                                          QStringLiteral("該当なし_全体")}));
    // Planning never touches the sources.
    QVERIFY(QFileInfo::exists(m_src + QStringLiteral("/drama 01.ts")));
}

void TestDistributionPlanner::sameFileTwiceAndUnmatchedFolderName()
{
    QVERIFY(makeFile(m_src + QStringLiteral("/drama.ts")));
    QVERIFY(makeFile(m_src + QStringLiteral("/misc.ts")));
    DistributionPlanInput input;
    input.sources = {m_src + QStringLiteral("/drama.ts"), m_src};
    input.destinationRoot = m_root;
    input.ruleSets = tvRules();
    input.noMatchFolderName = QStringLiteral("  a:b ");
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY(result.ok);
    QCOMPARE(result.tasks.size(), 3);
    QCOMPARE(sources(result.tasks).count(m_src + QStringLiteral("/drama.ts")), 2);
    QVERIFY(result.targetFolders.contains(m_root + QStringLiteral("/a_b")));
    QVERIFY(QFileInfo(m_root + QStringLiteral("/a_b")).isDir());
}

void TestDistributionPlanner::skipUnmatchedCreatesNothing()
{
    QVERIFY(makeFile(m_src + QStringLiteral("/misc.ts")));
    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = tvRules();
    input.options.skipUnmatched = true;
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("条件に一致するファイルがありません。"));
    QCOMPARE(result.stage, QStringLiteral("予約作成完了"));
    QVERIFY(result.targetFolders.isEmpty());
    QVERIFY(treeOf(m_root).isEmpty());
}

void TestDistributionPlanner::folderCreationFailureKeepsEarlierFolders()
{
    QList<SortRuleSetCondition> patterns;
    for (const QString &name : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("a4"),
                                QStringLiteral("a5")}) {
        patterns.append(keywordPattern(name));
        QVERIFY(makeFile(m_src + QLatin1Char('/') + name + QStringLiteral(".ts")));
    }
    QVERIFY(makeFile(m_root + QStringLiteral("/a3")));  // a file where the third folder belongs

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = {ruleSet(QStringLiteral("A"), patterns)};
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("転送先フォルダを作成できません: %1").arg(m_root + QStringLiteral("/a3")));
    QCOMPARE(result.stage, QStringLiteral("最適化中"));
    QVERIFY(result.tasks.isEmpty());
    QVERIFY(result.targetFolders.isEmpty());
    QCOMPARE(treeOf(m_root), (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}));
}

void TestDistributionPlanner::cancelWhileDeciding()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(makeFile(m_src + QStringLiteral("/drama%1.ts").arg(i)));
    std::atomic_bool cancel(false);
    TransferPlanningContext context;
    context.cancelFlag = &cancel;
    int reports = 0;
    context.progressCallback = [&](const TransferPlanningProgress &progress) {
        ++reports;
        QCOMPARE(progress.stage, QStringLiteral("ルール判定中"));
        QCOMPARE(progress.total, 3);
        cancel = true;  // the next file sees it
    };
    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = tvRules();
    input.context = &context;
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY(!result.ok);
    QCOMPARE(reports, 1);
    QCOMPARE(result.message, QStringLiteral("転送準備をキャンセルしました。"));
    QCOMPARE(result.stage, QStringLiteral("ルール判定中"));
    QVERIFY(result.tasks.isEmpty());
    QVERIFY(treeOf(m_root).isEmpty());
}

void TestDistributionPlanner::unmatchedChoices_data()
{
    QTest::addColumn<bool>("useGlobal");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("destinations");
    const int send = int(UnmatchedFileAction::SendToDefaultFolder);
    const int exclude = int(UnmatchedFileAction::Exclude);
    QTest::newRow("leave where it is") << false << send << "" << true << QStringList{QStringLiteral("ドラマ/drama.ts")};
    QTest::newRow("directly into the destination")
        << true << send << " " << true << QStringList{QStringLiteral("ドラマ/drama.ts"), QStringLiteral("misc.ts")};
    QTest::newRow("into a named folder")
        << true << send << "その他" << true
        << QStringList{QStringLiteral("ドラマ/drama.ts"), QStringLiteral("その他/misc.ts")};
    QTest::newRow("stop with an error") << true << exclude << "" << false << QStringList();
}

void TestDistributionPlanner::unmatchedChoices()
{
    QFETCH(bool, useGlobal);
    QFETCH(int, action);
    QFETCH(QString, folder);
    QFETCH(QStringList, destinations);
    QVERIFY(makeFile(m_src + QStringLiteral("/drama.ts"), 10));
    QVERIFY(makeFile(m_src + QStringLiteral("/misc.ts"), 5));

    QList<SortRuleSet> sets = tvRules();
    sets.first().useGlobalUnmatchedFolder = useGlobal;
    sets.first().unmatchedAction = UnmatchedFileAction(action);
    sets.first().defaultUnmatchedSubfolder = folder;

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = sets;
    input.noMatchFolderName = SortRuleSetAdapter::globalNoMatchFolderFromSets(sets);
    input.options.unmatchedFromRuleSets = true;
    input.options.unmatchedFolderName = folder;
    input.options.unmatchedAction = UnmatchedFileAction(action);
    input.options.skipUnmatched = useGlobal && action == int(UnmatchedFileAction::Exclude);
    const DistributionPlanResult result = SortDistributionEngine::plan(input);

    QTEST(result.ok, "ok");
    QStringList actual;
    for (const TransferTask &t : result.tasks)
        actual.append(QDir(m_root).relativeFilePath(t.destinationPath));
    actual.sort();
    QStringList sortedDestinations = destinations;
    sortedDestinations.sort();
    QCOMPARE(actual, sortedDestinations);
    if (!result.ok) {
        QCOMPARE(result.message,
                 QStringLiteral("振り分け条件に一致しないファイルがあります: %1").arg(m_src + QStringLiteral("/misc.ts")));
        QVERIFY(!result.message.contains(QStringLiteral("生成しました")));
        QVERIFY(treeOf(m_root).isEmpty());
    }

    // The same choice on the listed-entries route.
    const QList<SortInputEntry> entries{SortInputEntry{QStringLiteral("drama.ts"), QStringLiteral("drama.ts"), {}, 10, {}, {}},
                                        SortInputEntry{QStringLiteral("misc.ts"), QStringLiteral("misc.ts"), {}, 5, {}, {}}};
    const DistributionRelativePlan relative =
        SortDistributionEngine::planFromEntries(entries, sets, nullptr, nullptr, input.options);
    QTEST(relative.ok, "ok");
    QStringList relativeDestinations;
    for (const DistributionRelativeTask &t : relative.tasks)
        relativeDestinations.append(t.relativeDestination);
    QCOMPARE(relativeDestinations, destinations);
}

void TestDistributionPlanner::hostileNamesStayInsideRoot()
{
    const QString parent = QFileInfo(m_root).path();
    SubfolderDictionaryStore::instance().replaceAll(
        {dictionary(QStringLiteral("d"), {{QStringLiteral(".."), {QStringLiteral("up")}}})});

    QList<SortRuleSetCondition> patterns{keywordPattern(QStringLiteral("one"), QStringLiteral("..")),
                                         keywordPattern(QStringLiteral("two"), QStringLiteral("a/../..")),
                                         keywordPattern(QStringLiteral("three"), QStringLiteral("/tmp/abs")),
                                         keywordPattern(QStringLiteral("four"), QStringLiteral(".")),
                                         dictionaryPattern(QStringLiteral("five"), QStringLiteral("d")),
                                         fixedSubfolderPattern(QStringLiteral("six"), {QStringLiteral("..")})};
    patterns[5].parentUnmatchedSubfolder = QStringLiteral("..");
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                QStringLiteral("four"), QStringLiteral("five up"), QStringLiteral("six")})
        QVERIFY(makeFile(m_src + QLatin1Char('/') + name + QStringLiteral(".ts")));
    const QStringList before = treeOf(parent);

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = {ruleSet(QStringLiteral("H"), patterns)};
    input.noMatchFolderName = QStringLiteral("..");
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.tasks.size(), 6);
    for (const TransferTask &t : result.tasks) {
        QVERIFY2(PathKey::isInside(t.destinationPath, m_root), qPrintable(t.destinationPath));
        QCOMPARE(QDir::cleanPath(t.destinationPath), t.destinationPath);
    }
    for (const QString &folder : result.targetFolders)
        QVERIFY2(PathKey::isInside(folder, m_root), qPrintable(folder));
    QStringList after = treeOf(parent);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const QString &p) { return p.startsWith(QLatin1String("dst/")); }),
                after.end());
    QCOMPARE(after, before);
}

void TestDistributionPlanner::snapshotDictionariesInPlan()
{
    QVERIFY(makeFile(m_src + QStringLiteral("/news tokyo.ts")));
    SortRuleSetCondition pattern = dictionaryPattern(QStringLiteral("news"), QStringLiteral("snap"));
    pattern.extensionTabEnabled = true;
    pattern.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QString()}};
    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = {ruleSet(QStringLiteral("News"), {pattern})};
    input.dictionaries = {dictionary(QStringLiteral("snap"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}}})};
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.tasks.first().destinationPath, m_root + QStringLiteral("/news/Tokyo/news tokyo.ts"));
    QCOMPARE(result.tasks.first().ruleName, QStringLiteral("News"));
}

void TestDistributionPlanner::ordering_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("localFirst");
    QTest::addColumn<bool>("larger");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("larger first only") << false << false << true << QStringLiteral("a b n1 n2 c d").split(QLatin1Char(' '));
    QTest::newRow("all off keeps order") << false << false << false << QStringLiteral("c b a n2 n1 d").split(QLatin1Char(' '));
    QTest::newRow("group by folder") << true << false << true << QStringLiteral("a b n1 n2 c d").split(QLatin1Char(' '));
    QTest::newRow("group, sources only") << true << false << false << QStringLiteral("a b n1 n2 c d").split(QLatin1Char(' '));
    QTest::newRow("local before network") << false << true << true << QStringLiteral("a b c d n1 n2").split(QLatin1Char(' '));
}

void TestDistributionPlanner::ordering()
{
    QFETCH(bool, group);
    QFETCH(bool, localFirst);
    QFETCH(bool, larger);
    QList<TransferTask> tasks{task(QStringLiteral("c"), QStringLiteral("/r/y/c"), 5),
                              task(QStringLiteral("b"), QStringLiteral("/r/x/b"), 10),
                              task(QStringLiteral("a"), QStringLiteral("/r/x/a"), 10),
                              task(QStringLiteral("n2"), QStringLiteral("/r/x/n2"), 7, true),
                              task(QStringLiteral("n1"), QStringLiteral("/r/x/n1"), 7, true),
                              task(QStringLiteral("d"), QStringLiteral("/r/z/d"), 1)};
    SortOptions options;
    options.groupByDestinationFolder = group;
    options.localBeforeNetwork = localFirst;
    options.largerFirst = larger;
    SortDistributionEngine::optimizeTaskOrder(tasks, options);
    QTEST(sources(tasks), "expected");
}

void TestDistributionPlanner::planFromEntries()
{
    const QList<SortInputEntry> entries{
        SortInputEntry{QString(), QStringLiteral("dir/sub/drama 1.ts"), QString(), 10, {}, {}},
        SortInputEntry{QStringLiteral("news Osaka.ts"), QStringLiteral("news Osaka.ts"), QString(), 5, {}, {}},
        SortInputEntry{QStringLiteral("misc.ts"), QStringLiteral("x/misc.ts"), QStringLiteral("/nonexistent/misc.ts"), 1,
                       {}, {}}};
    QList<SortRuleSet> sets = tvRules();
    sets.first().defaultUnmatchedSubfolder = QStringLiteral("rest:x");
    int reports = 0;
    TransferPlanningContext context;
    context.minIntervalMs = 0;
    context.progressCallback = [&](const TransferPlanningProgress &p) {
        QCOMPARE(p.currentPath, entries.at(p.current).path);
        ++reports;
    };
    const QStringList before = treeOf(QFileInfo(m_root).path());
    const DistributionRelativePlan plan = SortDistributionEngine::planFromEntries(entries, sets, &context, nullptr);
    QVERIFY(plan.ok);
    QCOMPARE(plan.message, QStringLiteral("振り分け計画 3 件を生成しました。"));
    QCOMPARE(reports, 3);
    QCOMPARE(plan.tasks.size(), 3);
    QCOMPARE(plan.tasks.at(0).name, QStringLiteral("drama 1.ts"));
    QCOMPARE(plan.tasks.at(0).relativeDestination, QStringLiteral("ドラマ/drama 1.ts"));
    QCOMPARE(plan.tasks.at(0).setName, QStringLiteral("TV"));
    QCOMPARE(plan.tasks.at(1).relativeDestination, QStringLiteral("news/Osaka/news Osaka.ts"));
    QCOMPARE(plan.tasks.at(2).relativeDestination, QStringLiteral("rest_x/misc.ts"));
    QCOMPARE(plan.tasks.at(2).setName, QStringLiteral("(未一致)"));
    QCOMPARE(plan.tasks.at(2).localPath, QStringLiteral("/nonexistent/misc.ts"));
    QCOMPARE(treeOf(QFileInfo(m_root).path()), before);
}

void TestDistributionPlanner::planFromEntriesHostileNames()
{
    const QList<SortInputEntry> entries{
        SortInputEntry{QStringLiteral("../../drama.ts"), QStringLiteral("p1"), QString(), 1, {}, {}},
        SortInputEntry{QString(), QStringLiteral("a/../.."), QString(), 1, {}, {}},
        SortInputEntry{QStringLiteral("/etc/passwd"), QStringLiteral("p3"), QString(), 1, {}, {}},
        SortInputEntry{QStringLiteral(".."), QStringLiteral("p4"), QString(), 1, {}, {}}};
    QList<SortRuleSet> sets{ruleSet(QStringLiteral("H"), {keywordPattern(QStringLiteral("drama"), QStringLiteral("../x"))})};
    sets.first().defaultUnmatchedSubfolder = QStringLiteral("..");
    const DistributionRelativePlan plan = SortDistributionEngine::planFromEntries(entries, sets, nullptr, nullptr);
    QVERIFY(plan.ok);
    QStringList destinations;
    for (const DistributionRelativeTask &t : plan.tasks) {
        destinations.append(t.relativeDestination);
        QVERIFY(!t.relativeDestination.startsWith(QLatin1Char('/')));
        for (const QString &part : t.relativeDestination.split(QLatin1Char('/')))
            QVERIFY2(part != QLatin1String("..") && part != QLatin1String(".") && !part.isEmpty(),
                     qPrintable(t.relativeDestination));
    }
    QCOMPARE(destinations, (QStringList{QStringLiteral(".._x/drama.ts"), QStringLiteral("__/__"),
                                        QStringLiteral("__/passwd"), QStringLiteral("__/__")}));
}

void TestDistributionPlanner::planFromEntriesMessages()
{
    const QList<SortInputEntry> entries{SortInputEntry{QStringLiteral("a.ts"), QStringLiteral("a.ts"), {}, 1, {}, {}}};
    QCOMPARE(SortDistributionEngine::planFromEntries(entries, {}, nullptr, nullptr).message,
             QStringLiteral("振り分け条件セットがありません。"));
    QCOMPARE(SortDistributionEngine::planFromEntries(
                 entries, {ruleSet(QStringLiteral("E"), {extensionPattern({QStringLiteral("ts")})})}, nullptr, nullptr)
                 .message,
             QStringLiteral("振り分けキーワードルールがありません。"));
    QCOMPARE(SortDistributionEngine::planFromEntries({}, tvRules(), nullptr, nullptr).message,
             QStringLiteral("対象ファイルがありません。"));
    std::atomic_bool cancel(true);
    TransferPlanningContext context;
    context.cancelFlag = &cancel;
    const DistributionRelativePlan cancelled = SortDistributionEngine::planFromEntries(entries, tvRules(), &context, nullptr);
    QVERIFY(!cancelled.ok);
    QVERIFY(cancelled.tasks.isEmpty());
    QCOMPARE(cancelled.message, QStringLiteral("転送準備をキャンセルしました。"));

    // An empty (non-null) snapshot finds no dictionary: the rule claims
    // nothing and the entry goes to the unmatched folder.
    const QList<SubfolderDictionarySet> empty;
    const QList<SortRuleSet> sets{ruleSet(QStringLiteral("D"), {dictionaryPattern(QStringLiteral("a"), QStringLiteral("d"))})};
    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary missing: file=a.ts dictionaryId=d");
    const DistributionRelativePlan plan = SortDistributionEngine::planFromEntries(entries, sets, nullptr, &empty);
    QCOMPARE(plan.tasks.first().relativeDestination, QStringLiteral("該当なし_全体/a.ts"));
}

void TestDistributionPlanner::progressThrottle()
{
    TransferPlanningContext context;
    QList<int> seen;
    QVERIFY(!context.report(TransferPlanningProgress()));  // no callback: nothing
    context.progressCallback = [&](const TransferPlanningProgress &p) { seen.append(p.current); };
    context.minIntervalMs = 60 * 60 * 1000;
    TransferPlanningProgress progress;
    progress.total = 10;
    for (int i = 0; i < 10; ++i) {
        progress.current = i;
        context.report(progress);
    }
    progress.current = 10;  // a final report always passes
    context.report(progress);
    QCOMPARE(seen, (QList<int>{0, 10}));
    QVERIFY(context.lastReportMs > 0);

    // Through the planner: the first file is always reported, then the throttle holds.
    for (int i = 0; i < 5; ++i)
        QVERIFY(makeFile(m_src + QStringLiteral("/drama%1.ts").arg(i)));
    seen.clear();
    context.lastReportMs = 0;
    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = tvRules();
    input.context = &context;
    QVERIFY(SortDistributionEngine::plan(input).ok);
    QCOMPARE(seen, QList<int>{0});
}

PELMORA_TEST_MAIN(TestDistributionPlanner)
#include "tst_distributionplanner.moc"
