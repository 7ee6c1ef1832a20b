#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "app/JsonTranslator.h"
#include "orchestration/TransferPlanningWorker.h"
#include "orchestration/TransferReservationWorker.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

bool makeWorkerFile(const QString &path, qint64 size = 1)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (size > 0 && !file.resize(size))
        return false;
    return true;
}

TransferReservationItem workerItem(const QString &source, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = destination;
    return item;
}

TransferTask taskFor(const QString &source, const QString &destination, const QString &operation = QStringLiteral("Copy"),
                     TransferConflictPolicy policy = TransferConflictPolicy::Skip)
{
    TransferTask task;
    task.sourcePath = source;
    task.destinationPath = destination;
    task.operationType = operation;
    const QFileInfo info(source);
    task.size = info.exists() && info.isFile() ? info.size() : 0;
    task.modifiedTime = info.exists() ? info.lastModified() : QDateTime();
    task.conflictPolicy = int(policy);
    return task;
}

// One worker on a real thread of its own, wired as the execution manager
// wires it, with every signal recorded on the test's thread.
struct TransferRun
{
    QThread thread;
    TransferReservationWorker *worker = new TransferReservationWorker;
    QStringList log;
    QList<ProgressInfo> progress;
    QList<int> started;
    QList<int> completed;
    std::unique_ptr<QSignalSpy> finished;

    explicit TransferRun(const QList<TransferTask> &tasks, const QString &executionId = QString())
    {
        worker->setTransferTasks(tasks);
        worker->setExecutionId(executionId);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &TransferReservationWorker::run);
        QObject::connect(worker, &TransferReservationWorker::logMessage, &thread,
                         [this](const QString &line) { log.append(line); }, Qt::QueuedConnection);
        QObject::connect(worker, &TransferReservationWorker::progressUpdated, &thread,
                         [this](const ProgressInfo &info) { progress.append(info); }, Qt::QueuedConnection);
        QObject::connect(worker, &TransferReservationWorker::fileStarted, &thread,
                         [this](int index, int, const QString &) { started.append(index); }, Qt::QueuedConnection);
        QObject::connect(worker, &TransferReservationWorker::fileCompleted, &thread,
                         [this](int index, int, const QString &) { completed.append(index); }, Qt::QueuedConnection);
        finished = std::make_unique<QSignalSpy>(worker, &TransferReservationWorker::finished);
    }
    ~TransferRun()
    {
        thread.quit();
        thread.wait();
        delete worker;
    }
    void start() { thread.start(); }
    bool waitFinished()
    {
        if (finished->isEmpty() && !finished->wait(60000))
            return false;
        QCoreApplication::processEvents(); // the queued records before finished
        return true;
    }
    bool success() const { return finished->first().at(0).toBool(); }
    bool cancelled() const { return finished->first().at(1).toBool(); }
    QString message() const { return finished->first().at(2).toString(); }
};

} // namespace

class TestTransferWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void planningFirstReportAndThrottle();
    void planningCancelledBeforeStart();
    void planningWithoutItems();

    void copyRunLogsAndSummary();
    void skipsAreCountedAndRunGoesOn_data();
    void skipsAreCountedAndRunGoesOn();
    void failureEndsTheRun();
    void emergencyStopMidCopy();
    void partialFilesCarryTheRunId_data();
    void partialFilesCarryTheRunId();
    void sameVolumeMovesCountFiles();
    void userSkipOfACompletedFile();
    void emptyRun();
    void coalescedProgressKeepsTheNewest();
    void englishTexts();

private:
    QTemporaryDir m_dir;
    QString m_base;
    int m_run = 0;
};

void TestTransferWorkers::initTestCase()
{
    qRegisterMetaType<ProgressInfo>("ProgressInfo");
    qRegisterMetaType<TransferPlanningProgress>("TransferPlanningProgress");
    qRegisterMetaType<TransferPlanner::Result>("TransferPlanner::Result");
}

