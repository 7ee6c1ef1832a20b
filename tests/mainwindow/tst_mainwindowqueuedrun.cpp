// The queue road of the main window: a reservation list with a LAN endpoint
// runs through the queue runner, item by item, with the execution view and
// "予約を実行中" in the panel, the LAN interface's post action held back and
// the run's own post action applied once at its end.
#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/FakePowerBackend.h"

#include "app/AppSettingsStore.h"
#include "dialogs/SortConfirmationDialog.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/FileEndpointId.h"

#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <memory>

namespace {

void queuedRunStoreSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

bool queuedRunWaitIdle()
{
    return QTest::qWaitFor(
        [] {
            const TransferExecutionManager *m = TransferExecutionManager::instance();
            return !m->isRunning() && !m->isPlanning();
        },
        20000);
}

TransferReservationItem queuedRunLocalItem(const QString &source, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = destination;
    item.sourceEndpointIds = {FileEndpointId::local(source).toString()};
    item.destinationEndpointId = FileEndpointId::local(destination).toString();
    return item;
}

// A distribution from a LAN device into a local folder.
TransferReservationItem queuedRunLanSortItem(const QString &destination)
{
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.applySortRules = true;
    item.sourceEndpointIds = {
        FileEndpointId::lan(QStringLiteral("peer-s"), QStringLiteral("share"), QStringLiteral("rec/a.ts")).toString()};
    item.destinationDir = destination;
    item.destinationEndpointId = FileEndpointId::local(destination).toString();
    item.recoveredRuleSets = QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("set-1")},
                                                    {QStringLiteral("name"), QStringLiteral("Set")}}};
    return item;
}

TransferReservationItem queuedRunUploadItem(const QString &source)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.sourceEndpointIds = {FileEndpointId::local(source).toString()};
    item.destinationEndpointId =
        FileEndpointId::lan(QStringLiteral("peer-a"), QStringLiteral("share"), QStringLiteral("in")).toString();
    return item;
}

// The LAN transfer interface as a stand-in: holds every transfer until
// cancelled and records the post-action hold-back.
class QueuedRunFakeLanUi : public ReservedEndpointTransferHandler
{
public:
    QList<bool> deferCalls;
    int started = 0;
    int cancels = 0;
    bool pending = false;

    bool startReservedEndpointTransfer(const QList<FileEndpointId> &, const FileEndpointId &, bool,
                                       TransferConflictPolicy) override
    {
        ++started;
        pending = true;
        return true;
    }
    void cancelCurrent() override
    {
        ++cancels;
        if (pending) {
            pending = false;
            emit reservedTransferSettled(false, true, QString());
        }
    }
    void setDeferPostAction(bool defer) override { deferCalls.append(defer); }
    void settle(bool ok)
    {
        pending = false;
        emit reservedTransferSettled(ok, false, QString());
    }
};

QString queuedRunPanelStatus(MainWindow *window)
{
    auto *label = window->reservationPanel()->findChild<QLabel *>(QStringLiteral("TransferReservationPlanningStatus"));
    return label && !label->isHidden() ? label->text() : QString();
}

} // namespace

class TestMainWindowQueuedRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mixedListRunsThroughTheRunner_data();
    void mixedListRunsThroughTheRunner();
    void lanItemWithoutLanInterfaceFails();
    void emergencyStopReachesLanInterfaceAndRunner();
    void localListKeepsThePlanningRoad();
    void confirmationOfAQueuedItem_data();
    void confirmationOfAQueuedItem();
    void settingsKeepTheQueuedRunsPostAction();

private:
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_root;
    FakePowerBackend m_power;
};

void TestMainWindowQueuedRun::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindow-queuedrun"));
    queuedRunStoreSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    queuedRunStoreSetting(QStringLiteral("startup/panelCount"), 1);
    queuedRunStoreSetting(QStringLiteral("transfer/progressWindowShowDelayMs"), 600000);
    QVERIFY(queuedRunWaitIdle());
    m_power.calls.clear();
    SystemPowerActions::setBackend(&m_power);
    SystemPowerActions::setQuitFunction([] {});
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(true);
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMainWindowQueuedRun::cleanup()
{
    if (m_window && m_window->reservationQueueRunner() && m_window->reservationQueueRunner()->isRunning())
        m_window->reservationQueueRunner()->cancel();
    EndpointSortCoordinator::instance()->cancel();
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(false);
    QVERIFY(queuedRunWaitIdle());
    m_window.reset();
    m_root.reset();
    SystemPowerActions::setBackend(nullptr);
    SystemPowerActions::setQuitFunction({});
    TransferRecoveryJournal::clear();
}

