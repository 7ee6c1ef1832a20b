#include "TestSupport.h"

#include "FakePowerBackend.h"
#include "app/AppSettingsStore.h"
#include "orchestration/ProgramLogLine.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferStallDialog.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

namespace {

TransferExecutionManager *presentationManager()
{
    return TransferExecutionManager::instance();
}

class SteppedPresentationClock : public TransferClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return wall; }
    qint64 mono = 50'000;
    qint64 wall = 1'700'000'000'000;
};

// Stands for the auxiliary-window coordinator.
class RecordingWindowHost : public ProgressWindowHost
{
public:
    bool isHostMinimized() const override { return minimized; }
    bool suppressAutoShow() const override { return minimized; }
    void registerWindow(const QString &key, QWidget *window) override { registered.insert(key, window); }
    void unregisterWindow(const QString &key) override { registered.remove(key); }
    void noteUserReveal(const QString &key) override { reveals.append(key); }
    bool minimized = false;
    QHash<QString, QWidget *> registered;
    QStringList reveals;
};

// A worker that stops inside a file until the test lets it go: the stand-in
// for a destination share that stopped answering.
struct BlockedDestination
{
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> blockEnabled{true};
    QPointer<TransferReservationWorker> worker;

    void install()
    {
        TransferExecutionManager::setWorkerPreparationForTesting([this](TransferReservationWorker *w) {
            worker = w;
            // Every record reaches the GUI thread at once, also the one
            // sent just before the file blocks.
            w->setProgressCoalescing(false);
            w->setAfterReadHookForTesting([this](const QString &) {
                if (!blockEnabled.exchange(false))
                    return;
                entered.release();
                release.acquire();
            });
        });
    }
    ~BlockedDestination()
    {
        release.release(8);
        TransferExecutionManager::setWorkerPreparationForTesting({});
    }
};

QString windowLabel(const char *name)
{
    TransferProgressWindow *window = presentationManager()->progressWindow();
    QLabel *label = window ? window->findChild<QLabel *>(QLatin1String(name)) : nullptr;
    return label ? label->text() : QString();
}

QPushButton *windowButton(const char *name)
{
    TransferProgressWindow *window = presentationManager()->progressWindow();
    return window ? window->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

QString windowLog()
{
    TransferProgressWindow *window = presentationManager()->progressWindow();
    return window ? window->logText() : QString();
}

class TestProgressPresentation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shortRunBeforeTheDelayStaysHidden();
    void zeroDelayRevealsAtTheStart();
    void failedRunRevealsItsCompletion();
    void windowShowsNoProgramRecords();
    void autoShowOffLogsTheNoticeOnce();
    void watchSuppressionRevealsNothing();
    void closeWindowAfterARun_data();
    void closeWindowAfterARun();
    void exitAppOnlyAfterACleanRun_data();
    void exitAppOnlyAfterACleanRun();
    void noQuitWhileAPlanIsHandedOver();
    void otherWorkKeepsTheProgramAlive();
    void mainWindowPresentation();
    void closingTheMainWindowWhenIdle();

    void shutdownFlow();
    void shutdownRetryAfterAFailure();
    void noPowerAfterAnIncompleteRun_data();
    void noPowerAfterAnIncompleteRun();
    void programmaticPostActionIsNotStored();

    void stallWatchdogOnABlockedTransfer();
    void stallSkipTakesEffectOnRelease();
    void stallCancelActsAsEmergencyStop();
    void stallResumeClosesTheDialog();
    void stallOnAFuseShare();

private:
    QString makeSource(const QString &name, qint64 size = 4096);
    TransferTask task(const QString &source, const QString &destination);
    QList<TransferTask> copyTasks(int count, qint64 size = 4096);
    void waitIdle();
    void runToEnd(const QList<TransferTask> &tasks, TransferPostAction action);
    void showMainWindow(bool visible);

    QTemporaryDir m_dir;
    int m_case = 0;
    QString m_base;
    int m_quits = 0;
    FakePowerBackend m_backend;
    RecordingWindowHost m_host;
    std::unique_ptr<QMainWindow> m_mainWindow;
    SteppedPresentationClock m_clock;
};

} // namespace

void TestProgressPresentation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TransferExecutionManager::setQuitFunctionForTesting([this]() { ++m_quits; });
    SystemPowerActions::setQuitFunction([this]() { ++m_quits; });
}

