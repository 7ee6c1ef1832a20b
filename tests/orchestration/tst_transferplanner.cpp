#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "distribution/TransferPlanningContext.h"
#include "orchestration/TransferPlanner.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleRepository.h"

#include <atomic>
#include <cstdio>

using namespace DistributionTest;

namespace {

bool makePlannerFile(const QString &path, qint64 size = 1)
{
    QDir().mkpath(QFileInfo(path).path());
    return PelmoraTest::writeFile(path, QByteArray(int(size), 'x'));
}

TransferReservationItem plannerItem(const QStringList &sources, const QString &destination,
                                  TransferConflictPolicy policy = TransferConflictPolicy::Skip)
{
    TransferReservationItem item;
    item.sourcePaths = sources;
    item.destinationDir = destination;
    item.conflictPolicy = policy;
    return item;
}

TransferReservationItem sortItem(const QStringList &sources, const QString &destination, const QStringList &ruleIds)
{
    TransferReservationItem item = plannerItem(sources, destination);
    item.kind = ReservationKind::SortDistribution;
    item.applySortRules = true;
    item.selectedRuleSetIds = ruleIds;
    return item;
}

TransferReservationItem lanItem()
{
    TransferReservationItem item;
    item.sourcePaths = {QStringLiteral("/nowhere/a.ts")};
    item.destinationDir = QStringLiteral("/nowhere");
    item.destinationEndpointId = QStringLiteral("lan:device-1:share-1:/v");
    return item;
}

QStringList destinationsOf(const QList<TransferTask> &tasks, const QString &root)
{
    QStringList list;
    for (const TransferTask &t : tasks)
        list.append(QDir(root).relativeFilePath(t.destinationPath));
    return list;
}

void setConflictSetting(const QString &value)
{
    AppSettingsStore::setValue(QStringLiteral("operation/nameConflictPolicy"), value);
}

} // namespace

class TestTransferPlanner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void plainTasksOverRealFiles();
    void plainTasksConflictPolicy_data();
    void plainTasksConflictPolicy();
    void plainTasksCancelAndReports();
    void plainTasksNamesThatAreNotUtf8();

    void resultTable_data();
    void resultTable();
    void reservationTasksKeepItemPolicy();
    void liveRulesFromRepository();
    void frozenRulesOutliveRepository();
    void savedFilesForFolderWatchJobs();
    void targetFoldersDistinctAndSorted();
    void cancelWhileEngineScans();
    void cancelWhenSecondItemBegins();
    void reportsCountItems();
    void resolvedRulesAreValues();

    void destinationInsideSource_data();
    void destinationInsideSource();

private:
    QTemporaryDir m_dir;
    QString m_base;
    int m_run = 0;
};

void TestTransferPlanner::init()
{
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + QString::number(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/src")));
    setConflictSetting(QStringLiteral("ask-overwrite"));
    QFile::remove(SortRuleRepository::defaultStoragePath());
}

void TestTransferPlanner::cleanup()
{
    AppSettingsStore::remove(QStringLiteral("operation/nameConflictPolicy"));
}

void TestTransferPlanner::plainTasksOverRealFiles()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/a.ts"), 10));
    QVERIFY(makePlannerFile(src + QStringLiteral("/folder/inner.ts"), 20));
    const QStringList sources{src + QStringLiteral("/a.ts"), src + QStringLiteral("/missing.ts"),
                              src + QStringLiteral("/folder")};

    const QList<TransferTask> tasks = TransferPlanner::buildPlainTasks(sources, dst, TransferOperation::Move);
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks.at(0).sourcePath, sources.at(0));
    QCOMPARE(tasks.at(0).destinationPath, dst + QStringLiteral("/a.ts"));
    QCOMPARE(tasks.at(0).operationType, QStringLiteral("Move"));
    QCOMPARE(tasks.at(0).size, 10);
    QCOMPARE(tasks.at(0).modifiedTime, QFileInfo(sources.at(0)).lastModified());
    QCOMPARE(tasks.at(0).status, QStringLiteral("Pending"));
    QVERIFY(tasks.at(0).ruleName.isEmpty());
    QVERIFY(!tasks.at(0).networkDestination);
    QCOMPARE(tasks.at(1).destinationPath, dst + QStringLiteral("/folder"));
    QCOMPARE(tasks.at(1).size, 0); // a folder is not measured here

    QVERIFY(TransferPlanner::buildPlainTasks({src + QStringLiteral("/gone.ts")}, dst, TransferOperation::Copy).isEmpty());
    const QList<TransferTask> copies = TransferPlanner::buildPlainTasks({sources.at(0)}, dst, TransferOperation::Copy);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().operationType, QStringLiteral("Copy"));
}

