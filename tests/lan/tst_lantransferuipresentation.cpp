#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "collection/CollectionService.h"
#include "lan/protocol/LanDiagnosticLog.h"
#include "lan/protocol/LanTransferHistory.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanTransferUiController.h"
#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeSettings.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/TransferClock.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferStallDialog.h"
#include "reservations/TransferPreferences.h"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QMainWindow>
#include <QPushButton>

#include <memory>
#include <vector>

namespace {

class LanUiSetClock : public TransferClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return wall; }
    qint64 mono = 80'000;
    qint64 wall = 1'765'700'000'000;
};

// Stands for the auxiliary-window coordinator.
class LanUiRecordingHost : public ProgressWindowHost
{
public:
    bool isHostMinimized() const override { return false; }
    bool suppressAutoShow() const override { return false; }
    void registerWindow(const QString &key, QWidget *window) override { registered.insert(key, window); }
    void unregisterWindow(const QString &key) override { registered.remove(key); }
    void noteUserReveal(const QString &key) override { reveals.append(key); }
    QHash<QString, QWidget *> registered;
    QStringList reveals;
};

TransferProgressState lanUiState(TransferDirection direction, TransferSessionStatus status, int role = 0)
{
    TransferProgressState state;
    state.requestId = QStringLiteral("req-1");
    state.direction = direction;
    state.status = status;
    state.windowRole = role;
    state.peerDeviceId = QStringLiteral("peer-a");
    state.peerName = QStringLiteral("書斎PC");
    state.currentFileName = QStringLiteral("2026-12-14 ドキュメンタリー 地球の記録 第3回.ts");
    state.totalFiles = 4;
    state.completedFiles = 1;
    state.totalBytes = 4LL * 1024 * 1024 * 1024;
    state.completedBytes = 1536LL * 1024 * 1024;
    state.currentFileTotalBytes = 1024LL * 1024 * 1024;
    state.currentFileBytes = 256LL * 1024 * 1024;
    state.smoothedSpeedBps = 48.0 * 1024 * 1024;
    return state;
}

void lanUiSetMarquee(bool enabled)
{
    MarqueeConfig config = MarqueeSettings::load();
    config.enabled = enabled;
    MarqueeSettings::save(config);
}

int lanUiCount(const QSignalSpy &spy, const QString &line)
{
    int count = 0;
    for (const QList<QVariant> &args : spy)
        count += args.value(0).toString() == line ? 1 : 0;
    return count;
}

class TestLanTransferUiPresentation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void presentation_data();
    void presentation();
    void autoShowNoticeOncePerJob();
    void captionsShownOnce();
    void userRevealWinsOverBackgroundCollection();
    void sideJobs_data();
    void sideJobs();
    void closeWindowActionAfterCollection_data();
    void closeWindowActionAfterCollection();
    void receiverDismissal_data();
    void receiverDismissal();
    void endOfRunTotalsAgree_data();
    void endOfRunTotalsAgree();
    void stallWarning_data();
    void stallWarning();
    void stallSnoozeEndsOnTheClock();
    void layoutOfProgressWindow_data();
    void layoutOfProgressWindow();
    void layoutOfStallDialog();
    void peerLostShowsTheFailure_data();
    void peerLostShowsTheFailure();
    void diagnosticsGoToTheFile();

private:
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<LanTransferUiController> m_controller;
    LanUiSetClock m_clock;
    LanUiRecordingHost m_windowHost;
};

} // namespace

void TestLanTransferUiPresentation::init()
{
    AppSettingsStore::setValue(progressAutoShowSettingsKey(ProgressAutoShowKind::Lan), true);
    AppSettingsStore::setValue(progressAutoShowSettingsKey(ProgressAutoShowKind::Sort), true);
    AppSettingsStore::setValue(QStringLiteral("transfer/stallDetectionEnabled"), true);
    AppSettingsStore::setValue(QStringLiteral("transfer/stallWarningSeconds"), 60);
    AppSettingsStore::setValue(QStringLiteral("transfer/defaultPostAction"), QStringLiteral("none"));
    lanUiSetMarquee(false);
    CollectionService::instance()->setSuppressesProgressAutoShowForTesting(false);
    CollectionService::instance()->setRunningForTesting(false);
    m_main = std::make_unique<QMainWindow>();
    m_main->setObjectName(QStringLiteral("MainWindow"));
    m_main->resize(800, 600);
    m_main->show();
    m_controller = std::make_unique<LanTransferUiController>(m_main.get());
    m_controller->setClock(&m_clock);
    m_controller->setWindowHost(&m_windowHost);
}

