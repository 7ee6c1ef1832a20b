#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "app/AppSettingsStore.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QThread>
#include <QTimer>

#include <atomic>

using namespace DistributionTest;

namespace {

bool makeFile(const QString &path, qint64 size = 1, char fill = 'x')
{
    QDir().mkpath(QFileInfo(path).path());
    return PelmoraTest::writeFile(path, QByteArray(int(size), fill));
}

bool makeSparseFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

TransferReservationItem plainItem(const QStringList &sources, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = sources;
    item.destinationDir = destination;
    item.conflictPolicy = TransferConflictPolicy::Skip;
    return item;
}

TransferTask copyTask(const QString &source, const QString &destination)
{
    TransferTask task;
    task.sourcePath = source;
    task.destinationPath = destination;
    task.operationType = QStringLiteral("Copy");
    task.size = QFileInfo(source).size();
    task.modifiedTime = QFileInfo(source).lastModified();
    return task;
}

TransferExecutionManager *manager()
{
    return TransferExecutionManager::instance();
}

// Everything a test wants to see of one run of the manager.
struct ManagerRecorder
{
    QSignalSpy planned{manager(), &TransferExecutionManager::reservationPlanningFinished};
    QSignalSpy finished{manager(), &TransferExecutionManager::transferFinished};
    QSignalSpy running{manager(), &TransferExecutionManager::runningChanged};
    QSignalSpy planning{manager(), &TransferExecutionManager::planningRunningChanged};
    QSignalSpy log{manager(), &TransferExecutionManager::logMessage};
    QSignalSpy progress{manager(), &TransferExecutionManager::progressUpdated};

    QStringList logLines() const
    {
        QStringList lines;
        for (const QList<QVariant> &args : log)
            lines.append(args.first().toString());
        return lines;
    }
    TransferPlanner::Result plan(int i = 0) const { return planned.at(i).first().value<TransferPlanner::Result>(); }
};

// A journal begun by someone else (a queue run, or left by a crash).
QString beginForeignJournal(const QString &destination)
{
    if (!TransferRecoveryJournal::begin({plainItem({QStringLiteral("/nowhere/a.ts")}, destination)}, {}, {},
                                        ReservationKind::Transfer, QString()))
        return QString();
    return TransferRecoveryJournal::currentExecutionId();
}

int quitDuringRunHelper(const QStringList &args)
{
    // <planning|transfer> <folder>
    if (args.size() != 2)
        return 2;
    static int argc = 1;
    static char name[] = "helper";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString folder = args.at(1);
    // A transfer's worker holds after its first read until the quit has
    // landed, so the quit comes while the copy runs however the threads are
    // scheduled. Connected before the manager exists, this runs before the
    // manager's own shutdown on aboutToQuit.
    static std::atomic<bool> quitLanded{false};
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, []() { quitLanded = true; });
    TransferExecutionManager *m = TransferExecutionManager::instance();
    if (args.at(0) == QLatin1String("transfer")) {
        TransferExecutionManager::setWorkerPreparationForTesting([](TransferReservationWorker *worker) {
            worker->setAfterReadHookForTesting([](const QString &) {
                static std::atomic<bool> quitAsked{false};
                if (!quitAsked.exchange(true))
                    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
                while (!quitLanded)
                    QThread::msleep(1);
            });
        });
        QList<TransferTask> tasks;
        for (int i = 0; i < 400; ++i) {
            const QString source = folder + QStringLiteral("/src/f%1.bin").arg(i);
            if (!makeFile(source, 256 * 1024))
                return 4;
            tasks.append(copyTask(source, folder + QStringLiteral("/dst/f%1.bin").arg(i)));
        }
        QObject::connect(m, &TransferExecutionManager::progressUpdated, &app, []() { QCoreApplication::quit(); });
        QTimer::singleShot(0, &app, [m, tasks]() { m->startTasks(tasks, TransferPostAction::None, nullptr); });
    } else {
        QList<TransferReservationItem> items;
        for (int i = 0; i < 20000; ++i)
            items.append(plainItem({folder + QStringLiteral("/src/missing%1.ts").arg(i)}, folder));
        QObject::connect(m, &TransferExecutionManager::planningRunningChanged, &app, [](bool planning) {
            if (planning)
                QTimer::singleShot(0, []() { QCoreApplication::quit(); });
        });
        QTimer::singleShot(0, &app, [m, items]() {
            m->startReservationPlanning(items, nullptr, SortOptions(), TransferPostAction::None, nullptr);
        });
    }
    const int code = app.exec();
    std::fprintf(stdout, "quit code=%d running=%d planning=%d\n", code, m->isRunning() ? 1 : 0, m->isPlanning() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestTransferExecutionManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void taskWeights();
    void refusedStartsChangeNothing();
    void planningOutcomes_data();
    void planningOutcomes();
    void planningProgressRelay();
    void nextPlanningStartedFromTheHandler();
    void autoShowNoticeOncePerRun();
    void journalKeepsEachItemsRules();
    void leftoverJournalReplacedWithItsPartials();
    void queuedRunOwnsItsJournal();
    void directTransferHasNoRunId();
    void journalFailure_data();
    void journalFailure();
    void transferRunEndToEnd();
    void storePruning_data();
    void storePruning();
    void emergencyStopMidCopy();
    void outcomesClearedWhenARunStarts();
    void quitDuringRun_data();
    void quitDuringRun();

private:
    void waitIdle();
    QTemporaryDir m_dir;
    QString m_base;
    int m_run = 0;
};

void TestTransferExecutionManager::waitIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!manager()->isRunning() && !manager()->isPlanning(), 60000);
    QCoreApplication::processEvents();
}