void TestProgressPresentation::init()
{
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/case%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    m_quits = 0;
    m_backend = FakePowerBackend();
    SystemPowerActions::setBackend(&m_backend);
    m_host = RecordingWindowHost();
    presentationManager()->setWindowHost(&m_host);
    presentationManager()->setProgressWindowSuppressed(false);
    presentationManager()->setJobTitle(QString());
    AppSettingsStore::removeWithPrefix(QStringLiteral("transfer/"));
    // Tests decide the reveal themselves unless they test the delay.
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 0);
    showMainWindow(true);
}

void TestProgressPresentation::cleanup()
{
    waitIdle();
    presentationManager()->discardPlannedRun();
    if (TransferProgressWindow *window = presentationManager()->progressWindow()) {
        window->dismissWithoutQuitting();
        QTRY_VERIFY(!presentationManager()->progressWindow());
    }
    if (TransferStallDialog *dialog = presentationManager()->stallDialog())
        delete dialog;
    presentationManager()->setClock(nullptr);
    presentationManager()->setWindowHost(nullptr);
    presentationManager()->setProgressWindowSuppressed(false);
    SystemPowerActions::setBackend(nullptr);
    m_mainWindow.reset();
    TransferRecoveryJournal::clear();
}

void TestProgressPresentation::showMainWindow(bool visible)
{
    if (!m_mainWindow) {
        m_mainWindow = std::make_unique<QMainWindow>();
        m_mainWindow->setObjectName(QStringLiteral("MainWindow"));
        m_mainWindow->resize(400, 300);
    }
    m_mainWindow->setVisible(visible);
}

QString TestProgressPresentation::makeSource(const QString &name, qint64 size)
{
    const QString path = m_base + QStringLiteral("/src/") + name;
    PelmoraTest::writeFile(path, QByteArray(int(size), 'p'));
    return path;
}

TransferTask TestProgressPresentation::task(const QString &source, const QString &destination)
{
    TransferTask t;
    t.sourcePath = source;
    t.destinationPath = destination;
    t.operationType = QStringLiteral("Copy");
    t.size = QFileInfo(source).size();
    t.modifiedTime = QFileInfo(source).lastModified();
    return t;
}

QList<TransferTask> TestProgressPresentation::copyTasks(int count, qint64 size)
{
    QList<TransferTask> tasks;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("番組%1.ts").arg(i);
        tasks.append(task(makeSource(name, size), m_base + QStringLiteral("/dst/") + name));
    }
    return tasks;
}

void TestProgressPresentation::waitIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!presentationManager()->isRunning() && !presentationManager()->isPlanning(), 60000);
    // The end-of-run step runs on the next turn of the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void TestProgressPresentation::runToEnd(const QList<TransferTask> &tasks, TransferPostAction action)
{
    QSignalSpy finished(presentationManager(), &TransferExecutionManager::transferFinished);
    presentationManager()->startTasks(tasks, action, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    waitIdle();
}

// ---- presentation ---------------------------------------------------------

void TestProgressPresentation::shortRunBeforeTheDelayStaysHidden()
{
    // A delay far beyond the run's length: a quick successful copy with the
    // main window visible never shows the window.
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 600000);
    runToEnd(copyTasks(2), TransferPostAction::None);
    TransferProgressWindow *window = presentationManager()->progressWindow();
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QVERIFY(m_host.registered.contains(QStringLiteral("progress.local")));
    QCOMPARE(m_quits, 0);
    // The user can still ask for it.
    presentationManager()->revealProgressWindowForUser();
    QVERIFY(window->isVisible());
    QCOMPARE(m_host.reveals, QStringList{QStringLiteral("progress.local")});
}

void TestProgressPresentation::zeroDelayRevealsAtTheStart()
{
    presentationManager()->startTasks(copyTasks(1), TransferPostAction::None, nullptr);
    QVERIFY(presentationManager()->progressWindow());
    QVERIFY(presentationManager()->progressWindow()->isVisible());
    waitIdle();
}