void TestLanTransferUiPresentation::cleanup()
{
    m_controller.reset();
    m_main.reset();
    lanUiSetMarquee(false);
    CollectionService::instance()->setSuppressesProgressAutoShowForTesting(false);
    CollectionService::instance()->setRunningForTesting(false);
    m_windowHost.registered.clear();
    m_windowHost.reveals.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Window presentation over synthetic progress states: which states create,
// show or leave the one LAN window, in which mode, and the activity text.
void TestLanTransferUiPresentation::presentation_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("autoShow");
    QTest::addColumn<bool>("hostMinimized");
    QTest::addColumn<bool>("marquee");
    QTest::addColumn<bool>("backgroundCollection");
    QTest::addColumn<bool>("expectWindow");
    QTest::addColumn<bool>("expectVisible");
    QTest::addColumn<bool>("expectPlanning");
    QTest::addColumn<int>("expectRole");
    QTest::addColumn<QString>("expectActivity");
    QTest::addColumn<int>("expectNotices");

    const int send = int(TransferDirection::Send);
    const int receive = int(TransferDirection::Receive);
    const int remote = int(TransferDirection::RemoteOperation);
    const int transferring = int(TransferSessionStatus::Transferring);
    const QString sending = QStringLiteral("送信中");
    const QString receiving = QStringLiteral("受信中");
    const QString preparing = QStringLiteral("振り分け準備中");

    QTest::newRow("direction none is ignored")
        << 0 << transferring << 0 << 1 << true << false << false << false << false << false << false << 0
        << QString() << 0;
    QTest::newRow("sender transferring: shown in transfer mode")
        << send << transferring << 0 << 1 << true << false << false << false << true << true << false << 1
        << sending << 0;
    QTest::newRow("sender connecting: preparation")
        << send << int(TransferSessionStatus::Connecting) << 0 << 1 << true << false << false << false << true
        << true << true << 1 << preparing << 0;
    QTest::newRow("authenticating is shown as transfer")
        << send << int(TransferSessionStatus::Authenticating) << 0 << 1 << true << false << false << false << true
        << true << false << 1 << sending << 0;
    QTest::newRow("manifest phase outside transfer statuses: preparation")
        << send << int(TransferSessionStatus::Idle) << int(PlanningPhase::ExchangingManifest) << 1 << true << false
        << false << false << true << true << true << 1 << preparing << 0;
    QTest::newRow("manifest phase while transferring: transfer")
        << send << transferring << int(PlanningPhase::ExchangingManifest) << 1 << true << false << false << false
        << true << true << false << 1 << sending << 0;
    QTest::newRow("unset role falls back to sender")
        << send << transferring << 0 << 0 << true << false << false << false << true << true << false << 1
        << sending << 0;
    QTest::newRow("receiver shown without focus")
        << receive << transferring << 0 << 2 << true << false << false << false << true << true << false << 2
        << receiving << 0;
    QTest::newRow("receiver not shown while the main window is minimised")
        << receive << transferring << 0 << 2 << true << true << false << false << true << false << false << 2
        << receiving << 0;
    QTest::newRow("receiver final state leaves the window alone")
        << receive << int(TransferSessionStatus::Success) << 0 << 2 << true << false << false << false << false
        << false << false << 2 << QString() << 0;
    QTest::newRow("receiver failed state leaves the window alone")
        << receive << int(TransferSessionStatus::Failed) << 0 << 2 << true << false << false << false << false
        << false << false << 2 << QString() << 0;
    QTest::newRow("remote operation text")
        << remote << transferring << 0 << 1 << true << false << false << false << true << true << false << 1
        << QStringLiteral("リモート操作中") << 0;
    QTest::newRow("auto-show off: hidden with the notice line")
        << send << transferring << 0 << 1 << false << false << false << false << true << false << false << 1
        << sending << 1;
    QTest::newRow("router takes the news: hidden, no notice")
        << send << transferring << 0 << 1 << false << true << true << false << true << false << false << 1
        << sending << 0;
    QTest::newRow("router suppresses auto-show")
        << send << transferring << 0 << 1 << true << true << true << false << true << false << false << 1
        << sending << 0;
    QTest::newRow("minimised without the board: sender still shown")
        << send << transferring << 0 << 1 << true << true << false << false << true << true << false << 1
        << sending << 0;
    QTest::newRow("background collection: hidden")
        << send << transferring << 0 << 1 << true << false << false << true << true << false << false << 1
        << sending << 0;
    QTest::newRow("background collection does not hold back a receiver")
        << receive << transferring << 0 << 2 << true << false << false << true << true << true << false << 2
        << receiving << 0;
    QTest::newRow("background collection with auto-show off: no notice")
        << send << transferring << 0 << 1 << false << false << false << true << true << false << false << 1
        << sending << 0;
}