void TestTransferExecutionManager::init()
{
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + QString::number(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    manager()->setQueuedRunActive(false);
    manager()->setJournalFailureQuestion({});
    TransferRecoveryJournal::clear();
}

void TestTransferExecutionManager::cleanup()
{
    waitIdle();
    manager()->discardPlannedRun();
    manager()->setQueuedRunActive(false);
    TransferRecoveryJournal::clear();
}

void TestTransferExecutionManager::taskWeights()
{
    TransferTask empty;
    TransferTask ten;
    ten.size = 10;
    QCOMPARE(TransferExecutionManager::totalBytesForTasks({empty, empty, ten}), 2097162);
    QCOMPARE(TransferExecutionManager::totalBytesForTasks({}), 1);
}

void TestTransferExecutionManager::refusedStartsChangeNothing()
{
    ManagerRecorder rec;
    manager()->startTasks({}, TransferPostAction::None, nullptr);
    QVERIFY(!manager()->isRunning());
    QCOMPARE(rec.running.size(), 0);

    // Refused planning answers at once, with a default result.
    manager()->startReservationPlanning({}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    QCOMPARE(rec.planned.size(), 1);
    QVERIFY(!rec.plan().ok);
    QVERIFY(rec.plan().message.isEmpty());

    const QString source = m_base + QStringLiteral("/src/big.bin");
    QVERIFY(makeSparseFile(source, 64 * 1024 * 1024));
    manager()->startTasks({copyTask(source, m_base + QStringLiteral("/dst/big.bin"))}, TransferPostAction::None, nullptr);
    QVERIFY(manager()->isRunning());
    QCOMPARE(rec.running.size(), 1);
    // A second transfer is refused silently; planning is refused with one answer.
    manager()->startTasks({copyTask(source, m_base + QStringLiteral("/dst/other.bin"))}, TransferPostAction::None, nullptr);
    QCOMPARE(rec.running.size(), 1);
    const TransferReservationItem item = plainItem({source}, m_base + QStringLiteral("/dst"));
    manager()->startReservationPlanning({item}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    QCOMPARE(rec.planned.size(), 2);
    QVERIFY(!rec.plan(1).ok);
    QVERIFY(rec.plan(1).tasks.isEmpty());
    QVERIFY(!manager()->isPlanning());
    QCOMPARE(rec.planned.at(1).at(1).value<QList<TransferReservationItem>>().size(), 1);
    waitIdle();
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(!QFileInfo::exists(m_base + QStringLiteral("/dst/other.bin")));
}

void TestTransferExecutionManager::planningOutcomes_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("journalKept");
    QTest::newRow("runnable") << "runnable" << true << false << "転送予約 1 件を生成しました。" << true;
    QTest::newRow("failed") << "failed" << false << false << "予約 1: 転送先フォルダが見つかりません。" << false;
    QTest::newRow("empty plan") << "empty" << false << false << "転送対象のファイルがありません。" << false;
    QTest::newRow("cancelled by the emergency stop") << "cancelled" << false << true << "転送準備をキャンセルしました。"
                                                     << false;
}

void TestTransferExecutionManager::planningOutcomes()
{
    QFETCH(QString, row);
    QFETCH(bool, ok);
    QFETCH(bool, cancelled);
    QFETCH(QString, message);
    QFETCH(bool, journalKept);
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source));
    TransferReservationItem item = plainItem({source}, m_base + QStringLiteral("/dst"));
    if (row == QLatin1String("failed"))
        item.destinationDir = m_base + QStringLiteral("/missing");
    else if (row == QLatin1String("empty"))
        item.sourcePaths = {m_base + QStringLiteral("/src/gone.ts")};

    TransferReservationStore store;
    ManagerRecorder rec;
    manager()->startReservationPlanning({item}, nullptr, SortOptions(), TransferPostAction::Sleep, &store);
    QVERIFY(manager()->isPlanning());
    if (row == QLatin1String("cancelled"))
        manager()->requestEmergencyStop();
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QTest::qWait(20); // nothing more may follow
    QCOMPARE(rec.planned.size(), 1);
    const TransferPlanner::Result result = rec.plan();
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.cancelled, cancelled);
    QCOMPARE(result.message, message);
    QCOMPARE(result.tasks.isEmpty(), !ok);
    QCOMPARE(rec.planned.first().at(2).value<TransferPostAction>(), TransferPostAction::Sleep);
    QCOMPARE(rec.planned.first().at(3).value<TransferReservationStore *>(), &store);
    QCOMPARE(rec.planning.size(), 2);
    QCOMPARE(TransferRecoveryJournal::exists(), journalKept);
    if (cancelled)
        QVERIFY(rec.logLines().contains(QStringLiteral("[Planning] cancelled")));
    else if (!ok)
        QVERIFY(rec.logLines().contains(message));
    if (journalKept) {
        QCOMPARE(TransferRecoveryJournal::currentExecutionId(), manager()->ownJournalExecutionId());
        manager()->discardPlannedRun(); // the user declined the plan
        QVERIFY(!TransferRecoveryJournal::exists());
    }
}