void TestTransferPlanner::plainTasksConflictPolicy_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("policy");
    QTest::newRow("skip") << "skip" << int(TransferConflictPolicy::Skip);
    QTest::newRow("auto-rename") << "auto-rename" << int(TransferConflictPolicy::AutoRename);
    QTest::newRow("ask-overwrite") << "ask-overwrite" << int(TransferConflictPolicy::Overwrite);
    QTest::newRow("anything else") << "whatever" << int(TransferConflictPolicy::Overwrite);
}

void TestTransferPlanner::plainTasksConflictPolicy()
{
    QFETCH(QString, setting);
    QFETCH(int, policy);
    setConflictSetting(setting);
    const QString file = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makePlannerFile(file));
    const QList<TransferTask> tasks =
        TransferPlanner::buildPlainTasks({file}, m_base + QStringLiteral("/dst"), TransferOperation::Copy);
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first().conflictPolicy, policy);
}

void TestTransferPlanner::plainTasksCancelAndReports()
{
    const QString src = m_base + QStringLiteral("/src");
    QStringList sources;
    for (int i = 0; i < 3; ++i) {
        sources.append(src + QStringLiteral("/f%1.ts").arg(i));
        QVERIFY(makePlannerFile(sources.last()));
    }
    std::atomic<bool> cancel{false};
    QList<TransferPlanningProgress> reports;
    TransferPlanningContext context;
    context.cancelFlag = &cancel;
    context.minIntervalMs = 0;
    context.progressCallback = [&](const TransferPlanningProgress &p) { reports.append(p); };
    QCOMPARE(TransferPlanner::buildPlainTasks(sources, m_base + QStringLiteral("/dst"), TransferOperation::Copy, &context)
                 .size(),
             3);
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports.first().current, 0);
    QCOMPARE(reports.first().total, 3);
    QCOMPARE(reports.first().currentPath, sources.first());
    QCOMPARE(reports.first().stage, QStringLiteral("転送対象を確認中"));

    // A cancel seen before the last source drops what was made so far.
    reports.clear();
    context.lastReportMs = 0;
    context.progressCallback = [&](const TransferPlanningProgress &p) {
        reports.append(p);
        if (p.current == 1)
            cancel.store(true);
    };
    QVERIFY(TransferPlanner::buildPlainTasks(sources, m_base + QStringLiteral("/dst"), TransferOperation::Copy, &context)
                .isEmpty());
    QCOMPARE(reports.size(), 2);
}

void TestTransferPlanner::plainTasksNamesThatAreNotUtf8()
{
    const QString folder = m_base + QStringLiteral("/src");
    const QByteArray rawName = QByteArray("rec-\xff\xfe.ts");
    const QByteArray rawPath = NativePath::encode(folder) + '/' + rawName;
    FILE *f = std::fopen(rawPath.constData(), "wb");
    QVERIFY(f);
    std::fputs("12345", f);
    std::fclose(f);
    const QString source = NativePath::decode(rawPath);
    const QList<TransferTask> tasks =
        TransferPlanner::buildPlainTasks({source}, m_base + QStringLiteral("/dst"), TransferOperation::Copy);
    // Qt's own clean-up of the temporary folder cannot remove such a name.
    std::remove(rawPath.constData());
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first().size, 5);
    QCOMPARE(NativePath::encode(tasks.first().destinationPath),
             NativePath::encode(m_base + QStringLiteral("/dst")) + '/' + rawName);
}

