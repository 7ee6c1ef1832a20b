#include "TestSupport.h"

#include "QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferReservationStore.h"

// A run never replaces what it wrote itself: reservations whose files meet
// under one name in one folder, on the one-shot road (one plan of the whole
// list) and through the queue runner (one plan and run per item). Whatever
// the conflict policy, the first file stays, the later one is skipped with
// its reason (a move keeps its source), and a file that was there before the
// run is still treated as the policy says.

namespace {

bool putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    return PelmoraTest::writeFile(path, bytes);
}

TransferReservationItem itemFor(const QString &source, const QString &destination, TransferOperation operation,
                                TransferConflictPolicy policy)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = destination;
    item.operation = operation;
    item.conflictPolicy = policy;
    return item;
}

// The one-shot road: the whole list planned at once, the plan run as the
// main window starts it. Returns the transfer's finished arguments.
QList<QVariant> runOnePlan(const QList<TransferReservationItem> &items)
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    QObject context;
    QSignalSpy transferred(manager, &TransferExecutionManager::transferFinished);
    QObject::connect(manager, &TransferExecutionManager::reservationPlanningFinished, &context,
                     [manager](const TransferPlanner::Result &result) {
                         if (result.ok)
                             manager->startTasks(result.tasks, TransferPostAction::None, nullptr);
                     });
    manager->startReservationPlanning(items, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    if (!QTest::qWaitFor([&transferred]() { return !transferred.isEmpty(); }, 60000))
        return {false, false, QStringLiteral("no end of the run")};
    return transferred.first();
}

const QString kOwnWorkReason = QStringLiteral("この転送で先に書き込んだファイルは置き換えずにスキップしました");

} // namespace

class TestOwnWorkKept : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void collidingItems_data();
    void collidingItems();
    void folderMergedOverOwnFolder();

private:
    QTemporaryDir m_dir;
    QString m_base;
    int m_run = 0;
};

void TestOwnWorkKept::init()
{
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/r") + QString::number(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    TransferExecutionManager::instance()->setQueuedRunActive(false);
    TransferRecoveryJournal::clear();
}

void TestOwnWorkKept::cleanup()
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isRunning() && !manager->isPlanning(), 60000);
    QCoreApplication::processEvents();
    manager->discardPlannedRun();
    manager->setQueuedRunActive(false);
    TransferRecoveryJournal::clear();
}

void TestOwnWorkKept::collidingItems_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("policy");
    for (const bool queued : {false, true}) {
        for (const TransferOperation operation : {TransferOperation::Move, TransferOperation::Copy}) {
            for (const TransferConflictPolicy policy :
                 {TransferConflictPolicy::Skip, TransferConflictPolicy::AutoRename, TransferConflictPolicy::Overwrite}) {
                const QString name = QStringLiteral("%1, %2, %3")
                                         .arg(queued ? QStringLiteral("queue runner") : QStringLiteral("one plan"),
                                              operation == TransferOperation::Move ? QStringLiteral("move")
                                                                                   : QStringLiteral("copy"),
                                              transferConflictPolicyId(policy));
                QTest::newRow(qPrintable(name)) << queued << int(operation) << int(policy);
            }
        }
    }
}