void TestTransferExecutionManager::planningProgressRelay()
{
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source));
    ManagerRecorder rec;
    manager()->startReservationPlanning({plainItem({source}, m_base + QStringLiteral("/dst"))}, nullptr, SortOptions(),
                                        TransferPostAction::None, nullptr);
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QVERIFY(!rec.progress.isEmpty());
    const ProgressInfo first = rec.progress.first().first().value<ProgressInfo>();
    QCOMPARE(first.state, 1);
    QCOMPARE(first.statusText, QStringLiteral("予約 1/1 を準備中"));
    QCOMPARE(first.filePath, m_base + QStringLiteral("/dst"));
    QCOMPARE(first.fileName, QStringLiteral("dst"));
    QCOMPARE(first.filesTotal, 1);
    QCOMPARE(first.overallText, QStringLiteral("準備: 0 / 1  0%"));
}

void TestTransferExecutionManager::nextPlanningStartedFromTheHandler()
{
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source));
    const TransferReservationItem item = plainItem({source}, m_base + QStringLiteral("/missing"));
    ManagerRecorder rec;
    int started = 0;
    // A queue of jobs starts the next one from the end of the previous.
    QMetaObject::Connection chain = connect(manager(), &TransferExecutionManager::reservationPlanningFinished, this,
                                            [&]() {
                                                if (++started < 5)
                                                    manager()->startReservationPlanning(
                                                        {item}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
                                            });
    manager()->startReservationPlanning({item}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(rec.planned.size(), 5, 30000);
    disconnect(chain);
    waitIdle();
    QCOMPARE(rec.planned.size(), 5);
    // Every planning thread ends and goes; none is left behind unwaited.
    QTRY_VERIFY(manager()->findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    QVERIFY(manager()->shutdownWorkers(1000));
}

void TestTransferExecutionManager::autoShowNoticeOncePerRun()
{
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 0);
    AppSettingsStore::setValue(QStringLiteral("transfer/autoShowProgressSameVolumeCopy"), false);
    QList<TransferTask> tasks;
    for (int i = 0; i < 20; ++i) {
        const QString source = m_base + QStringLiteral("/src/f%1.ts").arg(i);
        QVERIFY(makeFile(source, 10));
        tasks.append(copyTask(source, m_base + QStringLiteral("/dst/f%1.ts").arg(i)));
    }
    ManagerRecorder rec;
    manager()->startTasks(tasks, TransferPostAction::None, nullptr);
    manager()->requestEmergencyStop(); // a second reveal in the same run
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    AppSettingsStore::remove(QStringLiteral("transfer/progressWindowShowDelayMs"));
    AppSettingsStore::remove(QStringLiteral("transfer/autoShowProgressSameVolumeCopy"));
    QCOMPARE(rec.logLines().count(QStringLiteral("転送を開始しました。進捗ウィンドウは自動では開きません。")), 1);
}

void TestTransferExecutionManager::journalKeepsEachItemsRules()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeFile(src + QStringLiteral("/drama 01.ts")));
    QVERIFY(makeFile(m_base + QStringLiteral("/other/news 01.ts")));
    QFile::remove(SortRuleRepository::defaultStoragePath());
    SortRuleRepository repository;
    SortRuleSet drama = ruleSet(QStringLiteral("drama-set"), {keywordPattern(QStringLiteral("drama"))});
    SortRuleSet news = ruleSet(QStringLiteral("news-set"), {keywordPattern(QStringLiteral("news"))});
    QVERIFY(repository.upsert(drama));
    QVERIFY(repository.upsert(news));
    TransferReservationItem first = plainItem({src}, dst);
    first.kind = ReservationKind::SortDistribution;
    first.applySortRules = true;
    first.selectedRuleSetIds = {QStringLiteral("drama-set")};
    TransferReservationItem second = first;
    second.sourcePaths = {m_base + QStringLiteral("/other")};
    second.selectedRuleSetIds = {QStringLiteral("news-set")};
    const TransferReservationItem plain = plainItem({src + QStringLiteral("/drama 01.ts")}, dst);

    ManagerRecorder rec;
    manager()->startReservationPlanning({first, plain, second}, &repository, SortOptions(), TransferPostAction::None,
                                        nullptr);
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QVERIFY2(rec.plan().ok, qPrintable(rec.plan().message));
    QCOMPARE(rec.plan().tasks.size(), 3);
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QCOMPARE(state.items.size(), 3);
    QCOMPARE(state.items.at(0).recoveredRuleSets.size(), 1);
    QCOMPARE(state.items.at(0).recoveredRuleSets.first().toObject().value(QStringLiteral("id")).toString(),
             QStringLiteral("drama-set"));
    QVERIFY(state.items.at(1).recoveredRuleSets.isEmpty());
    QCOMPARE(state.items.at(2).recoveredRuleSets.first().toObject().value(QStringLiteral("id")).toString(),
             QStringLiteral("news-set"));
    // A restore plans each item with its own rules.
    const QList<TransferReservationItem> restored = TransferRecoveryJournal::itemsForRestore(state);
    QCOMPARE(restored.at(2).recoveredRuleSets, state.items.at(2).recoveredRuleSets);
}