void TestTransferPlanner::resultTable_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("taskCount");
    QTest::addColumn<QString>("stage");
    const QString scanning = QStringLiteral("スキャン中");
    const QString done = QStringLiteral("予約作成完了");
    QTest::newRow("cancel before the first item") << "cancelFirst" << false << true << "転送準備をキャンセルしました。" << 0 << scanning;
    QTest::newRow("empty item list") << "empty" << false << false << "実行する予約がありません。" << 0 << scanning;
    QTest::newRow("destination of item 3 missing") << "missingDestination" << false << false
                                                    << "予約 3: 転送先フォルダが見つかりません。" << 0 << scanning;
    QTest::newRow("distribution item without a rule set") << "noRuleSet" << false << false
                                                          << "予約 2: 振り分け条件セットを1つ以上選択してください。" << 0 << scanning;
    QTest::newRow("no set with a keyword rule") << "noKeyword" << false << false
                                                << "予約 1: 振り分けキーワードルールがありません。" << 0 << scanning;
    QTest::newRow("engine fails") << "engineFails" << false << false << "対象ファイルがありません。" << 0 << scanning;
    QTest::newRow("every item passed over") << "allPassedOver" << false << false << "転送対象のファイルがありません。" << 0 << done;
    QTest::newRow("tasks planned") << "tasks" << true << false << "転送予約 3 件を生成しました。" << 3 << done;
}

void TestTransferPlanner::resultTable()
{
    QFETCH(QString, row);
    QFETCH(bool, ok);
    QFETCH(bool, cancelled);
    QFETCH(QString, message);
    QFETCH(int, taskCount);
    QFETCH(QString, stage);

    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama 01.ts"), 10));
    QVERIFY(makePlannerFile(src + QStringLiteral("/plain.ts"), 3));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/empty")));

    SortRuleRepository repository;
    SortRuleSet tv = ruleSet(QStringLiteral("tv"), {keywordPattern(QStringLiteral("drama"))});
    QVERIFY(repository.upsert(tv));
    SortRuleSet noKeyword = ruleSet(QStringLiteral("bare"), {});
    QVERIFY(repository.upsert(noKeyword));

    const TransferReservationItem plain = plannerItem({src + QStringLiteral("/plain.ts")}, dst);
    QList<TransferReservationItem> items;
    std::atomic<bool> cancel{false};
    if (row == QLatin1String("cancelFirst")) {
        items = {plain};
        cancel.store(true);
    } else if (row == QLatin1String("missingDestination")) {
        items = {plain, lanItem(), plannerItem({src + QStringLiteral("/plain.ts")}, m_base + QStringLiteral("/nope")),
                 plain};
    } else if (row == QLatin1String("noRuleSet")) {
        items = {plain, sortItem({src}, dst, {QStringLiteral("not-there")})};
    } else if (row == QLatin1String("noKeyword")) {
        items = {sortItem({src}, dst, {QStringLiteral("bare")})};
    } else if (row == QLatin1String("engineFails")) {
        items = {plain, sortItem({src + QStringLiteral("/empty")}, dst, {QStringLiteral("tv")})};
    } else if (row == QLatin1String("allPassedOver")) {
        items = {lanItem(), plannerItem({}, dst), plannerItem({src + QStringLiteral("/plain.ts")}, QStringLiteral("  "))};
    } else if (row == QLatin1String("tasks")) {
        items = {plain, lanItem(), sortItem({src}, dst, {QStringLiteral("tv")})};
    }

    TransferPlanningContext context;
    context.cancelFlag = &cancel;
    const TransferPlanner::Result result = TransferPlanner::planReservations(items, &repository, SortOptions(), &context);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.cancelled, cancelled);
    QCOMPARE(result.message, message);
    QCOMPARE(result.tasks.size(), taskCount);
    QCOMPARE(result.stageText, stage);
    if (!ok && stage == QStringLiteral("スキャン中"))
        QVERIFY(result.targetFolders.isEmpty());
    if (row == QLatin1String("tasks")) {
        // Items in list order: the plain item's task first, then the
        // engine's (the unmatched file goes to the root, folders ascending).
        QCOMPARE(result.tasks.first().sourcePath, src + QStringLiteral("/plain.ts"));
        QVERIFY(result.tasks.first().ruleName.isEmpty());
        QCOMPARE(destinationsOf(result.tasks, dst),
                 (QStringList{QStringLiteral("plain.ts"), QStringLiteral("plain.ts"), QStringLiteral("drama/drama 01.ts")}));
        QVERIFY(result.targetFolders.contains(dst + QStringLiteral("/drama")));
    }
}