void TestOwnWorkKept::collidingItems()
{
    QFETCH(bool, queued);
    QFETCH(int, operation);
    QFETCH(int, policy);
    const bool move = TransferOperation(operation) == TransferOperation::Move;
    const auto conflictPolicy = TransferConflictPolicy(policy);
    const QString dst = m_base + QStringLiteral("/dst");
    // Two recordings of one name from two folders, and one that meets a
    // file the user had there before the run.
    const QString first = m_base + QStringLiteral("/s1/a.ts");
    const QString second = m_base + QStringLiteral("/s2/a.ts");
    const QString third = m_base + QStringLiteral("/s3/b.ts");
    QVERIFY(putFile(first, "first recording"));
    QVERIFY(putFile(second, "second recording"));
    QVERIFY(putFile(third, "new b"));
    QVERIFY(putFile(dst + QStringLiteral("/b.ts"), "old b"));
    const QList<TransferReservationItem> items{
        itemFor(first, dst, TransferOperation(operation), conflictPolicy),
        itemFor(second, dst, TransferOperation(operation), conflictPolicy),
        itemFor(third, dst, TransferOperation(operation), conflictPolicy),
    };

    TransferExecutionManager *manager = TransferExecutionManager::instance();
    QStringList log;
    QObject context;
    connect(manager, &TransferExecutionManager::logMessage, &context, [&log](const QString &line) { log.append(line); });
    QString endMessage;
    bool endSuccess = false;
    if (queued) {
        ReservationQueueRunner runner;
        TransferUiController ui;
        TransferReservationStore store;
        QueueRunHandOff handOff;
        handOff.connect(&runner, &ui, &context);
        QSignalSpy finished(&runner, &ReservationQueueRunner::finished);
        for (const TransferReservationItem &item : items)
            store.addItem(item);
        runner.start(store.items(), TransferPostAction::None, nullptr, &store, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        endSuccess = finished.first().at(0).toBool();
        endMessage = finished.first().at(2).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isRunning(), 30000);
    } else {
        const QList<QVariant> end = runOnePlan(items);
        endSuccess = end.at(0).toBool();
        endMessage = end.at(2).toString();
        // The result names the skipped item and why.
        const QList<TransferFileOutcome> outcomes = manager->lastFileOutcomes();
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(outcomes.at(0).itemResult, TransferItemResult::Done);
        QCOMPARE(outcomes.at(1).itemResult, conflictPolicy == TransferConflictPolicy::AutoRename
                                                ? TransferItemResult::Done
                                                : TransferItemResult::DestinationExists);
    }
    QVERIFY2(endSuccess, qPrintable(endMessage));

    // Nothing is lost: the first recording stays where it arrived.
    QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/a.ts")), QByteArray("first recording"));
    QCOMPARE(QFileInfo::exists(first), !move);
    const QStringList names = QDir(dst).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (conflictPolicy == TransferConflictPolicy::AutoRename) {
        QCOMPARE(names, (QStringList{QStringLiteral("a (2).ts"), QStringLiteral("a.ts"), QStringLiteral("b (2).ts"),
                                     QStringLiteral("b.ts")}));
        QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/a (2).ts")), QByteArray("second recording"));
        QCOMPARE(QFileInfo::exists(second), !move);
        QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/b.ts")), QByteArray("old b"));
        return;
    }
    QCOMPARE(names, (QStringList{QStringLiteral("a.ts"), QStringLiteral("b.ts")}));
    // The later item is skipped with its reason, and its source stays.
    QCOMPARE(PelmoraTest::readFile(second), QByteArray("second recording"));
    const QString reason = kOwnWorkReason + QStringLiteral(": ") + dst + QStringLiteral("/a.ts");
    QVERIFY2(log.contains(reason), qPrintable(log.join(QLatin1Char('\n'))));
    // The user's own earlier file follows the policy as before.
    if (conflictPolicy == TransferConflictPolicy::Overwrite) {
        QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/b.ts")), QByteArray("new b"));
        QCOMPARE(QFileInfo::exists(third), !move);
    } else {
        QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/b.ts")), QByteArray("old b"));
        QVERIFY(QFileInfo::exists(third));
    }
    if (!queued) {
        QVERIFY2(endMessage.contains(QStringLiteral("同名スキップ: %1")
                                         .arg(conflictPolicy == TransferConflictPolicy::Overwrite ? 1 : 2)),
                 qPrintable(endMessage));
        QCOMPARE(endMessage.contains(QStringLiteral("上書き: 1")), conflictPolicy == TransferConflictPolicy::Overwrite);
    }
}

void TestOwnWorkKept::folderMergedOverOwnFolder()
{
    // Two folders of one name merge into the folder the first one made: the
    // second one's files never replace the first one's, also under overwrite.
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(putFile(m_base + QStringLiteral("/s1/show/ep1.ts"), "first ep1"));
    QVERIFY(putFile(m_base + QStringLiteral("/s2/show/ep1.ts"), "second ep1"));
    QVERIFY(putFile(m_base + QStringLiteral("/s2/show/ep2.ts"), "second ep2"));
    const QList<TransferReservationItem> items{
        itemFor(m_base + QStringLiteral("/s1/show"), dst, TransferOperation::Copy, TransferConflictPolicy::Overwrite),
        itemFor(m_base + QStringLiteral("/s2/show"), dst, TransferOperation::Copy, TransferConflictPolicy::Overwrite),
    };
    const QList<QVariant> end = runOnePlan(items);
    QVERIFY2(end.at(0).toBool(), qPrintable(end.at(2).toString()));
    QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/show/ep1.ts")), QByteArray("first ep1"));
    QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/show/ep2.ts")), QByteArray("second ep2"));
}

PELMORA_TEST_MAIN(TestOwnWorkKept)
#include "tst_ownworkkept.moc"