void TestProgressPresentation::failedRunRevealsItsCompletion()
{
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 600000);
    // A destination below a plain file cannot be created.
    PelmoraTest::writeFile(m_base + QStringLiteral("/blocker"), "x");
    QList<TransferTask> tasks{task(makeSource(QStringLiteral("a.ts")), m_base + QStringLiteral("/blocker/a.ts"))};
    runToEnd(tasks, TransferPostAction::None);
    QVERIFY(!presentationManager()->runSucceeded());
    TransferProgressWindow *window = presentationManager()->progressWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(windowLog().contains(QStringLiteral("--- エラー: ")));
    QCOMPARE(m_quits, 0);
}

void TestProgressPresentation::windowShowsNoProgramRecords()
{
    // A copy that fails and a skip: the engine records both in English for
    // the log file; the Japanese window shows only what it says to the user.
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 0);
    PelmoraTest::writeFile(m_base + QStringLiteral("/blocker"), "x");
    QList<TransferTask> tasks{task(makeSource(QStringLiteral("a.ts")), m_base + QStringLiteral("/blocker/a.ts"))};
    QSignalSpy logged(presentationManager(), &TransferExecutionManager::logMessage);
    runToEnd(tasks, TransferPostAction::None);
    QStringList records;
    for (const QList<QVariant> &args : std::as_const(logged)) {
        if (ProgramLogLine::isProgramRecord(args.first().toString()))
            records << args.first().toString();
    }
    QVERIFY2(!records.isEmpty(), "the run left no record for the log file");
    QVERIFY(records.first().startsWith(QStringLiteral("[Transfer] ")));
    const QString shown = windowLog();
    QVERIFY(!shown.isEmpty());
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        QVERIFY2(!ProgramLogLine::isProgramRecord(line) && !line.contains(QStringLiteral("[Transfer]")),
                 qPrintable(line));
    }
    for (const QString &record : std::as_const(records))
        QVERIFY2(!shown.contains(record), qPrintable(record));
    QVERIFY(shown.contains(QStringLiteral("--- エラー: ")));
}

void TestProgressPresentation::autoShowOffLogsTheNoticeOnce()
{
    for (ProgressAutoShowKind kind : {ProgressAutoShowKind::Lan, ProgressAutoShowKind::Sort,
                                      ProgressAutoShowKind::SameVolumeMove, ProgressAutoShowKind::SameVolumeCopy,
                                      ProgressAutoShowKind::CrossVolume})
        AppSettingsStore::setValue(progressAutoShowSettingsKey(kind), false);
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    PelmoraTest::writeFile(m_base + QStringLiteral("/blocker"), "x");
    // A failing run asks for the window at its start and its end.
    runToEnd({task(makeSource(QStringLiteral("a.ts")), m_base + QStringLiteral("/blocker/a.ts"))},
             TransferPostAction::None);
    int notices = 0;
    for (const QList<QVariant> &args : log)
        notices += args.first().toString() == QStringLiteral("転送を開始しました。進捗ウィンドウは自動では開きません。");
    QCOMPARE(notices, 1);
    QVERIFY(!presentationManager()->progressWindow()->isVisible());
    presentationManager()->revealProgressWindowForUser();
    QVERIFY(presentationManager()->progressWindow()->isVisible());
}

void TestProgressPresentation::watchSuppressionRevealsNothing()
{
    presentationManager()->setProgressWindowSuppressed(true);
    BlockedDestination blocked;
    blocked.install();
    presentationManager()->startTasks(copyTasks(2), TransferPostAction::None, nullptr);
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    QVERIFY(!presentationManager()->progressWindow()->isVisible());
    // Neither a stall nor the emergency stop shows it.
    presentationManager()->setClock(&m_clock);
    m_clock.mono += 3600'000;
    presentationManager()->onStallWatchdogTick();
    QVERIFY(!presentationManager()->stallDialog());
    presentationManager()->requestEmergencyStop();
    blocked.release.release();
    waitIdle();
    QVERIFY(presentationManager()->runCancelled());
    QVERIFY(!presentationManager()->progressWindow()->isVisible());

    // The minimised main window suppresses the automatic reveals too.
    presentationManager()->setProgressWindowSuppressed(false);
    m_host.minimized = true;
    runToEnd(copyTasks(1), TransferPostAction::None);
    QVERIFY(!presentationManager()->progressWindow()->isVisible());
}

void TestProgressPresentation::closeWindowAfterARun_data()
{
    QTest::addColumn<bool>("mainVisible");
    QTest::newRow("main window visible") << true;
    QTest::newRow("main window closed during the run") << false;
}