void TestTransferPlanner::reservationTasksKeepItemPolicy()
{
    setConflictSetting(QStringLiteral("skip"));
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama 01.ts")));
    SortRuleRepository repository;
    SortRuleSet tv = ruleSet(QStringLiteral("tv"), {keywordPattern(QStringLiteral("drama"))});
    QVERIFY(repository.upsert(tv));
    TransferReservationItem sorted = sortItem({src}, dst, {QStringLiteral("tv")});
    sorted.conflictPolicy = TransferConflictPolicy::Overwrite;
    const QList<TransferReservationItem> items{
        plannerItem({src + QStringLiteral("/drama 01.ts")}, dst, TransferConflictPolicy::AutoRename), sorted};
    const TransferPlanner::Result result = TransferPlanner::planReservations(items, &repository, SortOptions());
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.tasks.size(), 2);
    QCOMPARE(result.tasks.at(0).conflictPolicy, int(TransferConflictPolicy::AutoRename));
    QCOMPARE(result.tasks.at(1).conflictPolicy, int(TransferConflictPolicy::Overwrite));
}

void TestTransferPlanner::liveRulesFromRepository()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama news.ts")));
    SortRuleRepository repository;
    SortRuleSet drama = ruleSet(QStringLiteral("drama-set"), {keywordPattern(QStringLiteral("drama"))});
    SortRuleSet news = ruleSet(QStringLiteral("news-set"), {keywordPattern(QStringLiteral("news"))});
    QVERIFY(repository.upsert(drama));
    QVERIFY(repository.upsert(news));
    // The selection order decides which set claims the file first.
    const TransferPlanner::Result first = TransferPlanner::planReservations(
        {sortItem({src}, dst, {QStringLiteral("news-set"), QStringLiteral("drama-set")})}, &repository, SortOptions());
    QVERIFY2(first.ok, qPrintable(first.message));
    QCOMPARE(destinationsOf(first.tasks, dst), QStringList{QStringLiteral("news/drama news.ts")});
    const TransferPlanner::Result second = TransferPlanner::planReservations(
        {sortItem({src}, dst, {QStringLiteral("drama-set"), QStringLiteral("news-set")})}, &repository, SortOptions());
    QCOMPARE(destinationsOf(second.tasks, dst), QStringList{QStringLiteral("drama/drama news.ts")});

    // Without a repository there are no live sets.
    const TransferPlanner::Result none = TransferPlanner::planReservations(
        {sortItem({src}, dst, {QStringLiteral("drama-set")})}, nullptr, SortOptions());
    QCOMPARE(none.message, QStringLiteral("予約 1: 振り分け条件セットを1つ以上選択してください。"));
}

void TestTransferPlanner::frozenRulesOutliveRepository()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama 01.ts")));
    SortRuleRepository repository;
    SortRuleSet drama = ruleSet(QStringLiteral("frozen-set"), {keywordPattern(QStringLiteral("drama"))});
    QVERIFY(repository.upsert(drama));
    TransferReservationItem item = sortItem({src}, dst, {QStringLiteral("frozen-set")});
    item.recoveredRuleSets = QJsonArray{repository.ruleSetById(QStringLiteral("frozen-set")).toJson()};
    QVERIFY(repository.removeById(QStringLiteral("frozen-set")));

    const TransferPlanner::Result result = TransferPlanner::planReservations({item}, &repository, SortOptions());
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(destinationsOf(result.tasks, dst), QStringList{QStringLiteral("drama/drama 01.ts")});
    // Frozen sets win even over a live set of the same id that changed.
    SortRuleSet changed = ruleSet(QStringLiteral("frozen-set"), {keywordPattern(QStringLiteral("01"))});
    QVERIFY(repository.upsert(changed));
    QCOMPARE(destinationsOf(TransferPlanner::planReservations({item}, &repository, SortOptions()).tasks, dst),
             QStringList{QStringLiteral("drama/drama 01.ts")});
}