void TestTransferExecutionManager::leftoverJournalReplacedWithItsPartials()
{
    const QString dst = m_base + QStringLiteral("/dst");
    const QString leftoverId = beginForeignJournal(dst);
    QVERIFY(!leftoverId.isEmpty());
    const QString leftoverPartial = TransferConflictResolver::partialFilePath(dst + QStringLiteral("/old.ts"), leftoverId);
    QVERIFY(makeFile(leftoverPartial));
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source, 5000));

    ManagerRecorder rec;
    manager()->startReservationPlanning({plainItem({source}, dst)}, nullptr, SortOptions(), TransferPostAction::None,
                                        nullptr);
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QVERIFY(!QFileInfo::exists(leftoverPartial));
    const QString ownId = manager()->ownJournalExecutionId();
    QVERIFY(!ownId.isEmpty());
    QVERIFY(ownId != leftoverId);
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), ownId);

    manager()->startTasks(rec.plan().tasks, TransferPostAction::None, nullptr);
    QCOMPARE(manager()->runExecutionId(), ownId);
    QCOMPARE(TransferRecoveryJournal::load().phase, QStringLiteral("transferring"));
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    QVERIFY(rec.finished.first().at(0).toBool());
    QVERIFY(!TransferRecoveryJournal::exists());
    QVERIFY(manager()->ownJournalExecutionId().isEmpty());
}

