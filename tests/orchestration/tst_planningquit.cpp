#include "TestSupport.h"

#include "orchestration/TransferExecutionManager.h"

#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

// Quitting while a reservation list is planned: the planning worker ends on
// its own thread at about the moment the application quits and the manager
// shuts its workers down. The worker's thread is made slow to end (a pause
// between the worker's last report and the thread's end), so the two meet
// often; the program must end cleanly every time.

namespace {

// Child: <folder> <items> <quit delay ms> <thread end pause ms>
int planningQuitHelper(const QStringList &args)
{
    if (args.size() != 4)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    static int argc = 1;
    static char name[] = "planning-quit";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString folder = args.at(0);
    const int count = args.at(1).toInt();
    const int quitDelay = args.at(2).toInt();
    const int pause = args.at(3).toInt();
    TransferExecutionManager::setPlanningThreadEndHookForTesting([pause]() { QThread::msleep(pause); });
    TransferExecutionManager *m = TransferExecutionManager::instance();
    QList<TransferReservationItem> items;
    for (int i = 0; i < count; ++i) {
        TransferReservationItem item;
        item.sourcePaths = {folder + QStringLiteral("/missing%1.ts").arg(i)};
        item.destinationDir = folder;
        items.append(item);
    }
    QObject::connect(m, &TransferExecutionManager::planningRunningChanged, &app, [quitDelay](bool planning) {
        if (planning)
            QTimer::singleShot(quitDelay, []() { QCoreApplication::quit(); });
    });
    QTimer::singleShot(0, &app, [m, items]() {
        m->startReservationPlanning(items, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    });
    const int code = app.exec();
    // The quit path of the real program: the workers go before the manager.
    const bool stopped = m->shutdownWorkers();
    std::fprintf(stdout, "quit code=%d stopped=%d\n", code, stopped ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestPlanningQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitWhilePlanningEnds_data();
    void quitWhilePlanningEnds();
};

void TestPlanningQuit::quitWhilePlanningEnds_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("pauseMs");
    // Small lists end while the quit is under way; the pauses stretch the
    // moment between the worker's end and its thread's.
    QTest::newRow("one item, thread ends slowly") << 1 << 5;
    QTest::newRow("ten items, thread ends slowly") << 10 << 5;
    QTest::newRow("hundred items, thread ends slowly") << 100 << 3;
    QTest::newRow("thousand items, thread ends at once") << 1000 << 0;
    QTest::newRow("thousand items, thread ends slowly") << 1000 << 20;
}

void TestPlanningQuit::quitWhilePlanningEnds()
{
    QFETCH(int, items);
    QFETCH(int, pauseMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int quitDelay = 0; quitDelay < 6; ++quitDelay) {
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
            {dir.path(), QString::number(items), QString::number(quitDelay), QString::number(pauseMs)}, 120000);
        const QByteArray detail = "delay=" + QByteArray::number(quitDelay) + "\n" + result.standardOutput + "\n"
                                  + result.standardError;
        QVERIFY2(result.started, detail.constData());
        QVERIFY2(result.exitStatus == QProcess::NormalExit, detail.constData());
        QVERIFY2(result.exitCode == 0, detail.constData());
        QVERIFY2(result.standardOutput.contains("quit code=0 stopped=1"), detail.constData());
        QVERIFY2(!result.standardError.contains("QThread: Destroyed"), detail.constData());
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestPlanningQuit, planningQuitHelper)
#include "tst_planningquit.moc"