void TestLanTransferUiPresentation::presentation()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(int, phase);
    QFETCH(int, role);
    QFETCH(bool, autoShow);
    QFETCH(bool, hostMinimized);
    QFETCH(bool, marquee);
    QFETCH(bool, backgroundCollection);
    QFETCH(bool, expectWindow);
    QFETCH(bool, expectVisible);
    QFETCH(bool, expectPlanning);
    QFETCH(int, expectRole);
    QFETCH(QString, expectActivity);
    QFETCH(int, expectNotices);

    AppSettingsStore::setValue(progressAutoShowSettingsKey(ProgressAutoShowKind::Lan), autoShow);
    lanUiSetMarquee(marquee);
    CollectionService::instance()->setSuppressesProgressAutoShowForTesting(backgroundCollection);
    if (hostMinimized)
        m_main->setWindowState(Qt::WindowMinimized);

    QSignalSpy log(m_controller.get(), &LanTransferUiController::logLine);
    TransferProgressState state =
        lanUiState(TransferDirection(direction), TransferSessionStatus(status), role);
    state.phase = PlanningPhase(phase);
    emit LanTransferManager::instance()->progressUpdated(state);

    TransferProgressWindow *window = m_controller->progressWindow();
    QCOMPARE(window != nullptr, expectWindow);
    QCOMPARE(m_controller->activityText(), expectActivity);
    QCOMPARE(lanUiCount(log, QStringLiteral("転送を開始しました。進捗ウィンドウは自動では開きません。")), expectNotices);
    if (expectRole != 0 && direction != 0)
        QCOMPARE(int(m_controller->currentRole()), expectRole);
    if (!window)
        return;
    QCOMPARE(window->isVisible(), expectVisible);
    QCOMPARE(window->isPlanning(), expectPlanning);
    QCOMPARE(int(window->participantRole()), expectRole);
    QCOMPARE(m_windowHost.registered.value(QStringLiteral("progress.lan")), static_cast<QWidget *>(window));
    if (expectVisible && expectRole == 2)
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
}

// The snapshot's overall and file texts carry their captions already; the
// window shows each caption once.
void TestLanTransferUiPresentation::captionsShownOnce()
{
    emit LanTransferManager::instance()->progressUpdated(
        lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring, 1));
    QStringList texts;
    for (QLabel *label : m_controller->progressWindow()->findChildren<QLabel *>())
        texts.append(label->text());
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QStringLiteral("全体: ")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("進捗: ")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("全体: 全体")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("進捗: 進捗")), qPrintable(all));
}

// The notice line comes once per job, however many states arrive, and again
// for the next job.
void TestLanTransferUiPresentation::autoShowNoticeOncePerJob()
{
    AppSettingsStore::setValue(progressAutoShowSettingsKey(ProgressAutoShowKind::Lan), false);
    QSignalSpy log(m_controller.get(), &LanTransferUiController::logLine);
    const QString notice = QStringLiteral("転送を開始しました。進捗ウィンドウは自動では開きません。");
    for (int i = 0; i < 3; ++i)
        emit LanTransferManager::instance()->progressUpdated(
            lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring, 1));
    QCOMPARE(lanUiCount(log, notice), 1);
    QVERIFY(!m_controller->progressWindow()->isVisible());

    // The user asks for the window: shown whatever the setting.
    m_controller->revealProgressWindow();
    QVERIFY(m_controller->progressWindow()->isVisible());
    QCOMPARE(m_windowHost.reveals, QStringList{QStringLiteral("progress.lan")});
}