void TestProgressPresentation::closeWindowAfterARun()
{
    QFETCH(bool, mainVisible);
    showMainWindow(mainVisible);
    runToEnd(copyTasks(2), TransferPostAction::CloseWindow);
    QPointer<TransferProgressWindow> window = presentationManager()->progressWindow();
    QVERIFY(window);
    if (mainVisible) {
        QTRY_VERIFY(!window);
        QVERIFY(!presentationManager()->progressWindow());
        QCOMPARE(m_quits, 0);
        return;
    }
    // The window stays as the program's face (no dismissal after 800 ms);
    // closing it ends the program.
    QSignalSpy destroyed(window.data(), &QObject::destroyed);
    QVERIFY(!destroyed.wait(1500));
    QVERIFY(window && window->isVisible());
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("TransferProgressExitButton"))->isVisible());
    QCOMPARE(m_quits, 0);
    window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(m_quits, 1);
}

void TestProgressPresentation::exitAppOnlyAfterACleanRun_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("quits");
    QTest::newRow("clean") << QStringLiteral("clean") << 1;
    QTest::newRow("failed") << QStringLiteral("failed") << 0;
    QTest::newRow("cancelled") << QStringLiteral("cancelled") << 0;
}

void TestProgressPresentation::exitAppOnlyAfterACleanRun()
{
    QFETCH(QString, outcome);
    QFETCH(int, quits);
    QSignalSpy persisted(presentationManager(), &TransferExecutionManager::persistStateRequested);
    if (outcome == QLatin1String("clean")) {
        runToEnd(copyTasks(2), TransferPostAction::ExitApp);
    } else if (outcome == QLatin1String("failed")) {
        PelmoraTest::writeFile(m_base + QStringLiteral("/blocker"), "x");
        runToEnd({task(makeSource(QStringLiteral("a.ts")), m_base + QStringLiteral("/blocker/a.ts"))},
                 TransferPostAction::ExitApp);
    } else {
        BlockedDestination blocked;
        blocked.install();
        presentationManager()->startTasks(copyTasks(2), TransferPostAction::ExitApp, nullptr);
        QVERIFY(blocked.entered.tryAcquire(1, 30000));
        presentationManager()->requestEmergencyStop();
        QVERIFY(windowLog().contains(QStringLiteral("緊急停止を要求しました...")));
        blocked.release.release();
        waitIdle();
        QVERIFY(presentationManager()->runCancelled());
    }
    QCOMPARE(m_quits, quits);
    // Settings are saved before the program ends.
    QCOMPARE(persisted.count(), quits);
}