void TestTransferExecutionManager::queuedRunOwnsItsJournal()
{
    const QString dst = m_base + QStringLiteral("/dst");
    const QString queueId = beginForeignJournal(dst);
    QVERIFY(!queueId.isEmpty());
    manager()->setQueuedRunActive(true, queueId);
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source, 100));

    // A failing item of the queue run: the journal is the runner's.
    ManagerRecorder rec;
    manager()->startReservationPlanning({plainItem({source}, m_base + QStringLiteral("/missing"))}, nullptr,
                                        SortOptions(), TransferPostAction::None, nullptr);
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QVERIFY(!rec.plan().ok);
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), queueId);
    QCOMPARE(TransferRecoveryJournal::load().phase, QStringLiteral("enumerating"));

    manager()->startReservationPlanning({plainItem({source}, dst)}, nullptr, SortOptions(), TransferPostAction::None,
                                        nullptr);
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QVERIFY(rec.plan(1).ok);
    manager()->startTasks(rec.plan(1).tasks, TransferPostAction::None, nullptr);
    QCOMPARE(manager()->runExecutionId(), queueId);
    QCOMPARE(TransferRecoveryJournal::load().phase, QStringLiteral("transferring"));
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    QVERIFY(rec.finished.first().at(0).toBool());
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), queueId);
}

void TestTransferExecutionManager::directTransferHasNoRunId()
{
    const QString dst = m_base + QStringLiteral("/dst");
    const QString leftoverId = beginForeignJournal(dst);
    QVERIFY(!leftoverId.isEmpty());
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source, 100));
    ManagerRecorder rec;
    manager()->startTasks({copyTask(source, dst + QStringLiteral("/a.ts"))}, TransferPostAction::None, nullptr);
    QVERIFY(manager()->runExecutionId().isEmpty());
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    QVERIFY(rec.finished.first().at(0).toBool());
    // The leftover is neither marked as this run's nor removed with it.
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QCOMPARE(state.executionId, leftoverId);
    QCOMPARE(state.phase, QStringLiteral("queued"));
}

void TestTransferExecutionManager::journalFailure_data()
{
    QTest::addColumn<QString>("question"); // none, yes, no
    QTest::addColumn<bool>("watchJob");
    QTest::addColumn<bool>("planned");
    QTest::newRow("nobody to ask: cancelled") << "none" << false << false;
    QTest::newRow("user goes on") << "yes" << false << true;
    QTest::newRow("user stops") << "no" << false << false;
    QTest::newRow("folder-watch job goes on unasked") << "no" << true << true;
}