// While a collection runs in the background the window stays down, unless
// the user asked for it during the job.
void TestLanTransferUiPresentation::userRevealWinsOverBackgroundCollection()
{
    CollectionService::instance()->setSuppressesProgressAutoShowForTesting(true);
    const TransferProgressState state = lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring, 1);
    emit LanTransferManager::instance()->progressUpdated(state);
    QVERIFY(!m_controller->progressWindow()->isVisible());

    m_controller->revealProgressWindow();
    TransferProgressWindow *window = m_controller->progressWindow();
    QVERIFY(window->isVisible());
    window->hide();
    emit LanTransferManager::instance()->progressUpdated(state);
    QVERIFY(window->isVisible());
    QVERIFY(m_controller->progressRevealedByUser());
}

// Distribution, collection and endpoint operations share the window; their
// completion finishes a visible window (a "キャンセル" failure as cancelled)
// and always clears the activity text.
void TestLanTransferUiPresentation::sideJobs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expectTitle");
    QTest::addColumn<QString>("expectActivity");

    QTest::newRow("distribution success") << QStringLiteral("sort") << true << QString()
                                          << QStringLiteral("LAN転送進捗 - Pelmora") << QStringLiteral("振り分け中");
    QTest::newRow("distribution cancelled") << QStringLiteral("sort") << false
                                            << QStringLiteral("キャンセルされました。")
                                            << QStringLiteral("LAN転送進捗 - Pelmora") << QStringLiteral("振り分け中");
    QTest::newRow("collection success") << QStringLiteral("collection") << true << QString()
                                        << QStringLiteral("LAN差分回収 - Pelmora") << QStringLiteral("回収中");
    QTest::newRow("collection failure") << QStringLiteral("collection") << false << QStringLiteral("接続が切れました。")
                                        << QStringLiteral("LAN差分回収 - Pelmora") << QStringLiteral("回収中");
}

void TestLanTransferUiPresentation::sideJobs()
{
    QFETCH(QString, kind);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(QString, expectTitle);
    QFETCH(QString, expectActivity);

    TransferProgressState state = lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring);
    state.message = expectActivity;
    // First the planning steps, then the transfer.
    TransferProgressState planning = state;
    planning.phase = PlanningPhase::EvaluatingRules;
    planning.status = TransferSessionStatus::Preparing;
    planning.hasCollectionFields = kind == QLatin1String("collection");
    planning.collectionRuleSets = {QStringLiteral("ドラマ")};
    state.phase = PlanningPhase::Transferring;

    QSignalSpy activity(m_controller.get(), &LanTransferUiController::activityChanged);
    if (kind == QLatin1String("sort")) {
        emit EndpointSortCoordinator::instance()->progress(planning);
        QVERIFY(m_controller->progressWindow()->isPlanning());
        QCOMPARE(m_controller->autoShowKind(), ProgressAutoShowKind::Sort);
        emit EndpointSortCoordinator::instance()->progress(state);
    } else {
        emit CollectionService::instance()->progress(planning);
        QVERIFY(m_controller->progressWindow()->isPlanning());
        QCOMPARE(m_controller->progressWindow()->windowTitle(), QStringLiteral("LAN差分回収 - Pelmora"));
        emit CollectionService::instance()->progress(state);
    }
    TransferProgressWindow *window = m_controller->progressWindow();
    QVERIFY(window->isVisible());
    QVERIFY(!window->isPlanning());
    QVERIFY(window->isRunning());
    QCOMPARE(window->windowTitle(), expectTitle);
    QCOMPARE(m_controller->activityText(), expectActivity);
    QCOMPARE(int(m_controller->currentRole()), 1);

    if (kind == QLatin1String("sort"))
        emit EndpointSortCoordinator::instance()->finished(QStringLiteral("job"), success, QString(), message,
                                                           QString(), QString(), QString());
    else
        emit CollectionService::instance()->finished(QStringLiteral("profile"), success, message);
    QVERIFY(!window->isRunning());
    QVERIFY(m_controller->activityText().isEmpty());
    QVERIFY(activity.count() >= 3);
}