void TestMainWindowQueuedRun::mixedListRunsThroughTheRunner_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("powerRequests");
    QTest::newRow("success") << "success" << 1;
    QTest::newRow("failure") << "fail" << 0;
    QTest::newRow("cancelled") << "cancel" << 0;
}

void TestMainWindowQueuedRun::mixedListRunsThroughTheRunner()
{
    QFETCH(QString, end);
    QFETCH(int, powerRequests);
    const QString source = m_root->filePath(QStringLiteral("in/show.ts"));
    const QString destination = m_root->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("in"))));
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(PelmoraTest::writeFile(source, QByteArray(200000, 's')));
    auto lanUi = std::make_unique<QueuedRunFakeLanUi>();
    m_window->setLanTransferUi(lanUi.get());

    TransferReservationStore *store = m_window->reservationStore();
    store->addItem(queuedRunLocalItem(source, destination));
    store->addItem(queuedRunLanSortItem(destination));
    m_window->ensureReservationPanel();
    TransferReservationPanel *panel = m_window->reservationPanel();
    QStringList statuses;
    QObject context;
    connect(m_window->reservationQueueRunner(), &ReservationQueueRunner::statusChanged, &context,
            [&statuses, this](const QString &) { statuses.append(queuedRunPanelStatus(m_window.get())); });

    m_window->onExecuteTransferReservations(TransferPostAction::Shutdown);
    QVERIFY(m_window->reservationQueueRunner()->isRunning());
    QVERIFY(m_window->isTransferBusy());
    QCOMPARE(lanUi->deferCalls, QList<bool>{true});
    const QString journalId = TransferRecoveryJournal::currentExecutionId();
    QVERIFY(!journalId.isEmpty());
    QCOMPARE(m_window->reservationQueueRunner()->journalExecutionId(), journalId);
    // The execution view lists the run; the check boxes are locked.
    QVERIFY(panel->isTransferRunning());
    auto *list = panel->findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
    QVERIFY(list->count() >= 2);
    for (int i = 0; i < list->count(); ++i)
        QVERIFY(!(list->item(i)->flags() & Qt::ItemIsUserCheckable));

    // Nothing can be added while the run is under way.
    m_window->onTransferReservationRequested(QStringList{source}, destination, TransferOperation::Copy);
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("転送の実行中は予約を追加できません。"));
    QCOMPARE(store->items().size(), 2);

    // The local item is planned and transferred through the main window's
    // hand-off, then the LAN distribution waits in the stand-in coordinator.
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    QTRY_COMPARE_WITH_TIMEOUT(coordinator->heldJobsForTesting().size(), 1, 30000);
    QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/show.ts")).size(), 200000);
    QCOMPARE(store->items().size(), 1);
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), journalId);
    QCOMPARE(statuses, (QStringList{QStringLiteral("予約 1 / 2 を実行中"), QStringLiteral("予約 2 / 2 を実行中")}));
    // The local item ran with no post action of its own.
    QVERIFY(m_power.calls.isEmpty());

    if (end == QLatin1String("cancel"))
        m_window->onReservationEmergencyStop();
    else
        QVERIFY(coordinator->finishHeldJobForTesting(coordinator->heldJobsForTesting().first(),
                                                     end == QLatin1String("success"), QString(),
                                                     QStringLiteral("相手PCで失敗しました。")));
    QTRY_VERIFY(!m_window->reservationQueueRunner()->isRunning());
    QVERIFY(!m_window->isTransferBusy());
    QCOMPARE(lanUi->deferCalls, (QList<bool>{true, false}));
    QVERIFY(!panel->isTransferRunning());
    QCOMPARE(queuedRunPanelStatus(m_window.get()), QString());
    QCOMPARE(m_power.calls.size(), powerRequests);
    if (powerRequests)
        QCOMPARE(m_power.methods(), QStringList{QStringLiteral("ScheduleShutdown")});
    if (end == QLatin1String("success")) {
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("予約の実行が完了しました。"));
        QVERIFY(store->items().isEmpty());
        QVERIFY(!TransferRecoveryJournal::exists());
        QCOMPARE(list->count(), 0);
    } else if (end == QLatin1String("cancel")) {
        // The held distribution ends as cancelled and says so.
        QCOMPARE(m_window->statusBar()->currentMessage(), EndpointSortCoordinator::cancelledMessage());
        QCOMPARE(store->items().size(), 1);
        QCOMPARE(list->count(), 1);
    } else {
        QCOMPARE(store->items().size(), 1);
        QCOMPARE(list->count(), 1);
    }
    m_window->setLanTransferUi(nullptr);
}