void TestTransferWorkers::init()
{
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + QString::number(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    AppSettingsStore::remove(QStringLiteral("operation/moveProgressPriority"));
}

void TestTransferWorkers::planningFirstReportAndThrottle()
{
    QList<TransferReservationItem> items;
    for (int i = 0; i < 50; ++i) {
        const QString file = m_base + QStringLiteral("/src/f%1.ts").arg(i);
        QVERIFY(makeWorkerFile(file));
        items.append(workerItem(file, m_base + QStringLiteral("/dst")));
    }
    QThread thread;
    auto *worker = new TransferPlanningWorker;
    worker->setReservationPlanning(items, {}, SortOptions());
    worker->moveToThread(&thread);
    connect(&thread, &QThread::started, worker, &TransferPlanningWorker::run);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QSignalSpy progress(worker, &TransferPlanningWorker::progressUpdated);
    QSignalSpy finished(worker, &TransferPlanningWorker::finished);
    QElapsedTimer timer;
    timer.start();
    thread.start();
    // The worker may finish before the wait begins: count what arrived.
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, 30000);
    const qint64 elapsed = timer.elapsed();
    thread.quit();
    thread.wait();

    QCOMPARE(finished.size(), 1);
    const auto result = finished.first().first().value<TransferPlanner::Result>();
    QVERIFY(result.ok);
    QCOMPARE(result.tasks.size(), 50);
    // The first report always goes out; later ones at most one per 150 ms.
    QVERIFY(progress.size() >= 1);
    QCOMPARE(progress.first().first().value<TransferPlanningProgress>().current, 0);
    QVERIFY2(progress.size() <= 1 + elapsed / TransferPlanningWorker::kReportIntervalMs + 1,
             qPrintable(QStringLiteral("%1 reports in %2 ms").arg(progress.size()).arg(elapsed)));
}

void TestTransferWorkers::planningCancelledBeforeStart()
{
    const QString file = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(makeWorkerFile(file));
    std::atomic<bool> cancel{true};
    QThread thread;
    auto *worker = new TransferPlanningWorker;
    worker->setReservationPlanning({workerItem(file, m_base + QStringLiteral("/dst"))}, {}, SortOptions());
    worker->setCancelFlag(&cancel);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::started, worker, &TransferPlanningWorker::run);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QSignalSpy progress(worker, &TransferPlanningWorker::progressUpdated);
    QSignalSpy finished(worker, &TransferPlanningWorker::finished);
    thread.start();
    // The worker may finish before the wait begins: count what arrived.
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, 30000);
    thread.quit();
    thread.wait();
    QCOMPARE(finished.size(), 1);
    const auto result = finished.first().first().value<TransferPlanner::Result>();
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QCOMPARE(result.message, QStringLiteral("転送準備をキャンセルしました。"));
    QCOMPARE(progress.size(), 0);
}

void TestTransferWorkers::planningWithoutItems()
{
    QThread thread;
    auto *worker = new TransferPlanningWorker;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::started, worker, &TransferPlanningWorker::run);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QSignalSpy progress(worker, &TransferPlanningWorker::progressUpdated);
    QSignalSpy finished(worker, &TransferPlanningWorker::finished);
    thread.start();
    // The worker may finish before the wait begins: count what arrived.
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, 30000);
    thread.quit();
    thread.wait();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<TransferPlanner::Result>().message, QStringLiteral("実行する予約がありません。"));
    QCOMPARE(progress.size(), 0);
}

void TestTransferWorkers::copyRunLogsAndSummary()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 3000));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/b.ts"), 2000));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/empty.ts"), 0));
    TransferRun run({taskFor(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts")),
                     taskFor(src + QStringLiteral("/b.ts"), dst + QStringLiteral("/sub/b.ts")),
                     taskFor(src + QStringLiteral("/empty.ts"), dst + QStringLiteral("/empty.ts"))});
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY2(run.success(), qPrintable(run.message()));
    QVERIFY(!run.cancelled());
    const QString summary = QStringLiteral("転送完了\n成功: 3\n同名スキップ: 0\n変更中スキップ: 0\n失敗: 0");
    QCOMPARE(run.message(), summary);
    QCOMPARE(run.log.value(0), QStringLiteral("転送セッション開始: コピー (3 件)"));
    QCOMPARE(run.log.value(1), QStringLiteral("合計サイズ: 4 KB"));
    QCOMPARE(run.log.value(2), QStringLiteral("開始 (1/3): %1").arg(src + QStringLiteral("/a.ts")));
    QCOMPARE(run.log.value(3), QStringLiteral("  → コピー先: %1").arg(dst + QStringLiteral("/a.ts")));
    QVERIFY(run.log.contains(QStringLiteral("開始 (3/3): %1").arg(src + QStringLiteral("/empty.ts"))));
    QCOMPARE(run.log.last(), summary);
    QCOMPARE(run.started, (QList<int>{0, 1, 2}));
    QCOMPARE(run.completed, (QList<int>{0, 1, 2}));
    QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/sub/b.ts")).size(), 2000);

    // The final record.
    const ProgressInfo final = run.progress.last();
    QCOMPARE(final.statusText, QStringLiteral("完了"));
    QCOMPARE(final.fileProgressText, QStringLiteral("100%"));
    QCOMPARE(final.overallPercent, 100);
    QCOMPARE(final.filesDone, 3);
    QCOMPARE(final.filesTotal, 3);
    QCOMPARE(final.totalBytes, 5001); // the empty file weighs 1
    QCOMPARE(final.doneBytes, 5001);
    QCOMPARE(final.overallText, QStringLiteral("100%"));
    QCOMPARE(final.etaText, QStringLiteral("約 0 秒"));
    QCOMPARE(final.state, 0);
    QVERIFY(!final.countMode);
    QCOMPARE(run.worker->bytesDone(), 5000);

    const QList<TransferFileOutcome> outcomes = run.worker->fileOutcomes();
    QCOMPARE(outcomes.size(), 3);
    QCOMPARE(outcomes.at(0).relativePath, src + QStringLiteral("/a.ts"));
    QCOMPARE(outcomes.at(0).destinationPath, dst + QStringLiteral("/a.ts"));
    QCOMPARE(outcomes.at(0).status(), 0);
    QCOMPARE(outcomes.at(0).bytesWritten, 3000);
    QVERIFY(!outcomes.at(0).sourceRemoved);
}