void TestLanTransferUiPresentation::closeWindowActionAfterCollection_data()
{
    QTest::addColumn<int>("postAction");
    QTest::addColumn<bool>("collectionStillRuns");
    QTest::addColumn<bool>("expectDismissed");
    QTest::newRow("close window after the collection") << int(TransferPostAction::CloseWindow) << false << true;
    QTest::newRow("another action keeps it") << int(TransferPostAction::None) << false << false;
    QTest::newRow("a collection still running keeps it") << int(TransferPostAction::CloseWindow) << true << false;
}

// The close-window post action waits 800 ms on the clock, then closes the
// window only when nothing runs any more.
void TestLanTransferUiPresentation::closeWindowActionAfterCollection()
{
    QFETCH(int, postAction);
    QFETCH(bool, collectionStillRuns);
    QFETCH(bool, expectDismissed);

    TransferProgressState state = lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring);
    state.phase = PlanningPhase::Transferring;
    emit CollectionService::instance()->progress(state);
    QPointer<TransferProgressWindow> window = m_controller->progressWindow();
    QVERIFY(window && window->isVisible());
    window->setPostAction(TransferPostAction(postAction));
    emit CollectionService::instance()->finished(QStringLiteral("profile"), true, QString());
    CollectionService::instance()->setRunningForTesting(collectionStillRuns);

    m_clock.mono += LanTransferUiController::kCloseWindowDismissMs - 1;
    m_controller->runDueDeadlines();
    QVERIFY(m_controller->progressWindow());
    m_clock.mono += 1;
    m_controller->runDueDeadlines();
    QCOMPARE(m_controller->progressWindow() == nullptr, expectDismissed);
    if (expectDismissed) {
        QVERIFY(!window || !window->isVisible());
        QVERIFY(!m_windowHost.registered.contains(QStringLiteral("progress.lan")));
        QTRY_VERIFY(window.isNull());
    }
    CollectionService::instance()->setRunningForTesting(false);
}

void TestLanTransferUiPresentation::receiverDismissal_data()
{
    QTest::addColumn<bool>("problem");
    QTest::addColumn<bool>("keepActive");
    QTest::addColumn<int>("firstCheckMs");
    QTest::addColumn<bool>("goneAtFirstCheck");
    QTest::newRow("clean receive: gone after 2000 ms") << false << false << 2000 << true;
    QTest::newRow("clean receive: gone even while active") << false << true << 2000 << true;
    QTest::newRow("failed receive, not active: gone after 5000 ms") << true << false << 5000 << true;
    QTest::newRow("failed receive while active: kept") << true << true << 5000 << false;
}

// A receiver's window goes away by itself on the clock; after a problem it
// stays while it is the active window and goes at the first check at which
// it is not.
void TestLanTransferUiPresentation::receiverDismissal()
{
    QFETCH(bool, problem);
    QFETCH(bool, keepActive);
    QFETCH(int, firstCheckMs);
    QFETCH(bool, goneAtFirstCheck);

    emit LanTransferManager::instance()->progressUpdated(
        lanUiState(TransferDirection::Receive, TransferSessionStatus::Transferring, 2));
    QPointer<TransferProgressWindow> window = m_controller->progressWindow();
    QVERIFY(window && window->isVisible());
    if (keepActive) {
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
    }
    m_controller->scheduleRemoteProgressDismissForTesting(QStringLiteral("req-1"), problem);
    QCOMPARE(m_controller->pendingDismissKey(), QStringLiteral("req-1"));

    m_clock.mono += firstCheckMs - 1;
    m_controller->runDueDeadlines();
    QVERIFY(m_controller->progressWindow());
    m_clock.mono += 1;
    m_controller->runDueDeadlines();
    QCOMPARE(m_controller->progressWindow() == nullptr, goneAtFirstCheck);
    if (!goneAtFirstCheck) {
        // Still active at the next check: kept again; then it loses focus.
        m_clock.mono += LanTransferUiController::kReceiverProblemDismissMs;
        m_controller->runDueDeadlines();
        QVERIFY(m_controller->progressWindow());
        m_main->activateWindow();
        QTRY_VERIFY(!window->isActiveWindow());
        m_clock.mono += LanTransferUiController::kReceiverProblemDismissMs;
        m_controller->runDueDeadlines();
        QVERIFY(!m_controller->progressWindow());
    }
    QVERIFY(m_controller->pendingDismissKey().isEmpty());
    QTRY_VERIFY(window.isNull());

    // The next job makes a new window.
    emit LanTransferManager::instance()->progressUpdated(
        lanUiState(TransferDirection::Receive, TransferSessionStatus::Transferring, 2));
    QVERIFY(m_controller->progressWindow());
}