void TestProgressPresentation::noQuitWhileAPlanIsHandedOver()
{
    // Main window closed, no progress window on screen: nothing but the plan
    // keeps the program alive.
    showMainWindow(false);
    presentationManager()->setProgressWindowSuppressed(true);
    const QString source = makeSource(QStringLiteral("録画.ts"));
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = m_base + QStringLiteral("/dst");
    item.conflictPolicy = TransferConflictPolicy::Skip;
    QList<TransferTask> plannedTasks;
    connect(presentationManager(), &TransferExecutionManager::reservationPlanningFinished, this,
            [&plannedTasks](const TransferPlanner::Result &result) { plannedTasks = result.tasks; },
            Qt::SingleShotConnection);
    presentationManager()->startReservationPlanning({item}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    waitIdle();
    QVERIFY(!plannedTasks.isEmpty());
    QVERIFY(presentationManager()->isAnythingWorking());
    QCOMPARE(m_quits, 0);

    // The listener starts the plan later (after its confirmation): still no quit.
    runToEnd(plannedTasks, TransferPostAction::None);
    QCOMPARE(m_quits, 1);

    // A declined plan ends the program when it is declined, not before.
    m_quits = 0;
    plannedTasks.clear();
    connect(presentationManager(), &TransferExecutionManager::reservationPlanningFinished, this,
            [&plannedTasks](const TransferPlanner::Result &result) { plannedTasks = result.tasks; },
            Qt::SingleShotConnection);
    presentationManager()->startReservationPlanning({item}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    waitIdle();
    QVERIFY(!plannedTasks.isEmpty());
    QCOMPARE(m_quits, 0);
    presentationManager()->discardPlannedRun();
    QCOMPARE(m_quits, 1);
}

void TestProgressPresentation::otherWorkKeepsTheProgramAlive()
{
    showMainWindow(false);
    // A queued run: the program ends when the run ends, not before.
    presentationManager()->setQueuedRunActive(true);
    presentationManager()->notifyMainWindowClosed();
    QCOMPARE(m_quits, 0);
    presentationManager()->setQueuedRunActive(false);
    QCOMPARE(m_quits, 1);
    // A LAN job (the LAN side's busy test).
    bool lanBusy = true;
    presentationManager()->setBusyProbe([&lanBusy]() { return lanBusy; });
    presentationManager()->notifyMainWindowClosed();
    QCOMPARE(m_quits, 1);
    lanBusy = false;
    presentationManager()->notifyMainWindowClosed();
    QCOMPARE(m_quits, 2);
    presentationManager()->setBusyProbe({});
}

void TestProgressPresentation::mainWindowPresentation()
{
    QVERIFY(TransferExecutionManager::findMainWindowWidget() == m_mainWindow.get());
    QVERIFY(!TransferExecutionManager::presentMainWindowWidget(nullptr));
    m_mainWindow->hide();
    QVERIFY(!TransferExecutionManager::isPelmoraMainWindowVisible());
    QVERIFY(TransferExecutionManager::presentMainWindowWidget(m_mainWindow.get()));
    QVERIFY(m_mainWindow->isVisible());
    QVERIFY(!m_mainWindow->isMaximized());

    m_mainWindow->showMaximized();
    m_mainWindow->showMinimized();
    QVERIFY(TransferExecutionManager::presentMainWindowWidget(m_mainWindow.get()));
    QVERIFY(m_mainWindow->windowState().testFlag(Qt::WindowMaximized));

    // The window's button asks the manager, which asks the main window.
    presentationManager()->revealProgressWindowForUser();
    m_mainWindow->hide();
    QSignalSpy requested(presentationManager(), &TransferExecutionManager::mainWindowRequested);
    QTest::mouseClick(windowButton("TransferProgressShowMainWindowButton"), Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    QVERIFY(m_mainWindow->isVisible());

    // Without a main window the failure is logged.
    m_mainWindow.reset();
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    QVERIFY(!presentationManager()->showMainWindow());
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.first().first().toString(), QStringLiteral("MainWindowを再表示できませんでした"));
    QVERIFY(windowLog().endsWith(QStringLiteral("MainWindowを再表示できませんでした")));
}

void TestProgressPresentation::closingTheMainWindowWhenIdle()
{
    // A visible progress window keeps the program alive.
    presentationManager()->revealProgressWindowForUser();
    QPointer<TransferProgressWindow> window = presentationManager()->progressWindow();
    m_mainWindow->hide();
    presentationManager()->notifyMainWindowClosed();
    QCOMPARE(m_quits, 0);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(m_quits, 1);
    // Without one the program ends at once.
    presentationManager()->notifyMainWindowClosed();
    QCOMPARE(m_quits, 2);
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// ---- power step -----------------------------------------------------------

void TestProgressPresentation::shutdownFlow()
{
    AppSettingsStore::setValue(QStringLiteral("transfer/forceShutdown"), true);
    persistTransferPostAction(TransferPostAction::None);
    int backendCallsAtPersist = -1;
    connect(presentationManager(), &TransferExecutionManager::persistStateRequested, this,
            [&]() { backendCallsAtPersist = int(m_backend.calls.size()); }, Qt::SingleShotConnection);
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    runToEnd(copyTasks(2), TransferPostAction::Shutdown);

    // Settings first, then the one call to logind.
    QCOMPARE(backendCallsAtPersist, 0);
    QCOMPARE(m_backend.methods(), QStringList{QStringLiteral("ScheduleShutdown")});
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::Shutdown);
    QStringList lines;
    for (const QList<QVariant> &args : log)
        lines.append(args.first().toString());
    QVERIFY(lines.contains(QStringLiteral("[Power] Shutdown requested")));
    QVERIFY(lines.contains(QStringLiteral(
        "[Power] command=org.freedesktop.login1.Manager.ScheduleShutdown poweroff +30s force=1")));
    QVERIFY(lines.contains(QStringLiteral("[Power] Shutdown request accepted")));

    // The countdown shows; the post action is locked.
    QVERIFY(presentationManager()->isShutdownPending());
    QVERIFY(presentationManager()->isPostActionLocked());
    TransferProgressWindow *window = presentationManager()->progressWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(windowLabel("TransferProgressShutdownNotice"), QStringLiteral("30秒後にPCをシャットダウンします"));
    QCOMPARE(m_quits, 0);

    // Abort.
    QTest::mouseClick(windowButton("TransferProgressAbortShutdownButton"), Qt::LeftButton);
    QCOMPARE(m_backend.methods(),
             (QStringList{QStringLiteral("ScheduleShutdown"), QStringLiteral("CancelScheduledShutdown")}));
    QVERIFY(!presentationManager()->isShutdownPending());
    QCOMPARE(windowLabel("TransferProgressShutdownNotice"), QStringLiteral("シャットダウンを中止しました。"));
    // Still locked: a later choice changes nothing.
    presentationManager()->onPostActionChanged(TransferPostAction::Sleep);
    QCOMPARE(presentationManager()->postAction(), TransferPostAction::Shutdown);
}

void TestProgressPresentation::shutdownRetryAfterAFailure()
{
    m_backend.failNext(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Permission denied"));
    runToEnd(copyTasks(1), TransferPostAction::Shutdown);
    QVERIFY(presentationManager()->isShutdownFailed());
    QVERIFY(!presentationManager()->isPostActionLocked());
    TransferProgressWindow *window = presentationManager()->progressWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(windowLabel("TransferProgressShutdownNotice"), QStringLiteral("PCのシャットダウンを開始できませんでした。"));
    QVERIFY(windowLog().contains(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied (Permission denied)")));
    QVERIFY(windowButton("TransferProgressRetryButton")->isVisible());

    QTest::mouseClick(windowButton("TransferProgressRetryButton"), Qt::LeftButton);
    QCOMPARE(m_backend.methods(), (QStringList{QStringLiteral("ScheduleShutdown"), QStringLiteral("ScheduleShutdown")}));
    QVERIFY(presentationManager()->isShutdownPending());
    QVERIFY(!presentationManager()->isShutdownFailed());
    QVERIFY(presentationManager()->isPostActionLocked());
    QCOMPARE(windowLabel("TransferProgressShutdownNotice"), QStringLiteral("30秒後にPCをシャットダウンします"));
}

void TestProgressPresentation::noPowerAfterAnIncompleteRun_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("failed") << QStringLiteral("failed");
    QTest::newRow("cancelled") << QStringLiteral("cancelled");
    QTest::newRow("incomplete") << QStringLiteral("incomplete");
}

void TestProgressPresentation::noPowerAfterAnIncompleteRun()
{
    QFETCH(QString, outcome);
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    if (outcome == QLatin1String("failed")) {
        PelmoraTest::writeFile(m_base + QStringLiteral("/blocker"), "x");
        runToEnd({task(makeSource(QStringLiteral("a.ts")), m_base + QStringLiteral("/blocker/a.ts"))},
                 TransferPostAction::Shutdown);
    } else {
        BlockedDestination blocked;
        blocked.install();
        presentationManager()->startTasks(copyTasks(2), TransferPostAction::Sleep, nullptr);
        QVERIFY(blocked.entered.tryAcquire(1, 30000));
        if (outcome == QLatin1String("cancelled"))
            presentationManager()->requestEmergencyStop();
        else
            presentationManager()->requestSkipCurrentFile();
        blocked.release.release();
        waitIdle();
        if (outcome == QLatin1String("incomplete")) {
            QVERIFY(presentationManager()->runSucceeded());
            QVERIFY(presentationManager()->runHadIncompleteFiles());
            QVERIFY(windowLog().contains(QStringLiteral("未完了のファイルがあるため、シャットダウン等は実行しません。")));
            bool logged = false;
            for (const QList<QVariant> &args : log)
                logged |= args.first().toString()
                          == QStringLiteral("[Transfer] incomplete files present; system power action skipped");
            QVERIFY(logged);
        }
    }
    QVERIFY(m_backend.calls.isEmpty());
    QVERIFY(!presentationManager()->isShutdownPending());
}

void TestProgressPresentation::programmaticPostActionIsNotStored()
{
    persistTransferPostAction(TransferPostAction::Shutdown);
    // A queued run's local item runs with none: the user's choice stays.
    presentationManager()->revealProgressWindowForUser();
    runToEnd(copyTasks(1), TransferPostAction::None);
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::Shutdown);
    QVERIFY(m_backend.calls.isEmpty());

    // The user's own pick during a run is stored and reaches the run.
    BlockedDestination blocked;
    blocked.install();
    presentationManager()->startTasks(copyTasks(2), TransferPostAction::None, nullptr);
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    auto *combo = presentationManager()->progressWindow()->findChild<QComboBox *>(QStringLiteral("TransferProgressPostAction"));
    QVERIFY(combo && combo->isEnabled());
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // None -> CloseWindow
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::CloseWindow);
    QCOMPARE(presentationManager()->postAction(), TransferPostAction::CloseWindow);
    blocked.release.release();
    waitIdle();
}

// ---- stall watchdog -------------------------------------------------------

void TestProgressPresentation::stallWatchdogOnABlockedTransfer()
{
    presentationManager()->setClock(&m_clock);
    BlockedDestination blocked;
    blocked.install();
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    presentationManager()->startTasks(copyTasks(3, 64 * 1024), TransferPostAction::None, nullptr);
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    QTRY_VERIFY(presentationManager()->lastProgress().state == 2);
    auto logCount = [&log](const QString &prefix) {
        int n = 0;
        for (const QList<QVariant> &args : log)
            n += args.first().toString().startsWith(prefix);
        return n;
    };

    // 59 s: nothing; 60 s: waiting.
    m_clock.mono += 59'000;
    presentationManager()->onStallWatchdogTick();
    QCOMPARE(windowLabel("TransferProgressHealthLabel"), QString());
    m_clock.mono += 1'000;
    presentationManager()->onStallWatchdogTick();
    QCOMPARE(windowLabel("TransferProgressHealthLabel"), QStringLiteral("応答待ち... (60秒間進捗なし)"));
    QCOMPARE(windowLabel("TransferProgressStatusLabel"), QStringLiteral("状態: 応答待ち..."));
    QVERIFY(!presentationManager()->stallDialog());

    // The GUI stays responsive while the transfer thread is stuck.
    bool fired = false;
    QTimer::singleShot(0, this, [&fired]() { fired = true; });
    QTRY_VERIFY(fired);

    // The warning time: stalled, the dialog opens once.
    m_clock.mono += 120'000;
    presentationManager()->onStallWatchdogTick();
    TransferStallDialog *dialog = presentationManager()->stallDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), presentationManager()->progressWindow());
    QCOMPARE(windowLabel("TransferProgressHealthLabel"), QStringLiteral("転送が停止している可能性があります"));
    QCOMPARE(logCount(QStringLiteral("[Transfer] stalled file=番組0.ts")), 1);
    m_clock.mono += 1'000;
    presentationManager()->onStallWatchdogTick();
    m_clock.mono += 1'000;
    presentationManager()->onStallWatchdogTick();
    QCOMPARE(logCount(QStringLiteral("[Transfer] stalled")), 1);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("TransferStallIdle"))->text(),
             QStringLiteral("最後に進捗があった時間: 182秒前"));

    // Wait: silent for one warning time, then the dialog comes back.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("TransferStallWaitButton")), Qt::LeftButton);
    QCOMPARE(logCount(QStringLiteral("[Transfer] user chose wait")), 1);
    QVERIFY(!dialog->isVisible());
    m_clock.mono += 179'000;
    presentationManager()->onStallWatchdogTick();
    QVERIFY(!dialog->isVisible());
    m_clock.mono += 1'000;
    presentationManager()->onStallWatchdogTick();
    QVERIFY(dialog->isVisible());
    QCOMPARE(presentationManager()->stallDialog(), dialog); // reused
    QCOMPARE(logCount(QStringLiteral("[Transfer] stalled")), 2);

    // Progress resumes: the dialog says so and closes itself.
    m_clock.mono += 1'000;
    blocked.release.release();
    waitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 5000);
    QVERIFY(presentationManager()->runSucceeded());
}