void TestTransferWorkers::skipsAreCountedAndRunGoesOn_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("summaryLine");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("destination exists") << "exists" << "同名スキップ: 1" << 3 << "同名ファイルが存在するためスキップ";
    QTest::newRow("source changed after planning") << "changed" << "変更中スキップ: 1" << 1
                                                   << "転送準備後にファイルが変更されたためスキップしました。";
    QTest::newRow("source gone after planning") << "missing" << "見つからないスキップ: 1" << 2
                                                << "転送準備後にファイルが見つからなくなったためスキップしました。";
}

void TestTransferWorkers::skipsAreCountedAndRunGoesOn()
{
    QFETCH(QString, row);
    QFETCH(QString, summaryLine);
    QFETCH(int, status);
    QFETCH(QString, logLine);
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 100));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/b.ts"), 50));
    TransferTask first = taskFor(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts"));
    if (row == QLatin1String("exists"))
        QVERIFY(PelmoraTest::writeFile(dst + QStringLiteral("/a.ts"), "keep"));
    else if (row == QLatin1String("changed"))
        QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 120));
    else if (row == QLatin1String("missing"))
        QVERIFY(QFile::remove(src + QStringLiteral("/a.ts")));

    TransferRun run({first, taskFor(src + QStringLiteral("/b.ts"), dst + QStringLiteral("/b.ts"))});
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY2(run.success(), qPrintable(run.message()));
    QVERIFY(run.message().contains(QStringLiteral("成功: 1")));
    QVERIFY2(run.message().contains(summaryLine), qPrintable(run.message()));
    QVERIFY(run.log.contains(logLine));
    QVERIFY(run.log.contains(first.sourcePath));
    QCOMPARE(run.completed, (QList<int>{0, 1}));
    QVERIFY(QFileInfo::exists(dst + QStringLiteral("/b.ts")));
    if (row == QLatin1String("exists"))
        QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/a.ts")), QByteArray("keep"));

    const QList<TransferFileOutcome> outcomes = run.worker->fileOutcomes();
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes.at(0).status(), status);
    QCOMPARE(int(outcomes.at(0).skipReason), status);
    QCOMPARE(outcomes.at(0).bytesWritten, 0);
    QCOMPARE(outcomes.at(1).status(), 0);
    const ProgressInfo final = run.progress.last();
    QCOMPARE(final.skippedFiles, 1);
    QCOMPARE(final.skippedBytes, 100); // the planned size of the skipped file
    QCOMPARE(run.worker->userSkippedCount(), 0);
}

void TestTransferWorkers::failureEndsTheRun()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 10));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/b.ts"), 10));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/c.ts"), 10));
    QVERIFY(PelmoraTest::writeFile(dst + QStringLiteral("/blocker"), "file, not a folder"));
    TransferRun run({taskFor(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts")),
                     taskFor(src + QStringLiteral("/b.ts"), dst + QStringLiteral("/blocker/b.ts")),
                     taskFor(src + QStringLiteral("/c.ts"), dst + QStringLiteral("/c.ts"))});
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY(!run.success());
    QVERIFY(!run.cancelled());
    QVERIFY(!run.message().isEmpty());
    QVERIFY(!run.message().startsWith(QStringLiteral("転送完了")));
    QCOMPARE(run.completed, QList<int>{0});
    QCOMPARE(run.started, (QList<int>{0, 1}));
    QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/c.ts")));
    QVERIFY(!run.log.last().startsWith(QStringLiteral("転送完了")));
    QCOMPARE(run.worker->fileOutcomes().size(), 1);
}