void TestTransferPlanner::savedFilesForFolderWatchJobs()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama 01.ts")));
    SortRuleRepository saved;
    SortRuleSet set = ruleSet(QStringLiteral("watch-set"), {keywordPattern(QStringLiteral("drama"))});
    QVERIFY(saved.upsert(set)); // written to the rule file

    // A second repository holds an unsaved variant; a watch job plans with
    // the saved rule file, an ordinary job with what the repository holds.
    SortRuleRepository live;
    QVERIFY(live.load());
    SortRuleSet edited = ruleSet(QStringLiteral("watch-set"), {keywordPattern(QStringLiteral("01"))});
    const QString path = SortRuleRepository::defaultStoragePath();
    const QByteArray onDisk = PelmoraTest::readFile(path);
    QVERIFY(live.upsert(edited));
    QVERIFY(PelmoraTest::writeFile(path, onDisk)); // the edit is "unsaved" again

    TransferReservationItem watch = sortItem({src}, dst, {QStringLiteral("watch-set")});
    watch.autoWatchJob = true;
    const TransferPlanner::Result fromFile = TransferPlanner::planReservations({watch}, &live, SortOptions());
    QVERIFY2(fromFile.ok, qPrintable(fromFile.message));
    QCOMPARE(destinationsOf(fromFile.tasks, dst), QStringList{QStringLiteral("drama/drama 01.ts")});

    const TransferPlanner::Result fromRepository =
        TransferPlanner::planReservations({sortItem({src}, dst, {QStringLiteral("watch-set")})}, &live, SortOptions());
    QCOMPARE(destinationsOf(fromRepository.tasks, dst), QStringList{QStringLiteral("01/drama 01.ts")});
}

void TestTransferPlanner::targetFoldersDistinctAndSorted()
{
    const QString dst = m_base + QStringLiteral("/dst");
    const QString srcA = m_base + QStringLiteral("/src/a");
    const QString srcB = m_base + QStringLiteral("/src/b");
    QVERIFY(makePlannerFile(srcA + QStringLiteral("/x anime.ts")));
    QVERIFY(makePlannerFile(srcA + QStringLiteral("/y Anime.ts")));
    QVERIFY(makePlannerFile(srcB + QStringLiteral("/z anime.ts")));
    SortRuleRepository repository;
    SortRuleSet upper = ruleSet(QStringLiteral("upper"), {keywordPattern(QStringLiteral("Anime"), QStringLiteral("Anime"))});
    SortRuleSet lower = ruleSet(QStringLiteral("lower"), {keywordPattern(QStringLiteral("anime"), QStringLiteral("anime"))});
    QVERIFY(repository.upsert(upper));
    QVERIFY(repository.upsert(lower));
    const TransferPlanner::Result result = TransferPlanner::planReservations(
        {sortItem({srcA}, dst, {QStringLiteral("lower"), QStringLiteral("upper")}),
         sortItem({srcB}, dst, {QStringLiteral("lower")})},
        &repository, SortOptions());
    QVERIFY2(result.ok, qPrintable(result.message));
    QStringList expected = result.targetFolders;
    QCOMPARE(QSet<QString>(expected.cbegin(), expected.cend()).size(), expected.size());
    QVERIFY(result.targetFolders.contains(dst + QStringLiteral("/anime")));
    if (result.targetFolders.contains(dst + QStringLiteral("/Anime")))
        QVERIFY(result.targetFolders.indexOf(dst + QStringLiteral("/Anime"))
                < result.targetFolders.indexOf(dst + QStringLiteral("/anime")));
    expected.sort(Qt::CaseSensitive);
    QCOMPARE(result.targetFolders, expected);
}

void TestTransferPlanner::cancelWhileEngineScans()
{
    const QString src = m_base + QStringLiteral("/src");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama 01.ts")));
    SortRuleRepository repository;
    SortRuleSet tv = ruleSet(QStringLiteral("tv"), {keywordPattern(QStringLiteral("drama"))});
    QVERIFY(repository.upsert(tv));
    std::atomic<bool> cancel{false};
    TransferPlanningContext context;
    context.cancelFlag = &cancel;
    context.minIntervalMs = 0;
    // The planner's own report of the item comes first; the engine then
    // scans with the flag set.
    context.progressCallback = [&](const TransferPlanningProgress &) { cancel.store(true); };
    const TransferPlanner::Result result = TransferPlanner::planReservations(
        {sortItem({src}, m_base + QStringLiteral("/dst"), {QStringLiteral("tv")})}, &repository, SortOptions(), &context);
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.message, QStringLiteral("転送準備をキャンセルしました。"));
    QVERIFY(result.tasks.isEmpty());
}