void TestProgressPresentation::stallSkipTakesEffectOnRelease()
{
    presentationManager()->setClock(&m_clock);
    BlockedDestination blocked;
    blocked.install();
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    presentationManager()->startTasks(copyTasks(2), TransferPostAction::Shutdown, nullptr);
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    QTRY_VERIFY(presentationManager()->lastProgress().state == 2);
    m_clock.mono += 180'000;
    presentationManager()->onStallWatchdogTick();
    TransferStallDialog *dialog = presentationManager()->stallDialog();
    QVERIFY(dialog && dialog->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("TransferStallSkipButton")), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(blocked.worker && blocked.worker->skipCurrentRequested.load());
    int skips = 0;
    for (const QList<QVariant> &args : log)
        skips += args.first().toString() == QStringLiteral("[Transfer] user skipped file");
    QCOMPARE(skips, 1);

    blocked.release.release();
    waitIdle();
    QVERIFY(presentationManager()->runSucceeded());
    QVERIFY(presentationManager()->runHadIncompleteFiles());
    QVERIFY(!QFileInfo::exists(m_base + QStringLiteral("/dst/番組0.ts")));
    QVERIFY(QFileInfo::exists(m_base + QStringLiteral("/dst/番組1.ts")));
    // A skipped file leaves the run incomplete: no power-off.
    QVERIFY(m_backend.calls.isEmpty());
}