void TestTransferWorkers::emergencyStopMidCopy()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/big.ts"), 64 * 1024 * 1024));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/next.ts"), 10));
    TransferRun run({taskFor(src + QStringLiteral("/big.ts"), dst + QStringLiteral("/big.ts")),
                     taskFor(src + QStringLiteral("/next.ts"), dst + QStringLiteral("/next.ts"))});
    // Pressed while the first chunk of the big file is written: the stop is
    // set from the worker's own report, so it always lands mid-copy.
    connect(run.worker, &TransferReservationWorker::progressUpdated, run.worker,
            [worker = run.worker](const ProgressInfo &info) {
                if (info.state == 2 && info.fileDoneBytes < info.fileTotalBytes)
                    worker->requestCancel();
            }, Qt::DirectConnection);
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY(!run.success());
    QVERIFY(run.cancelled());
    QCOMPARE(run.message(), QStringLiteral("緊急停止しました。"));
    QVERIFY(run.completed.isEmpty());
    QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/big.ts")));
    QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/next.ts")));
    QVERIFY(!run.log.last().startsWith(QStringLiteral("転送完了")));
    QVERIFY(run.worker->fileOutcomes().isEmpty());
}

void TestTransferWorkers::partialFilesCarryTheRunId_data()
{
    QTest::addColumn<QString>("executionId");
    QTest::newRow("journal run") << "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    QTest::newRow("direct transfer") << "";
}

void TestTransferWorkers::partialFilesCarryTheRunId()
{
    QFETCH(QString, executionId);
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/big.ts"), 16 * 1024 * 1024));
    TransferRun run({taskFor(src + QStringLiteral("/big.ts"), dst + QStringLiteral("/big.ts"))}, executionId);
    QStringList seen;
    connect(run.worker, &TransferReservationWorker::progressUpdated, run.worker,
            [&seen, dst](const ProgressInfo &info) {
                if (info.state == 2 && info.fileDoneBytes < info.fileTotalBytes && seen.isEmpty())
                    seen = QDir(dst).entryList(QDir::Files | QDir::Hidden);
            }, Qt::DirectConnection);
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY2(run.success(), qPrintable(run.message()));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first(), QFileInfo(TransferConflictResolver::partialFilePath(dst + QStringLiteral("/big.ts"), executionId))
                               .fileName());
    QCOMPARE(QDir(dst).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.ts")});
}

void TestTransferWorkers::sameVolumeMovesCountFiles()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 10));
    QVERIFY(makeWorkerFile(src + QStringLiteral("/b.ts"), 20));
    const QList<TransferTask> tasks{taskFor(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts"), QStringLiteral("Move")),
                                    taskFor(src + QStringLiteral("/b.ts"), dst + QStringLiteral("/b.ts"), QStringLiteral("Move"))};
    QVERIFY(TransferReservationWorker::isFastMoveTask(tasks.first()));
    TransferRun run(tasks);
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY2(run.success(), qPrintable(run.message()));
    QCOMPARE(run.log.value(0), QStringLiteral("転送セッション開始: 移動 (2 件)"));
    QCOMPARE(run.log.value(3), QStringLiteral("  → 移動先: %1").arg(dst + QStringLiteral("/a.ts")));
    QVERIFY(run.worker->allFastMove());
    bool sawCountMode = false;
    for (int i = 0; i + 1 < run.progress.size(); ++i)
        sawCountMode = sawCountMode || run.progress.at(i).countMode;
    QVERIFY(sawCountMode);
    QCOMPARE(run.progress.last().overallText, QStringLiteral("2 / 2  100%"));
    const QList<TransferFileOutcome> outcomes = run.worker->fileOutcomes();
    QCOMPARE(outcomes.size(), 2);
    QVERIFY(outcomes.at(0).sourceRemoved);
    QVERIFY(!QFileInfo::exists(src + QStringLiteral("/a.ts")));

    // A move that must copy (the setting) is no fast move.
    AppSettingsStore::setValue(QStringLiteral("operation/moveProgressPriority"), true);
    QVERIFY(!TransferReservationWorker::isFastMoveTask(tasks.first()));
    AppSettingsStore::remove(QStringLiteral("operation/moveProgressPriority"));
    TransferTask lower = tasks.first();
    lower.operationType = QStringLiteral("move");
    QVERIFY(!TransferReservationWorker::isFastMoveTask(lower));
}