void TestLanTransferUiPresentation::endOfRunTotalsAgree_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("success");
    QTest::newRow("host receiving a distribution") << QStringLiteral("receive") << true;
    QTest::newRow("distribution run on the host") << QStringLiteral("sort") << true;
    QTest::newRow("host receiving, failed") << QStringLiteral("receive") << false;
}

// The last report the window drew said 8.00 MB of 36.24 MB (22 %); the
// reports after it came within the window's update interval or were the
// final ones the receiver's window does not draw. When the run ends well
// its overall line says all of it is done, beside 完了; a failure keeps
// what was last shown.
void TestLanTransferUiPresentation::endOfRunTotalsAgree()
{
    QFETCH(QString, kind);
    QFETCH(bool, success);
    const qint64 total = 38'000'000;
    TransferProgressState state = kind == QLatin1String("receive")
        ? lanUiState(TransferDirection::Receive, TransferSessionStatus::Transferring, 2)
        : lanUiState(TransferDirection::RemoteOperation, TransferSessionStatus::Transferring, 1);
    state.phase = PlanningPhase::Transferring;
    state.totalBytes = total;
    state.completedBytes = 8 * 1024 * 1024;
    state.totalFiles = 9;
    state.completedFiles = 2;
    const auto report = [&kind](const TransferProgressState &s) {
        if (kind == QLatin1String("receive"))
            emit LanTransferManager::instance()->progressUpdated(s);
        else
            emit EndpointSortCoordinator::instance()->progress(s);
    };
    report(state);
    TransferProgressWindow *window = m_controller->progressWindow();
    QVERIFY(window && window->isVisible());
    auto *overall = window->findChild<QLabel *>(QStringLiteral("TransferProgressOverallLabel"));
    QVERIFY(overall);
    QCOMPARE(overall->text(), QStringLiteral("全体: 8.00 MB / 36.24 MB  22%"));
    // Later reports within the same update interval (the clock stands).
    state.completedBytes = total - 1024 * 1024;
    state.completedFiles = 8;
    report(state);
    TransferProgressState last = state;
    last.completedBytes = total - 3 * 1024 * 1024;
    last.skippedBytes = 3 * 1024 * 1024;
    last.completedFiles = 8;
    last.skippedFiles = 1;
    last.status = success ? TransferSessionStatus::Success : TransferSessionStatus::Failed;
    report(last);
    if (kind == QLatin1String("receive"))
        emit LanTransferManager::instance()->transferFinished(success, false,
                                                             success ? QStringLiteral("受信が完了しました。")
                                                                     : QStringLiteral("接続が切れました。"),
                                                             last);
    else
        emit EndpointSortCoordinator::instance()->finished(QStringLiteral("job"), success, QString(), QString(),
                                                           QString(), QString(), QString());
    QVERIFY(!window->isRunning());
    if (success) {
        QCOMPARE(overall->text(), QStringLiteral("全体: 36.24 MB / 36.24 MB  100%"));
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("TransferProgressStatusLabel"))->text(),
                 QStringLiteral("状態: 完了"));
    } else {
        QCOMPARE(overall->text(), QStringLiteral("全体: 8.00 MB / 36.24 MB  22%"));
    }
}

void TestLanTransferUiPresentation::stallWarning_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<bool>("detection");
    QTest::addColumn<bool>("expectDialog");
    const int transferring = int(TransferSessionStatus::Transferring);
    QTest::newRow("sender stalled") << 1 << transferring << 60 << true << true;
    QTest::newRow("sender below the warning time") << 1 << transferring << 59 << true << false;
    QTest::newRow("receiver never warned") << 2 << transferring << 600 << true << false;
    QTest::newRow("completing is not stalled") << 1 << int(TransferSessionStatus::Completing) << 600 << true << false;
    QTest::newRow("detection off") << 1 << transferring << 600 << false << false;
}

