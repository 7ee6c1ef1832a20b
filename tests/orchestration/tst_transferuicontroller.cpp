#include "TestSupport.h"

#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferUiController.h"

namespace {

TransferTask uiCopyTask(const QString &source, const QString &destination)
{
    TransferTask task;
    task.sourcePath = source;
    task.destinationPath = destination;
    task.operationType = QStringLiteral("Copy");
    task.size = QFileInfo(source).size();
    task.modifiedTime = QFileInfo(source).lastModified();
    return task;
}

ProgressInfo record(int state, int percent, double speed)
{
    ProgressInfo info;
    info.state = state;
    info.overallPercent = percent;
    info.speedBytesPerSecond = speed;
    return info;
}

} // namespace

class TestTransferUiController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyListIsRefusedSilently();
    void startsAndRefusesWhileRunning_data();
    void startsAndRefusesWhileRunning();
    void activityText_data();
    void activityText();
    void activitySignalsAreThrottled();
    void endOfRun();

private:
    QTemporaryDir m_dir;
    QString m_base;
    int m_run = 0;
};

void TestTransferUiController::init()
{
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + QString::number(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    QTRY_VERIFY_WITH_TIMEOUT(!TransferExecutionManager::instance()->isRunning(), 60000);
}

void TestTransferUiController::emptyListIsRefusedSilently()
{
    TransferUiController controller;
    QSignalSpy status(&controller, &TransferUiController::statusMessage);
    QSignalSpy log(&controller, &TransferUiController::logLine);
    QVERIFY(!controller.startTransfer({}, TransferPostAction::None, nullptr, true));
    QCOMPARE(status.size(), 0);
    QCOMPARE(log.size(), 0);
    QVERIFY(!controller.isTransferRunning());
}

void TestTransferUiController::startsAndRefusesWhileRunning_data()
{
    QTest::addColumn<bool>("fromReservations");
    QTest::newRow("from reservations") << true;
    QTest::newRow("direct") << false;
}

void TestTransferUiController::startsAndRefusesWhileRunning()
{
    QFETCH(bool, fromReservations);
    const QString source = m_base + QStringLiteral("/big.bin");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(32 * 1024 * 1024));
    }
    TransferUiController controller;
    QSignalSpy status(&controller, &TransferUiController::statusMessage);
    QSignalSpy log(&controller, &TransferUiController::logLine);
    QSignalSpy cleared(&controller, &TransferUiController::reservationPlanningStatusCleared);
    QSignalSpy mirrored(&controller, &TransferUiController::reservationRunningChanged);
    QSignalSpy completed(&controller, &TransferUiController::transferCompleted);

    QVERIFY(controller.startTransfer({uiCopyTask(source, m_base + QStringLiteral("/dst/big.bin"))},
                                     TransferPostAction::None, nullptr, fromReservations));
    QVERIFY(controller.isTransferRunning());
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("転送を開始しました。"));
    QCOMPARE(status.first().at(1).toInt(), 4000);
    QCOMPARE(cleared.size(), fromReservations ? 1 : 0);
    QCOMPARE(log.isEmpty() ? QString() : log.first().first().toString(),
             fromReservations ? QStringLiteral("転送を開始しました。") : QString());
    QCOMPARE(mirrored.size(), 1);
    QVERIFY(mirrored.first().first().toBool());

    // A second start while the manager transfers.
    QVERIFY(!controller.startTransfer({uiCopyTask(source, m_base + QStringLiteral("/dst/again.bin"))},
                                      TransferPostAction::None, nullptr, fromReservations));
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("転送が既に実行中です。"));
    QCOMPARE(status.at(1).at(1).toInt(), 3000);

    QVERIFY(completed.wait(60000));
    QTRY_VERIFY(!controller.isTransferRunning());
    QVERIFY(completed.first().at(0).toBool());
    QVERIFY(!QFileInfo::exists(m_base + QStringLiteral("/dst/again.bin")));
}

void TestTransferUiController::activityText_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("copy without speed") << 2 << 40 << 0.0 << "コピー中 40%";
    QTest::newRow("copy with speed") << 2 << 5 << 1536.0 << "コピー中 5%・1.5 KB/s";
    QTest::newRow("megabytes") << 2 << 99 << 3.0 * 1024 * 1024 + 0.9 << "コピー中 99%・3.0 MB/s";
    QTest::newRow("gigabytes") << 2 << 50 << 2.5 * 1024 * 1024 * 1024 << "コピー中 50%・2.5 GB/s";
    QTest::newRow("bytes") << 2 << 1 << 512.7 << "コピー中 1%・512 B/s";
    QTest::newRow("fast move") << 3 << 70 << 0.0 << "移動中 70%";
    QTest::newRow("copy then delete") << 4 << 10 << 0.0 << "移動中 10%";
    QTest::newRow("planning record") << 1 << 0 << 0.0 << "コピー中 0%";
}

void TestTransferUiController::activityText()
{
    QFETCH(int, state);
    QFETCH(int, percent);
    QFETCH(double, speed);
    QFETCH(QString, text);
    TransferUiController controller;
    controller.onProgressUpdated(record(state, percent, speed));
    QCOMPARE(controller.activityText(), text);
}

void TestTransferUiController::activitySignalsAreThrottled()
{
    TransferUiController controller;
    QSignalSpy activity(&controller, &TransferUiController::activityChanged);
    controller.onProgressUpdated(record(2, 10, 0));
    controller.onProgressUpdated(record(2, 11, 0));
    QCOMPARE(activity.size(), 1);
    QCOMPARE(controller.activityText(), QStringLiteral("コピー中 11%")); // stored, sent with the next signal
    // Records keep coming; the next signal goes out once the interval passed.
    QTRY_VERIFY((controller.onProgressUpdated(record(2, 12, 0)), activity.size() >= 2));
    QCOMPARE(activity.size(), 2);
    controller.onRunningChanged(false);
    QVERIFY(controller.activityText().isEmpty());
    QCOMPARE(activity.size(), 3);
}

void TestTransferUiController::endOfRun()
{
    TransferUiController controller;
    QSignalSpy status(&controller, &TransferUiController::statusMessage);
    QSignalSpy log(&controller, &TransferUiController::logLine);
    QSignalSpy refresh(&controller, &TransferUiController::reservationDetailRefreshRequested);
    QSignalSpy completed(&controller, &TransferUiController::transferCompleted);
    controller.onTransferFinished(false, true, QStringLiteral("緊急停止しました。"));
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("緊急停止しました。"));
    QCOMPARE(status.first().at(1).toInt(), 5000);
    QCOMPARE(log.first().first().toString(), QStringLiteral("緊急停止しました。"));
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().at(1).toBool(), true);
}

PELMORA_TEST_MAIN(TestTransferUiController)
#include "tst_transferuicontroller.moc"