void TestTransferWorkers::userSkipOfACompletedFile()
{
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 8 * 1024 * 1024));
    TransferRun run({taskFor(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts"))});
    // The skip arrives while the engine still completes the file: it counts
    // as the user's skip, not as a success.
    connect(run.worker, &TransferReservationWorker::progressUpdated, run.worker,
            [worker = run.worker](const ProgressInfo &info) {
                if (info.state == 2 && info.fileDoneBytes >= info.fileTotalBytes)
                    worker->requestSkipCurrent();
            }, Qt::DirectConnection);
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY(run.success());
    QCOMPARE(run.worker->userSkippedCount(), 1);
    QVERIFY(run.message().contains(QStringLiteral("成功: 0")));
    QVERIFY(run.log.contains(QStringLiteral("[Transfer] skipped file=%1").arg(src + QStringLiteral("/a.ts"))));
    QCOMPARE(run.worker->fileOutcomes().value(0).status(), 4);
}

void TestTransferWorkers::emptyRun()
{
    TransferRun run({});
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY(!run.success());
    QVERIFY(!run.cancelled());
    QCOMPARE(run.message(), QStringLiteral("予約がありません。"));
    QVERIFY(run.log.isEmpty());
    QVERIFY(run.progress.isEmpty());
}

void TestTransferWorkers::coalescedProgressKeepsTheNewest()
{
    const QString src = m_base + QStringLiteral("/src/tree");
    const QString dst = m_base + QStringLiteral("/dst");
    for (int i = 0; i < 300; ++i)
        QVERIFY(makeWorkerFile(src + QStringLiteral("/f%1.ts").arg(i), 100));
    QVERIFY(makeWorkerFile(m_base + QStringLiteral("/src/last.ts"), 10));
    TransferRun run({taskFor(src, dst + QStringLiteral("/tree")),
                     taskFor(m_base + QStringLiteral("/src/last.ts"), dst + QStringLiteral("/last.ts"))});
    run.worker->setProgressCoalescing(true);
    // The receiver acknowledges each record as the execution manager does,
    // taking the newest one kept back meanwhile.
    QList<ProgressInfo> received;
    connect(run.worker, &TransferReservationWorker::progressUpdated, this, [&](const ProgressInfo &info) {
        received.append(info);
        ProgressInfo next;
        while (run.worker->takeCoalescedProgress(&next))
            received.append(next);
    }, Qt::QueuedConnection);
    run.start();
    QVERIFY(run.waitFinished());
    QVERIFY2(run.success(), qPrintable(run.message()));
    QVERIFY(!received.isEmpty());
    QCOMPARE(received.last().statusText, QStringLiteral("完了"));
    QCOMPARE(received.last().filesDone, 2);
    // Records kept back are replaced by newer ones, never reordered.
    for (int i = 1; i < received.size(); ++i)
        QVERIFY(received.at(i).doneBytes >= received.at(i - 1).doneBytes);
    QCOMPARE(QDir(dst + QStringLiteral("/tree")).entryList(QDir::Files).size(), 300);
}

void TestTransferWorkers::englishTexts()
{
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCoreApplication::installTranslator(&translator);
    const QString src = m_base + QStringLiteral("/src");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(makeWorkerFile(src + QStringLiteral("/a.ts"), 10));
    TransferRun run({taskFor(src + QStringLiteral("/a.ts"), dst + QStringLiteral("/a.ts"))});
    run.start();
    const bool done = run.waitFinished();
    const TransferPlanner::Result missing = TransferPlanner::planReservations(
        {workerItem(src + QStringLiteral("/a.ts"), m_base + QStringLiteral("/none"))},
        static_cast<const SortRuleRepository *>(nullptr), SortOptions());
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(done);
    QCOMPARE(run.log.value(0), QStringLiteral("Transfer session started: Copy (1 items)"));
    QCOMPARE(run.log.value(2), QStringLiteral("Start (1/1): %1").arg(src + QStringLiteral("/a.ts")));
    QCOMPARE(run.message(),
             QStringLiteral("Transfer complete\nSucceeded: 1\nSkipped (same name): 0\nSkipped (changed): 0\nFailed: 0"));
    QCOMPARE(missing.message, QStringLiteral("Reservation 1: the destination folder was not found."));
    QCOMPARE(missing.stageText, QStringLiteral("Scanning"));
}

PELMORA_TEST_MAIN(TestTransferWorkers)
#include "tst_transferworkers.moc"