void TestMainWindowQueuedRun::lanItemWithoutLanInterfaceFails()
{
    const QString source = m_root->filePath(QStringLiteral("a.ts"));
    QVERIFY(PelmoraTest::writeFile(source, "a"));
    // The window brings its own LAN interface; the run is tried without one.
    QVERIFY(m_window->lanTransferUi());
    m_window->setLanTransferUi(nullptr);
    QVERIFY(!m_window->lanTransferUi());
    m_window->reservationStore()->addItem(queuedRunUploadItem(source));
    m_window->onExecuteTransferReservations(TransferPostAction::Shutdown);
    QTRY_VERIFY(!m_window->reservationQueueRunner()->isRunning());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("LAN転送を開始できませんでした。"));
    QVERIFY(m_window->logView()->toPlainText().contains(QStringLiteral("LAN転送を開始できませんでした。")));
    QVERIFY(!m_window->reservationPanel()->isTransferRunning());
    QCOMPARE(m_window->reservationStore()->items().size(), 1);
    QVERIFY(m_power.calls.isEmpty());
    QCOMPARE(PelmoraTest::readFile(source), QByteArray("a"));
}

void TestMainWindowQueuedRun::emergencyStopReachesLanInterfaceAndRunner()
{
    const QString source = m_root->filePath(QStringLiteral("a.ts"));
    QVERIFY(PelmoraTest::writeFile(source, "a"));
    QueuedRunFakeLanUi lanUi;
    m_window->setLanTransferUi(&lanUi);
    m_window->reservationStore()->addItem(queuedRunUploadItem(source));
    m_window->reservationStore()->addItem(queuedRunUploadItem(source));
    m_window->onExecuteTransferReservations(TransferPostAction::Shutdown);
    QCOMPARE(lanUi.started, 1);
    QVERIFY(m_window->reservationQueueRunner()->isRunning());
    QCOMPARE(queuedRunPanelStatus(m_window.get()), QStringLiteral("予約 1 / 2 を実行中"));

    m_window->reservationPanel()->findChild<QPushButton *>(QStringLiteral("DangerButton"))->click();
    QVERIFY(!m_window->reservationQueueRunner()->isRunning());
    // Stopped by the window and again, harmlessly, by the runner's cancel.
    QVERIFY(lanUi.cancels >= 1);
    QVERIFY(!lanUi.pending);
    QCOMPARE(lanUi.started, 1);
    QCOMPARE(lanUi.deferCalls, (QList<bool>{true, false}));
    QVERIFY(m_power.calls.isEmpty());
    QCOMPARE(m_window->reservationStore()->items().size(), 2);
    m_window->setLanTransferUi(nullptr);
}

void TestMainWindowQueuedRun::localListKeepsThePlanningRoad()
{
    const QString source = m_root->filePath(QStringLiteral("in/show.ts"));
    const QString destination = m_root->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("in"))));
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(PelmoraTest::writeFile(source, QByteArray(1000, 'l')));
    QueuedRunFakeLanUi lanUi;
    m_window->setLanTransferUi(&lanUi);
    m_window->reservationStore()->addItem(queuedRunLocalItem(source, destination));
    m_window->onExecuteTransferReservations(TransferPostAction::None);
    QVERIFY(!m_window->reservationQueueRunner()->isRunning());
    QVERIFY(lanUi.deferCalls.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->reservationStore()->items().size(), 0, 20000);
    QVERIFY(queuedRunWaitIdle());
    QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/show.ts")).size(), 1000);
    m_window->setLanTransferUi(nullptr);
}