void TestTransferPlanner::cancelWhenSecondItemBegins()
{
    const QString src = m_base + QStringLiteral("/src");
    QVERIFY(makePlannerFile(src + QStringLiteral("/a.ts")));
    const TransferReservationItem item = plannerItem({src + QStringLiteral("/a.ts")}, m_base + QStringLiteral("/dst"));
    std::atomic<bool> cancel{false};
    TransferPlanningContext context;
    context.cancelFlag = &cancel;
    context.minIntervalMs = 0;
    context.progressCallback = [&](const TransferPlanningProgress &p) {
        if (p.current == 0)
            cancel.store(true); // seen when the second item begins
    };
    const TransferPlanner::Result result =
        TransferPlanner::planReservations({item, item}, static_cast<SortRuleRepository *>(nullptr), SortOptions(), &context);
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QCOMPARE(result.message, QStringLiteral("転送準備をキャンセルしました。"));
    QVERIFY(result.tasks.isEmpty());
    QCOMPARE(result.stageText, QStringLiteral("スキャン中"));
}

void TestTransferPlanner::reportsCountItems()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/a.ts")));
    const TransferReservationItem item = plannerItem({src + QStringLiteral("/a.ts")}, dst);
    QList<TransferPlanningProgress> reports;
    TransferPlanningContext context;
    context.minIntervalMs = 0;
    context.progressCallback = [&](const TransferPlanningProgress &p) { reports.append(p); };
    const TransferPlanner::Result result =
        TransferPlanner::planReservations({item, lanItem(), item}, static_cast<SortRuleRepository *>(nullptr),
                                          SortOptions(), &context);
    QVERIFY(result.ok);
    QCOMPARE(reports.size(), 3);
    for (int i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports.at(i).current, i);
        QCOMPARE(reports.at(i).total, 3);
        QCOMPARE(reports.at(i).stage, QStringLiteral("予約 %1/3 を準備中").arg(i + 1));
    }
    QCOMPARE(reports.first().currentPath, dst);
}

void TestTransferPlanner::resolvedRulesAreValues()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makePlannerFile(src + QStringLiteral("/drama 01.ts")));
    auto *repository = new SortRuleRepository;
    SortRuleSet tv = ruleSet(QStringLiteral("tv"), {keywordPattern(QStringLiteral("drama"))});
    QVERIFY(repository->upsert(tv));
    const QList<TransferReservationItem> items{plannerItem({src + QStringLiteral("/drama 01.ts")}, dst),
                                               sortItem({src}, dst, {QStringLiteral("tv")})};
    const QList<TransferPlanner::ItemRules> rules = TransferPlanner::resolveItemRules(items, repository);
    QCOMPARE(rules.size(), 2);
    QVERIFY(rules.at(0).ruleSets.isEmpty());
    QCOMPARE(rules.at(1).ruleSets.size(), 1);
    QCOMPARE(rules.at(1).ruleSetsJson.size(), 1);
    // The repository may go away: planning works from the values alone.
    delete repository;
    const TransferPlanner::Result result = TransferPlanner::planReservations(items, rules, SortOptions());
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.tasks.size(), 2);
}

void TestTransferPlanner::destinationInsideSource_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("copy into itself") << "src/folder" << int(TransferOperation::Copy) << "同一パスにはコピーできません: %1";
    QTest::newRow("move into itself") << "src/folder" << int(TransferOperation::Move) << "同一パスには移動できません: %1";
    QTest::newRow("copy below itself") << "src/folder/deeper" << int(TransferOperation::Copy)
                                       << "フォルダを自身の配下へコピーできません: %1";
    QTest::newRow("move below itself") << "src/folder/deeper" << int(TransferOperation::Move)
                                       << "フォルダを自身の配下へ移動できません: %1";
    QTest::newRow("sibling with a longer name") << "src/folder2" << int(TransferOperation::Move) << "";
    QTest::newRow("parent folder") << "src" << int(TransferOperation::Copy) << "";
}

void TestTransferPlanner::destinationInsideSource()
{
    QFETCH(QString, destination);
    QFETCH(int, operation);
    QFETCH(QString, message);
    const QString folder = m_base + QStringLiteral("/src/folder");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/deeper")));
    QVERIFY(makePlannerFile(m_base + QStringLiteral("/src/file.ts")));
    const QString text = TransferPlanner::destinationInsideSourceMessage(
        {m_base + QStringLiteral("/src/file.ts"), folder}, m_base + QLatin1Char('/') + destination,
        TransferOperation(operation));
    QCOMPARE(text, message.isEmpty() ? QString() : message.arg(folder));
}

PELMORA_TEST_MAIN(TestTransferPlanner)
#include "tst_transferplanner.moc"