void TestLanTransferUiPresentation::stallWarning()
{
    QFETCH(int, role);
    QFETCH(int, status);
    QFETCH(int, idleSeconds);
    QFETCH(bool, detection);
    QFETCH(bool, expectDialog);

    AppSettingsStore::setValue(QStringLiteral("transfer/stallDetectionEnabled"), detection);
    TransferProgressState state =
        lanUiState(role == 2 ? TransferDirection::Receive : TransferDirection::Send, TransferSessionStatus(status),
                   role);
    state.idleSeconds = idleSeconds;
    emit LanTransferManager::instance()->progressUpdated(state);
    TransferStallDialog *dialog = m_controller->stallDialog();
    QCOMPARE(dialog != nullptr && dialog->isVisible(), expectDialog);
    if (!expectDialog)
        return;
    QVERIFY(dialog->isLanMode());
    QCOMPARE(dialog->parentWidget(), static_cast<QWidget *>(m_controller->progressWindow()));
    // The percent is the stuck file's own: 256 MiB of 1 GiB.
    bool percentShown = false;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        percentShown = percentShown || label->text().contains(QStringLiteral("25%"));
    QVERIFY(percentShown);

    // Cancel in the dialog ends the LAN transfer and hides the warning.
    emit dialog->cancelAllRequested();
    QVERIFY(!dialog->isVisible());
}

// "Wait longer" keeps the warning down for the warning time on the clock,
// then the next stalled state raises it again.
void TestLanTransferUiPresentation::stallSnoozeEndsOnTheClock()
{
    TransferProgressState state = lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring, 1);
    state.idleSeconds = 120;
    emit LanTransferManager::instance()->progressUpdated(state);
    TransferStallDialog *dialog = m_controller->stallDialog();
    QVERIFY(dialog && dialog->isVisible());

    emit dialog->waitMoreRequested();
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_controller->isStallWarningSnoozed());
    emit LanTransferManager::instance()->progressUpdated(state);
    QVERIFY(!dialog->isVisible());

    m_clock.mono += 59'999;
    m_controller->runDueDeadlines();
    emit LanTransferManager::instance()->progressUpdated(state);
    QVERIFY(!dialog->isVisible());

    m_clock.mono += 1;
    m_controller->runDueDeadlines();
    QVERIFY(!m_controller->isStallWarningSnoozed());
    emit LanTransferManager::instance()->progressUpdated(state);
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_controller->stallDialog(), dialog);
}

void TestLanTransferUiPresentation::layoutOfProgressWindow_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("preparing") << QStringLiteral("preparing");
    QTest::newRow("transferring") << QStringLiteral("transferring");
    QTest::newRow("completed") << QStringLiteral("completed");
    QTest::newRow("receiver") << QStringLiteral("receiver");
    QTest::newRow("peer lost") << QStringLiteral("peer lost");
}