void TestTransferExecutionManager::journalFailure()
{
    QFETCH(QString, question);
    QFETCH(bool, watchJob);
    QFETCH(bool, planned);
    const QString recoveryFolder = QFileInfo(TransferRecoveryJournal::filePath()).absolutePath();
    QDir(recoveryFolder).removeRecursively();
    QVERIFY(makeFile(recoveryFolder)); // a file where the folder should be
    int asked = 0;
    if (question != QLatin1String("none")) {
        const bool answer = question == QLatin1String("yes");
        manager()->setJournalFailureQuestion([&asked, answer]() {
            ++asked;
            return answer;
        });
    }
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source));
    TransferReservationItem item = plainItem({source}, m_base + QStringLiteral("/dst"));
    item.autoWatchJob = watchJob;
    ManagerRecorder rec;
    manager()->startReservationPlanning({item}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    if (rec.planned.isEmpty())
        QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QFile::remove(recoveryFolder);
    QCOMPARE(rec.planned.size(), 1);
    QVERIFY(rec.logLines().contains(QStringLiteral("[Recovery] failed to create execution journal")));
    QCOMPARE(asked, (question == QLatin1String("none") || watchJob) ? 0 : 1);
    QCOMPARE(rec.plan().ok, planned);
    if (!planned) {
        QVERIFY(rec.plan().cancelled);
        QCOMPARE(rec.plan().message, QStringLiteral("転送準備をキャンセルしました。"));
    }
    manager()->discardPlannedRun();
}

void TestTransferExecutionManager::transferRunEndToEnd()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeFile(src + QStringLiteral("/a.ts"), 1000));
    QVERIFY(makeFile(src + QStringLiteral("/b.ts"), 2000));
    QVERIFY(makeFile(dst + QStringLiteral("/b.ts"), 5, 'k'));
    ManagerRecorder rec;
    manager()->startTasks({copyTask(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts")),
                           copyTask(src + QStringLiteral("/b.ts"), dst + QStringLiteral("/b.ts"))},
                          TransferPostAction::None, nullptr);
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    const QString summary = QStringLiteral("転送完了\n成功: 1\n同名スキップ: 1\n変更中スキップ: 0\n失敗: 0");
    QCOMPARE(rec.finished.size(), 1);
    QCOMPARE(rec.finished.first().at(0).toBool(), true);
    QCOMPARE(rec.finished.first().at(1).toBool(), false);
    QCOMPARE(rec.finished.first().at(2).toString(), summary);
    QCOMPARE(rec.running.size(), 2);
    QCOMPARE(rec.running.at(1).first().toBool(), false);
    const QStringList lines = rec.logLines();
    QCOMPARE(lines.value(0), QStringLiteral("転送セッション開始: コピー (2 件)"));
    QVERIFY(lines.contains(QStringLiteral("完了 (1/2): %1").arg(src + QStringLiteral("/a.ts"))));
    QVERIFY(lines.contains(QStringLiteral("完了 (2/2): %1").arg(src + QStringLiteral("/b.ts"))));
    QVERIFY(lines.contains(QStringLiteral("同名ファイルが存在するためスキップ")));
    QCOMPARE(lines.last(), summary);
    // The skip is counted while the run goes on: the records after it say so.
    QCOMPARE(rec.progress.last().first().value<ProgressInfo>().skippedExisting, 1);
    const QList<TransferFileOutcome> outcomes = manager()->lastFileOutcomes();
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes.at(0).status(), 0);
    QCOMPARE(outcomes.at(1).status(), 3);
    QVERIFY(manager()->runSucceeded());
    QVERIFY(!manager()->runHadIncompleteFiles());
}

void TestTransferExecutionManager::storePruning_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::newRow("success removes the run's items") << true;
    QTest::newRow("failure keeps them") << false;
}