void TestProgressPresentation::stallCancelActsAsEmergencyStop()
{
    presentationManager()->setClock(&m_clock);
    BlockedDestination blocked;
    blocked.install();
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    presentationManager()->startTasks(copyTasks(2), TransferPostAction::None, nullptr);
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    QTRY_VERIFY(presentationManager()->lastProgress().state == 2);
    m_clock.mono += 180'000;
    presentationManager()->onStallWatchdogTick();
    TransferStallDialog *dialog = presentationManager()->stallDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("DangerButton")), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(blocked.worker && blocked.worker->cancelRequested.load());
    QVERIFY(windowLog().contains(QStringLiteral("緊急停止を要求しました...")));
    blocked.release.release();
    waitIdle();
    QVERIFY(presentationManager()->runCancelled());
    QStringList lines;
    for (const QList<QVariant> &args : log)
        lines.append(args.first().toString());
    QVERIFY(lines.contains(QStringLiteral("[Transfer] user canceled job")));
}

void TestProgressPresentation::stallResumeClosesTheDialog()
{
    presentationManager()->setClock(&m_clock);
    BlockedDestination blocked;
    blocked.install();
    QSignalSpy log(presentationManager(), &TransferExecutionManager::logMessage);
    presentationManager()->startTasks(copyTasks(3, 64 * 1024), TransferPostAction::None, nullptr);
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    QTRY_VERIFY(presentationManager()->lastProgress().state == 2);
    m_clock.mono += 200'000;
    presentationManager()->onStallWatchdogTick();
    QPointer<TransferStallDialog> dialog = presentationManager()->stallDialog();
    QVERIFY(dialog && dialog->isVisible());
    // Keep the run alive after the release so the resumption is seen while
    // the dialog is open: the next file blocks again.
    blocked.blockEnabled.store(true);
    m_clock.mono += 1'000; // past the window's update interval
    blocked.release.release();
    QVERIFY(blocked.entered.tryAcquire(1, 30000));
    QTRY_VERIFY(!presentationManager()->stallWatchdog().dialogShown());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("転送が再開しました"));
    QVERIFY(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 5000);
    QCOMPARE(windowLabel("TransferProgressHealthLabel"), QString());
    QStringList lines;
    for (const QList<QVariant> &args : log)
        lines.append(args.first().toString());
    QVERIFY(lines.contains(QStringLiteral("[Transfer] resumed")));
    blocked.release.release();
    waitIdle();
}

void TestProgressPresentation::stallOnAFuseShare()
{
    // A real stuck share needs a FUSE file system that this test mounts and
    // holds. Without the FUSE tools (fusermount3 and a mountable /dev/fuse)
    // the blocked-worker tests above stand in for it.
    const bool tools = !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()
                       || !QStandardPaths::findExecutable(QStringLiteral("fusermount")).isEmpty();
    if (!tools || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("FUSE is not available on this machine (no fusermount or /dev/fuse): the stall on a real blocked "
              "share is not tested here; the blocked-transfer tests cover the watchdog end to end");
    QSKIP("FUSE tools are present, but this build carries no FUSE file system of its own to mount");
}

PELMORA_TEST_MAIN(TestProgressPresentation)
#include "tst_progresspresentation.moc"