// The LAN window as the controller fills it, in Japanese and English.
void TestLanTransferUiPresentation::layoutOfProgressWindow()
{
    QFETCH(QString, stage);
    std::vector<std::unique_ptr<LanTransferUiController>> controllers;
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            auto controller = std::make_unique<LanTransferUiController>(m_main.get());
            controller->setClock(&m_clock);
            const bool receiver = stage == QLatin1String("receiver");
            TransferProgressState state =
                lanUiState(receiver ? TransferDirection::Receive : TransferDirection::Send,
                           stage == QLatin1String("preparing") ? TransferSessionStatus::SendingManifest
                                                               : TransferSessionStatus::Transferring,
                           receiver ? 2 : 1);
            state.message = QStringLiteral("マニフェストを送信中");
            state.processingLocation = QStringLiteral("/srv/録画/ドキュメンタリー");
            state.elapsedMs = 65'000;
            emit LanTransferManager::instance()->progressUpdated(state);
            TransferProgressWindow *window = controller->progressWindow();
            if (stage == QLatin1String("completed")) {
                window->showCompletion(true, false, QStringLiteral("4 件のファイルを送信しました。"), false);
                window->setRunning(false);
            } else if (stage == QLatin1String("peer lost")) {
                window->showCompletion(false, false, QStringLiteral("転送中に切断されました。"), false);
                window->setRunning(false);
            }
            window->show();
            window->resize(window->sizeHint().expandedTo(window->minimumSizeHint()));
            controllers.push_back(std::move(controller));
            return std::unique_ptr<QWidget>(window);
        },
        {QStringLiteral("TransferProgressLog")}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("lan-progress-%1").arg(stage));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLanTransferUiPresentation::layoutOfStallDialog()
{
    std::vector<std::unique_ptr<LanTransferUiController>> controllers;
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            auto controller = std::make_unique<LanTransferUiController>(m_main.get());
            controller->setClock(&m_clock);
            TransferProgressState state =
                lanUiState(TransferDirection::Send, TransferSessionStatus::Transferring, 1);
            state.idleSeconds = 184;
            emit LanTransferManager::instance()->progressUpdated(state);
            TransferStallDialog *dialog = controller->stallDialog();
            // The audit takes a top-level widget: the dialog leaves its window.
            dialog->setParent(nullptr, Qt::Dialog);
            dialog->show();
            controllers.push_back(std::move(controller));
            return std::unique_ptr<QWidget>(dialog);
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("lan-stall-dialog"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLanTransferUiPresentation::peerLostShowsTheFailure_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("role");
    QTest::newRow("sending") << int(TransferDirection::Send) << 1;
    QTest::newRow("receiving") << int(TransferDirection::Receive) << 2;
}

// The peer is lost in the middle of a transfer: the window leaves its
// running look, says so in its state line and stops its speed and time.
void TestLanTransferUiPresentation::peerLostShowsTheFailure()
{
    QFETCH(int, direction);
    QFETCH(int, role);
    TransferProgressState state = lanUiState(TransferDirection(direction), TransferSessionStatus::Transferring, role);
    emit LanTransferManager::instance()->progressUpdated(state);
    QPointer<TransferProgressWindow> window = m_controller->progressWindow();
    QVERIFY(window && window->isVisible());
    const auto label = [&window](const char *name) {
        auto *found = window->findChild<QLabel *>(QLatin1String(name));
        return found ? found->text() : QStringLiteral("<missing>");
    };
    QVERIFY(label("TransferProgressSpeedLabel") != QStringLiteral("転送速度: -"));

    const QString lost = QStringLiteral("転送中に切断されました。");
    state.status = TransferSessionStatus::Failed;
    state.errorMessage = lost;
    emit LanTransferManager::instance()->transferFinished(false, false, lost, state);
    QVERIFY(window);
    QVERIFY(!window->isRunning());
    QCOMPARE(label("TransferProgressStatusLabel"), QStringLiteral("状態: エラー - %1").arg(lost));
    QCOMPARE(label("TransferProgressSpeedLabel"), QStringLiteral("転送速度: -"));
    QCOMPARE(label("TransferProgressEtaLabel"), QStringLiteral("残り時間: -"));
}

// Session traces reach the diagnostic file, not the user's log; what a user
// reads passes on.
void TestLanTransferUiPresentation::diagnosticsGoToTheFile()
{
    QFile::remove(LanDiagnosticLog::filePath());
    QStringList shown;
    connect(m_controller.get(), &LanTransferUiController::logLine, this,
            [&shown](const QString &line) { shown << line; });
    const QString trace = QStringLiteral("[LAN] session=abc kind=Incoming execution=- request=r1 state=Idle "
                                         "closeSrc=- peer=PC-A thread=7f01 session destroyed discard pending "
                                         "requestId=r1 items=0");
    const QString request = QStringLiteral("ShareList request id=s1 device=dev-1");
    const QString news = QStringLiteral("共有フォルダの確認を開始しました: PC-A");
    emit LanTransferManager::instance()->logLine(trace);
    emit LanTransferManager::instance()->logLine(request);
    emit LanTransferManager::instance()->logLine(news);
    const QString sortStep = QStringLiteral("[Sort] rule planning started files=2 thread=7f30a1c8ba00");
    emit EndpointSortCoordinator::instance()->logLine(sortStep);
    QCOMPARE(shown, QStringList{news});
    QFile file(LanDiagnosticLog::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY(written.contains(trace));
    QVERIFY(written.contains(request));
    QVERIFY(written.contains(sortStep));
    QVERIFY(!written.contains(news));
}

PELMORA_TEST_MAIN(TestLanTransferUiPresentation)
#include "tst_lantransferuipresentation.moc"