void TestTransferExecutionManager::storePruning()
{
    QFETCH(bool, succeed);
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeFile(src + QStringLiteral("/a.ts"), 10));
    QVERIFY(makeFile(src + QStringLiteral("/b.ts"), 10));
    QVERIFY(makeFile(src + QStringLiteral("/other.ts"), 10));
    TransferReservationStore store;
    const TransferReservationItem runItem = plainItem({src + QStringLiteral("/a.ts"), src + QStringLiteral("/b.ts")}, dst);
    store.addItem(runItem);
    store.addItem(plainItem({src + QStringLiteral("/other.ts")}, dst));
    const TransferReservationItem executed = store.items().first();

    ManagerRecorder rec;
    manager()->startReservationPlanning({executed}, nullptr, SortOptions(), TransferPostAction::None, &store);
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QList<TransferTask> tasks = rec.plan().tasks;
    QCOMPARE(tasks.size(), 2);
    if (!succeed) {
        QVERIFY(makeFile(dst + QStringLiteral("/blocker")));
        tasks[1].destinationPath = dst + QStringLiteral("/blocker/b.ts");
    }
    manager()->startTasks(tasks, TransferPostAction::None, &store);
    store.addItem(runItem); // the same reservation again, added while the run goes on
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    QCOMPARE(rec.finished.first().at(0).toBool(), succeed);

    QStringList left;
    for (const TransferReservationItem &item : store.items())
        left.append(QStringLiteral("%1:%2").arg(item.sourcePaths.join(QLatin1Char('+'))).arg(item.identity == executed.identity));
    const QString both = src + QStringLiteral("/a.ts+") + src + QStringLiteral("/b.ts");
    if (succeed) {
        QCOMPARE(left, (QStringList{src + QStringLiteral("/other.ts:0"), both + QStringLiteral(":0")}));
    } else {
        // The run's item lost the source that arrived and stays.
        QCOMPARE(left, (QStringList{src + QStringLiteral("/b.ts:1"), src + QStringLiteral("/other.ts:0"),
                                    both + QStringLiteral(":0")}));
    }
}

void TestTransferExecutionManager::emergencyStopMidCopy()
{
    const QString source = m_base + QStringLiteral("/src/big.bin");
    QVERIFY(makeSparseFile(source, qint64(512) * 1024 * 1024));
    const QString destination = m_base + QStringLiteral("/dst/big.bin");
    ManagerRecorder rec;
    connect(manager(), &TransferExecutionManager::progressUpdated, this,
            [](const ProgressInfo &info) {
                if (info.state == 2)
                    manager()->requestEmergencyStop();
            });
    manager()->startTasks({copyTask(source, destination)}, TransferPostAction::None, nullptr);
    QVERIFY(rec.finished.wait(60000));
    disconnect(manager(), &TransferExecutionManager::progressUpdated, this, nullptr);
    waitIdle();
    QCOMPARE(rec.finished.first().at(0).toBool(), false);
    QCOMPARE(rec.finished.first().at(1).toBool(), true);
    QCOMPARE(rec.finished.first().at(2).toString(), QStringLiteral("緊急停止しました。"));
    QVERIFY(!QFileInfo::exists(destination));
    QVERIFY(manager()->runCancelled());
    QVERIFY(manager()->lastFileOutcomes().isEmpty());
}

void TestTransferExecutionManager::outcomesClearedWhenARunStarts()
{
    const QString source = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeFile(source, 10));
    ManagerRecorder rec;
    manager()->startTasks({copyTask(source, m_base + QStringLiteral("/dst/a.ts"))}, TransferPostAction::None, nullptr);
    QVERIFY(rec.finished.wait(30000));
    waitIdle();
    QCOMPARE(manager()->lastFileOutcomes().size(), 1);
    // A job that ends in planning never reads the earlier run's outcomes.
    manager()->startReservationPlanning({plainItem({source}, m_base + QStringLiteral("/missing"))}, nullptr,
                                        SortOptions(), TransferPostAction::None, nullptr);
    QVERIFY(manager()->lastFileOutcomes().isEmpty());
    QVERIFY(rec.planned.wait(30000));
    waitIdle();
    QVERIFY(manager()->lastFileOutcomes().isEmpty());
}

void TestTransferExecutionManager::quitDuringRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("during a transfer") << "transfer";
    QTest::newRow("during planning") << "planning";
}

void TestTransferExecutionManager::quitDuringRun()
{
    QFETCH(QString, kind);
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({kind, m_base}, 120000);
    QVERIFY(result.started);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(!result.standardError.contains("QThread: Destroyed"), result.standardError.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.standardOutput.contains("quit code=0"), result.standardOutput.constData());
    if (kind == QLatin1String("transfer")) {
        // Stopped, not finished: not every file arrived, and nothing half-written stays.
        const QStringList arrived = QDir(m_base + QStringLiteral("/dst")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(arrived.size() < 400);
        for (const QString &name : arrived)
            QVERIFY2(!TransferConflictResolver::isPartialPath(name), qPrintable(name));
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestTransferExecutionManager, quitDuringRunHelper)
#include "tst_transferexecutionmanager.moc"