void TestMainWindowQueuedRun::confirmationOfAQueuedItem_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestMainWindowQueuedRun::confirmationOfAQueuedItem()
{
    QFETCH(bool, accept);
    const QString source = m_root->filePath(QStringLiteral("in/drama 01.ts"));
    const QString destination = m_root->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("in"))));
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(PelmoraTest::writeFile(source, QByteArray(5000, 'd')));
    // A local item distributed by rules, then a LAN distribution the
    // stand-in coordinator holds.
    TransferReservationItem ruled = queuedRunLocalItem(source, destination);
    ruled.kind = ReservationKind::SortDistribution;
    ruled.applySortRules = true;
    ruled.recoveredRuleSets = QJsonArray{
        DistributionTest::ruleSet(QStringLiteral("drama"), {DistributionTest::keywordPattern(QStringLiteral("drama"))})
            .toJson()};
    m_window->reservationStore()->addItem(ruled);
    m_window->reservationStore()->addItem(queuedRunLanSortItem(destination));

    bool confirmationShown = false;
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&]() {
        auto *dialog = qobject_cast<SortConfirmationDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answerer.stop();
        confirmationShown = true;
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    answerer.start();
    QSignalSpy finished(m_window->reservationQueueRunner(), &ReservationQueueRunner::finished);
    m_window->onExecuteTransferReservations(TransferPostAction::Shutdown);
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    if (accept) {
        QTRY_COMPARE_WITH_TIMEOUT(coordinator->heldJobsForTesting().size(), 1, 30000);
        QVERIFY(confirmationShown);
        QCOMPARE(m_window->reservationStore()->items().size(), 1);
        // Copied into the folder its rule chose; the source stays.
        QStringList arrived;
        QDirIterator it(destination, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            arrived.append(it.next());
        QCOMPARE(arrived.size(), 1);
        QVERIFY2(arrived.first().endsWith(QStringLiteral("/drama 01.ts")), qPrintable(arrived.first()));
        QVERIFY(arrived.first() != destination + QStringLiteral("/drama 01.ts"));
        QCOMPARE(PelmoraTest::readFile(arrived.first()).size(), 5000);
        QCOMPARE(PelmoraTest::readFile(source).size(), 5000);
        QVERIFY(coordinator->finishHeldJobForTesting(coordinator->heldJobsForTesting().first(), true, QString(),
                                                     QString()));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.first().at(0).toBool());
        QVERIFY(m_window->reservationStore()->items().isEmpty());
        QCOMPARE(m_power.methods(), QStringList{QStringLiteral("ScheduleShutdown")});
        return;
    }
    // Cancelling the confirmation ends the whole run: nothing moves, the LAN
    // item never starts, no post action.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(confirmationShown);
    QVERIFY(!finished.first().at(0).toBool());
    QVERIFY(finished.first().at(1).toBool());
    QCOMPARE(finished.first().at(2).toString(), QStringLiteral("予約の実行をキャンセルしました。"));
    QVERIFY(coordinator->heldJobsForTesting().isEmpty());
    QCOMPARE(m_window->reservationStore()->items().size(), 2);
    QCOMPARE(PelmoraTest::readFile(source).size(), 5000);
    QVERIFY(m_power.calls.isEmpty());
    QVERIFY(!TransferRecoveryJournal::exists());
    QVERIFY(!m_window->isTransferBusy());
}

// Applying the settings puts the stored default post action into the panel
// while nothing runs; during a queued run the user's choice for the run stays
// (the runner reads it at its end).
void TestMainWindowQueuedRun::settingsKeepTheQueuedRunsPostAction()
{
    queuedRunStoreSetting(QStringLiteral("transfer/defaultPostAction"), QStringLiteral("sleep"));
    m_window->ensureReservationPanel();
    TransferReservationPanel *panel = m_window->reservationPanel();
    panel->setPostAction(TransferPostAction::None);
    m_window->applySettingsDialogChanges();
    QCOMPARE(panel->postAction(), TransferPostAction::Sleep);

    const QString destination = m_root->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(destination));
    m_window->reservationStore()->addItem(queuedRunLanSortItem(destination));
    m_window->onExecuteTransferReservations(TransferPostAction::Shutdown);
    QVERIFY(m_window->reservationQueueRunner()->isRunning());
    panel->setPostAction(TransferPostAction::ExitApp); // the user's choice during the run
    m_window->applySettingsDialogChanges();
    QCOMPARE(panel->postAction(), TransferPostAction::ExitApp);
    QVERIFY(m_window->reservationQueueRunner()->isRunning());
    m_window->reservationQueueRunner()->cancel();
    QTRY_VERIFY(!m_window->reservationQueueRunner()->isRunning());
    QVERIFY(m_power.calls.isEmpty());
}

PELMORA_TEST_MAIN(TestMainWindowQueuedRun)
#include "tst_mainwindowqueuedrun.moc"
