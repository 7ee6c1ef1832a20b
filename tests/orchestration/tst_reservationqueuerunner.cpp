#include "TestSupport.h"

#include "QueueRunHandOff.h"

#include "app/AppSettingsStore.h"
#include "dialogs/TransferRecoveryPrompt.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/FileEndpointId.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>

#include <memory>

namespace {

QString lanId(const QString &device, const QString &path = QStringLiteral("rec/a.ts"))
{
    return FileEndpointId::lan(device, QStringLiteral("share"), path).toString();
}

bool writeBytes(const QString &path, qint64 size, char fill = 'q')
{
    QDir().mkpath(QFileInfo(path).path());
    return PelmoraTest::writeFile(path, QByteArray(int(size), fill));
}

TransferReservationItem localItem(const QString &source, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = destination;
    return item;
}

// Upload of a local file to a LAN device.
TransferReservationItem uploadItem(const QString &source, const QString &device = QStringLiteral("peer-a"))
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.sourceEndpointIds = {FileEndpointId::local(source).toString()};
    item.destinationEndpointId = lanId(device, QStringLiteral("in"));
    return item;
}

QJsonArray someRuleSets()
{
    return QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("set-1")},
                                  {QStringLiteral("name"), QStringLiteral("Set")}}};
}

// Distribution of LAN files into a local folder.
TransferReservationItem lanSortItem(const QString &destination, bool withRules = true)
{
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.applySortRules = true;
    item.sourceEndpointIds = {lanId(QStringLiteral("peer-s"))};
    item.destinationDir = destination;
    item.destinationEndpointId = FileEndpointId::local(destination).toString();
    if (withRules)
        item.recoveredRuleSets = someRuleSets();
    return item;
}

// The LAN transfer interface as a stand-in.
class FakeLanTransferUi : public ReservedEndpointTransferHandler
{
public:
    enum class Mode { SettleOk, SettleFail, SettleCancel, Refuse, Hold };
    Mode mode = Mode::SettleOk;
    int started = 0;
    int cancels = 0;
    bool pending = false;

    bool startReservedEndpointTransfer(const QList<FileEndpointId> &, const FileEndpointId &, bool,
                                       TransferConflictPolicy) override
    {
        ++started;
        switch (mode) {
        case Mode::Refuse:
            return false;
        case Mode::Hold:
            pending = true;
            return true;
        case Mode::SettleOk:
            emit reservedTransferSettled(true, false, QString());
            return true;
        case Mode::SettleFail:
            emit reservedTransferSettled(false, false, QString());
            return true;
        case Mode::SettleCancel:
            emit reservedTransferSettled(false, true, QString());
            return true;
        }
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
};

struct RunRecorder
{
    explicit RunRecorder(ReservationQueueRunner *runner)
        : status(runner, &ReservationQueueRunner::statusChanged)
        , finished(runner, &ReservationQueueRunner::finished)
    {
    }
    QSignalSpy status;
    QSignalSpy finished;

    QStringList statuses() const
    {
        QStringList out;
        for (const QList<QVariant> &args : status)
            out.append(args.first().toString());
        return out;
    }
    bool success() const { return finished.first().at(0).toBool(); }
    bool cancelled() const { return finished.first().at(1).toBool(); }
    QString message() const { return finished.first().at(2).toString(); }
    TransferPostAction post() const { return finished.first().at(3).value<TransferPostAction>(); }
};

// The post step of the main window after a queued run, over a fake power backend.
struct QueuePowerBackend
{
    QList<TransferPostAction> requests;
    void onRunFinished(bool success, bool cancelled, const QString &, TransferPostAction post)
    {
        if (success && !cancelled && post != TransferPostAction::None)
            requests.append(post);
    }
};

class TestReservationQueueRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lanDispatchDecision();
    void statusesAndCompletion();
    void failureRows_data();
    void failureRows();
    void coordinatorEndsJobInsideStart();
    void cancelRows_data();
    void cancelRows();
    void journalQuestion_data();
    void journalQuestion();
    void journalQuestionThroughTheBox();
    void otherReportsIgnored();
    void startIgnoredWhileRunning();
    void postActionCarried_data();
    void postActionCarried();
    void watchJobStoresNone();
    void mixedListRunsBothUnderOneJournal();
    void twoLocalItemsRunInTurn();
    void powerRequestOnlyAfterSuccess_data();
    void powerRequestOnlyAfterSuccess();
    void journalKeepsEachItemsRules();
    void leftoverJournalNeverTakenOver_data();
    void leftoverJournalNeverTakenOver();
    void managerIgnoresForeignJournalOfQueuedRun();

private:
    void waitIdle();
    QTemporaryDir m_dir;
    QString m_base;
    int m_run = 0;
    ReservationQueueRunner *m_runner = nullptr;
    TransferUiController *m_ui = nullptr;
    FakeLanTransferUi *m_lan = nullptr;
    TransferReservationStore *m_store = nullptr;
    QueueRunHandOff m_handOff;
    QObject *m_context = nullptr;
};

} // namespace

void TestReservationQueueRunner::initTestCase()
{
    TransferReservationItem::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    // The runner is under test, not the window: building the progress window
    // on the GUI thread would let a short transfer finish before a cancel.
    TransferExecutionManager::instance()->setProgressWindowSuppressed(true);
}

void TestReservationQueueRunner::waitIdle()
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isRunning() && !manager->isPlanning(), 60000);
    QCoreApplication::processEvents();
}

void TestReservationQueueRunner::init()
{
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + QString::number(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
    TransferRecoveryJournal::clear();
    persistTransferPostAction(TransferPostAction::None);
    m_context = new QObject;
    m_runner = new ReservationQueueRunner(m_context);
    m_ui = new TransferUiController(m_context);
    m_lan = new FakeLanTransferUi;
    m_lan->setParent(m_context);
    m_runner->setLanTransferUi(m_lan);
    m_store = new TransferReservationStore(m_context);
    m_handOff = QueueRunHandOff();
    m_handOff.connect(m_runner, m_ui, m_context);
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(false);
}

void TestReservationQueueRunner::cleanup()
{
    waitIdle();
    EndpointSortCoordinator::instance()->cancel();
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(false);
    delete m_context;
    m_context = nullptr;
    TransferExecutionManager::instance()->setQueuedRunActive(false);
    TransferRecoveryJournal::clear();
}

void TestReservationQueueRunner::lanDispatchDecision()
{
    const QString src = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(!ReservationQueueRunner::needsLanDispatch({}));
    QVERIFY(!ReservationQueueRunner::needsLanDispatch({localItem(src, m_base)}));
    QVERIFY(ReservationQueueRunner::needsLanDispatch({localItem(src, m_base), uploadItem(src)}));
    QVERIFY(ReservationQueueRunner::needsLanDispatch({lanSortItem(m_base)}));
}

void TestReservationQueueRunner::statusesAndCompletion()
{
    const QString src = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(writeBytes(src, 10));
    m_store->addItem(uploadItem(src));
    m_store->addItem(uploadItem(src, QStringLiteral("peer-b")));
    const QList<TransferReservationItem> items = m_store->items();
    RunRecorder rec(m_runner);
    m_runner->start(items, TransferPostAction::Sleep, nullptr, m_store, nullptr);
    QCOMPARE(rec.finished.size(), 1);
    QCOMPARE(rec.statuses(), (QStringList{QStringLiteral("予約 1 / 2 を実行中"), QStringLiteral("予約 2 / 2 を実行中"),
                                          QString()}));
    QVERIFY(rec.success());
    QVERIFY(!rec.cancelled());
    QCOMPARE(rec.message(), QStringLiteral("予約の実行が完了しました。"));
    QCOMPARE(rec.post(), TransferPostAction::Sleep);
    QVERIFY(m_store->items().isEmpty());
    QVERIFY(!m_runner->isRunning());
    QVERIFY(!TransferRecoveryJournal::exists());
    QCOMPARE(m_lan->started, 2);
}

void TestReservationQueueRunner::failureRows_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("lanMode");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("message"); // empty: any non-empty text

    const int ok = int(FakeLanTransferUi::Mode::SettleOk);
    QTest::newRow("endpoints do not decode") << "nodestination" << ok << false
                                             << QStringLiteral("予約 1: 転送元または転送先が無効です。");
    QTest::newRow("mixed sources") << "mixed" << ok << false << QStringLiteral("混在したコピー元は扱えません。");
    QTest::newRow("different peers") << "twopeers" << ok << false
                                     << QStringLiteral("異なる相手PC同士のコピーは今回未対応です。");
    QTest::newRow("no LAN controller") << "nocontroller" << ok << false
                                       << QStringLiteral("LAN転送を開始できませんでした。");
    QTest::newRow("controller refuses") << "upload" << int(FakeLanTransferUi::Mode::Refuse) << false
                                        << QStringLiteral("LAN転送を開始できませんでした。");
    QTest::newRow("controller fails without text") << "upload" << int(FakeLanTransferUi::Mode::SettleFail) << false
                                                   << QStringLiteral("予約の実行に失敗しました。");
    QTest::newRow("controller cancelled without text")
        << "upload" << int(FakeLanTransferUi::Mode::SettleCancel) << true
        << QStringLiteral("予約の実行をキャンセルしました。");
    QTest::newRow("same peer operation unreachable") << "samepeer" << ok << false << QString();
    QTest::newRow("distribution without rule sets")
        << "sortnorules" << ok << false << QStringLiteral("予約 1: 振り分け条件セットを1つ以上選択してください。");
    QTest::newRow("local planning fails") << "localmissing" << ok << false << QString();
}

void TestReservationQueueRunner::failureRows()
{
    QFETCH(QString, shape);
    QFETCH(int, lanMode);
    QFETCH(bool, cancelled);
    QFETCH(QString, message);
    const QString src = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(writeBytes(src, 10));
    m_lan->mode = FakeLanTransferUi::Mode(lanMode);
    TransferReservationItem item;
    if (shape == QLatin1String("nodestination")) {
        item.sourceEndpointIds = {lanId(QStringLiteral("peer-a"))};
        item.destinationEndpointId = QStringLiteral("lan:");
    } else if (shape == QLatin1String("mixed")) {
        item.sourceEndpointIds = {FileEndpointId::local(src).toString(), lanId(QStringLiteral("peer-a"))};
        item.destinationEndpointId = FileEndpointId::local(m_base + QStringLiteral("/dst")).toString();
    } else if (shape == QLatin1String("twopeers")) {
        item.sourceEndpointIds = {lanId(QStringLiteral("peer-a"))};
        item.destinationEndpointId = lanId(QStringLiteral("peer-b"), QStringLiteral("in"));
    } else if (shape == QLatin1String("samepeer")) {
        item.sourceEndpointIds = {lanId(QStringLiteral("peer-a"))};
        item.destinationEndpointId = lanId(QStringLiteral("peer-a"), QStringLiteral("in"));
    } else if (shape == QLatin1String("nocontroller")) {
        m_runner->setLanTransferUi(nullptr);
        item = uploadItem(src);
    } else if (shape == QLatin1String("upload")) {
        item = uploadItem(src);
    } else if (shape == QLatin1String("sortnorules")) {
        item = lanSortItem(m_base + QStringLiteral("/dst"), false);
    } else {
        item = localItem(m_base + QStringLiteral("/src/missing.ts"), m_base + QStringLiteral("/dst"));
    }
    QVERIFY(item.isValid());
    m_store->addItem(item);
    QCOMPARE(m_store->items().size(), 1);
    RunRecorder rec(m_runner);
    m_runner->start(m_store->items(), TransferPostAction::None, nullptr, m_store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(rec.finished.size(), 1, 30000);
    QVERIFY(!rec.success());
    QCOMPARE(rec.cancelled(), cancelled);
    if (message.isEmpty())
        QVERIFY(!rec.message().isEmpty());
    else
        QCOMPARE(rec.message(), message);
    QCOMPARE(rec.statuses().last(), QString());
    // A run that did not succeed leaves the list as it was, and its journal goes.
    QCOMPARE(m_store->items().size(), 1);
    QVERIFY(!TransferRecoveryJournal::exists());
    QVERIFY(!m_runner->isRunning());
    waitIdle();
    QCOMPARE(rec.finished.size(), 1);
}

void TestReservationQueueRunner::coordinatorEndsJobInsideStart()
{
    // The coordinator cannot reach the peer and ends the job before start
    // returns its id: the run must not be left waiting.
    RunRecorder rec(m_runner);
    m_runner->start({lanSortItem(m_base + QStringLiteral("/dst"))}, TransferPostAction::None, nullptr, nullptr,
                    nullptr);
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(!rec.success());
    QVERIFY(!rec.cancelled());
    QCOMPARE(rec.message(), QStringLiteral("peer-sへ接続できません。"));
    QVERIFY(!EndpointSortCoordinator::instance()->isBusy());
}

void TestReservationQueueRunner::cancelRows_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("while planning") << "planning";
    QTest::newRow("while transferring") << "transferring";
    QTest::newRow("while a LAN transfer waits") << "lan";
    QTest::newRow("while a distribution job waits") << "sort";
    QTest::newRow("while idle, cleared by start") << "idle";
}

void TestReservationQueueRunner::cancelRows()
{
    QFETCH(QString, phase);
    const QString dst = m_base + QStringLiteral("/dst");
    QList<TransferReservationItem> items;
    if (phase == QLatin1String("planning") || phase == QLatin1String("transferring")) {
        for (int i = 0; i < (phase == QLatin1String("planning") ? 1 : 40); ++i) {
            const QString src = m_base + QStringLiteral("/src/f%1.bin").arg(i);
            QVERIFY(writeBytes(src, 4 * 1024 * 1024, char('a' + i % 20)));
        }
        items.append(localItem(m_base + QStringLiteral("/src"), dst));
    } else if (phase == QLatin1String("lan")) {
        m_lan->mode = FakeLanTransferUi::Mode::Hold;
        items.append(uploadItem(m_base + QStringLiteral("/src/a.ts")));
    } else if (phase == QLatin1String("sort")) {
        EndpointSortCoordinator::instance()->setHoldJobsForTesting(true);
        items.append(lanSortItem(dst));
    } else {
        m_lan->mode = FakeLanTransferUi::Mode::SettleOk;
        items.append(uploadItem(m_base + QStringLiteral("/src/a.ts")));
    }
    items.append(uploadItem(m_base + QStringLiteral("/src/b.ts")));
    for (const TransferReservationItem &item : std::as_const(items))
        m_store->addItem(item);

    RunRecorder rec(m_runner);
    if (phase == QLatin1String("idle")) {
        m_runner->cancel(); // a request while idle does not reach the next run
        m_runner->start(m_store->items(), TransferPostAction::None, nullptr, m_store, nullptr);
        QCOMPARE(rec.finished.size(), 1);
        QVERIFY(rec.success());
        return;
    }
    // While transferring, the copy holds after its first file's read until
    // the cancel is in: an idle machine would otherwise copy the whole set
    // before the test gets to cancel it.
    auto readDone = std::make_shared<QSemaphore>();
    auto goOn = std::make_shared<QSemaphore>();
    const auto unhook = qScopeGuard([goOn] {
        goOn->release(1000);
        TransferExecutionManager::setWorkerPreparationForTesting({});
    });
    if (phase == QLatin1String("transferring")) {
        TransferExecutionManager::setWorkerPreparationForTesting([readDone, goOn](TransferReservationWorker *worker) {
            worker->setAfterReadHookForTesting([readDone, goOn](const QString &) {
                readDone->release();
                goOn->tryAcquire(1, 30000);
            });
        });
    }
    m_runner->start(m_store->items(), TransferPostAction::None, nullptr, m_store, nullptr);
    QVERIFY(m_runner->isRunning());
    if (phase == QLatin1String("transferring"))
        QTRY_VERIFY_WITH_TIMEOUT(readDone->available() > 0, 30000);
    m_runner->cancel();
    goOn->release(1000);
    if (phase == QLatin1String("planning")) {
        // Ends at once; the plan reported afterwards is not the runner's.
        QCOMPARE(rec.finished.size(), 1);
        waitIdle();
        QVERIFY(!m_runner->takeLocalPlan());
    }
    QTRY_COMPARE_WITH_TIMEOUT(rec.finished.size(), 1, 30000);
    QVERIFY(!rec.success());
    QVERIFY(rec.cancelled());
    // A stopped engine's own text wins over the runner's.
    if (phase == QLatin1String("sort"))
        QCOMPARE(rec.message(), EndpointSortCoordinator::cancelledMessage());
    else if (phase != QLatin1String("transferring"))
        QCOMPARE(rec.message(), QStringLiteral("予約の実行をキャンセルしました。"));
    // The item that did not run stays listed; a cancelled transfer gives up
    // only the sources it finished.
    if (phase == QLatin1String("transferring"))
        QVERIFY(!m_store->items().isEmpty());
    else
        QCOMPARE(m_store->items().size(), 2);
    QCOMPARE(m_store->items().last().sourcePaths, QStringList{m_base + QStringLiteral("/src/b.ts")});
    QCOMPARE(m_lan->started, phase == QLatin1String("lan") ? 1 : 0);
    waitIdle();
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(!TransferRecoveryJournal::exists());
    QVERIFY(!EndpointSortCoordinator::instance()->isBusy());
}

void TestReservationQueueRunner::journalQuestion_data()
{
    QTest::addColumn<QString>("answer"); // yes, no, none
    QTest::addColumn<bool>("watchJob");
    QTest::addColumn<bool>("runs");
    QTest::newRow("user says no") << "no" << false << false;
    QTest::newRow("nobody to ask") << "none" << false << false;
    QTest::newRow("user says yes") << "yes" << false << true;
    QTest::newRow("folder-watch job goes on") << "none" << true << true;
}

void TestReservationQueueRunner::journalQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, watchJob);
    QFETCH(bool, runs);
    const QString recoveryFolder = QFileInfo(TransferRecoveryJournal::filePath()).absolutePath();
    QDir(recoveryFolder).removeRecursively();
    QVERIFY(writeBytes(recoveryFolder, 1)); // a file where the folder should be
    int asked = 0;
    if (answer != QLatin1String("none")) {
        m_runner->setJournalFailureQuestion([&asked, answer](QObject *) {
            ++asked;
            return answer == QLatin1String("yes");
        });
    }
    TransferReservationItem item = uploadItem(m_base + QStringLiteral("/src/a.ts"));
    item.autoWatchJob = watchJob;
    item.recoveredFromUnfinished = true;
    m_store->addItem(item);
    RunRecorder rec(m_runner);
    m_runner->start(m_store->items(), TransferPostAction::Shutdown, nullptr, m_store, nullptr);
    QFile::remove(recoveryFolder);
    QCOMPARE(asked, answer == QLatin1String("none") ? 0 : 1);
    QCOMPARE(rec.finished.size(), 1);
    QCOMPARE(rec.success(), runs);
    if (!runs) {
        QVERIFY(rec.cancelled());
        QCOMPARE(rec.message(), QStringLiteral("予約の実行をキャンセルしました。"));
        QCOMPARE(rec.post(), TransferPostAction::Shutdown);
        QVERIFY(rec.status.isEmpty());
        QCOMPARE(m_store->items().size(), 1);
        QVERIFY(m_store->items().first().recoveredFromUnfinished);
    } else {
        QVERIFY(m_store->items().isEmpty());
    }
    QVERIFY(!m_runner->isRunning());
}

void TestReservationQueueRunner::journalQuestionThroughTheBox()
{
    const QString recoveryFolder = QFileInfo(TransferRecoveryJournal::filePath()).absolutePath();
    QDir(recoveryFolder).removeRecursively();
    QVERIFY(writeBytes(recoveryFolder, 1));
    m_runner->setJournalFailureQuestion(&TransferRecoveryPrompt::askContinueWithoutJournal);
    QString seenTitle;
    QString seenText;
    QTimer::singleShot(0, this, [&]() {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        seenTitle = box->windowTitle();
        seenText = box->text();
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    RunRecorder rec(m_runner);
    m_runner->start({uploadItem(m_base + QStringLiteral("/src/a.ts"))}, TransferPostAction::None, nullptr, nullptr,
                    nullptr);
    QFile::remove(recoveryFolder);
    QCOMPARE(seenTitle, QStringLiteral("転送の復旧情報"));
    QCOMPARE(seenText, QStringLiteral("未完了転送の復旧情報を作成できませんでした。\n転送を続けますか？"));
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(rec.success());
}

void TestReservationQueueRunner::otherReportsIgnored()
{
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    coordinator->setHoldJobsForTesting(true);
    RunRecorder rec(m_runner);
    m_runner->start({lanSortItem(m_base + QStringLiteral("/dst"))}, TransferPostAction::None, nullptr, nullptr,
                    nullptr);
    QCOMPARE(coordinator->heldJobsForTesting().size(), 1);
    const QString requestId = coordinator->heldJobsForTesting().first();

    // Another request's report, a transfer the runner did not start and a
    // LAN transfer it did not ask for: all ignored.
    emit coordinator->finished(QStringLiteral("other-request"), false, QStringLiteral("operation_failed"),
                               QStringLiteral("x"), QString(), QString(), QString());
    m_runner->onLocalTransferFinished(false, false, QStringLiteral("direct transfer"));
    emit m_lan->reservedTransferSettled(false, false, QStringLiteral("not ours"));
    QVERIFY(rec.finished.isEmpty());
    QVERIFY(m_runner->isRunning());

    QVERIFY(coordinator->finishHeldJobForTesting(requestId, true, QString(), QString()));
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(rec.success());
    // After the end, a late report is ignored as well.
    emit coordinator->finished(requestId, false, QString(), QStringLiteral("late"), QString(), QString(), QString());
    QCOMPARE(rec.finished.size(), 1);
}

void TestReservationQueueRunner::startIgnoredWhileRunning()
{
    m_lan->mode = FakeLanTransferUi::Mode::Hold;
    RunRecorder rec(m_runner);
    m_runner->start({uploadItem(m_base + QStringLiteral("/src/a.ts"))}, TransferPostAction::Sleep, nullptr, nullptr,
                    nullptr);
    const QString journalId = TransferRecoveryJournal::currentExecutionId();
    QCOMPARE(rec.status.size(), 1);
    m_runner->start({uploadItem(m_base + QStringLiteral("/src/b.ts")), uploadItem(m_base + QStringLiteral("/src/c.ts"))},
                    TransferPostAction::Shutdown, nullptr, nullptr, nullptr);
    QCOMPARE(rec.status.size(), 1);
    QVERIFY(rec.finished.isEmpty());
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), journalId);
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::Sleep);
    QCOMPARE(m_lan->started, 1);
    m_lan->pending = false;
    emit m_lan->reservedTransferSettled(true, false, QString());
    QCOMPARE(rec.finished.size(), 1);
    QCOMPARE(rec.post(), TransferPostAction::Sleep);
}

void TestReservationQueueRunner::postActionCarried_data()
{
    QTest::addColumn<bool>("changedDuringRun");
    QTest::newRow("the value the run started with") << false;
    QTest::newRow("the value picked during the run") << true;
}

void TestReservationQueueRunner::postActionCarried()
{
    QFETCH(bool, changedDuringRun);
    const QString src = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(writeBytes(src, 1000));
    m_lan->mode = FakeLanTransferUi::Mode::Hold;
    RunRecorder rec(m_runner);
    m_runner->start({localItem(src, m_base + QStringLiteral("/dst")), uploadItem(src)}, TransferPostAction::Shutdown,
                    nullptr, nullptr, nullptr);
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::Shutdown);
    // The local item runs with the post action none and leaves the run's alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_lan->started, 1, 30000);
    QVERIFY(QFileInfo::exists(m_base + QStringLiteral("/dst/a.ts")));
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::Shutdown);
    if (changedDuringRun)
        persistTransferPostAction(TransferPostAction::Sleep);
    m_lan->pending = false;
    emit m_lan->reservedTransferSettled(true, false, QString());
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(rec.success());
    QCOMPARE(rec.post(), changedDuringRun ? TransferPostAction::Sleep : TransferPostAction::Shutdown);
}

void TestReservationQueueRunner::watchJobStoresNone()
{
    persistTransferPostAction(TransferPostAction::Shutdown);
    TransferReservationItem item = uploadItem(m_base + QStringLiteral("/src/a.ts"));
    item.autoWatchJob = true;
    RunRecorder rec(m_runner);
    // As the folder watch starts its jobs: no store, no parent, post action none.
    m_runner->start({item}, TransferPostAction::None, nullptr, nullptr, nullptr);
    QCOMPARE(rec.finished.size(), 1);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("transfer/lastPostAction")).toString(), QStringLiteral("none"));
    QCOMPARE(rec.post(), TransferPostAction::None);
}

void TestReservationQueueRunner::mixedListRunsBothUnderOneJournal()
{
    const QString src = m_base + QStringLiteral("/src/a.ts");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(writeBytes(src, 300000));
    m_store->addItem(localItem(src, dst));
    m_store->addItem(lanSortItem(dst));
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    coordinator->setHoldJobsForTesting(true);

    QStringList journalIds;
    QObject::connect(TransferExecutionManager::instance(), &TransferExecutionManager::runningChanged, m_context,
                     [&journalIds]() { journalIds.append(TransferRecoveryJournal::currentExecutionId()); });
    RunRecorder rec(m_runner);
    m_runner->start(m_store->items(), TransferPostAction::None, nullptr, m_store, nullptr);
    const QString journalId = TransferRecoveryJournal::currentExecutionId();
    QVERIFY(!journalId.isEmpty());
    QCOMPARE(m_runner->journalExecutionId(), journalId);
    QCOMPARE(TransferRecoveryJournal::load().items.size(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(coordinator->heldJobsForTesting().size(), 1, 30000);
    // The local item is done and gone from the list; the journal still
    // describes the whole run.
    QCOMPARE(m_store->items().size(), 1);
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), journalId);
    QCOMPARE(journalIds, (QStringList{journalId, journalId}));
    QCOMPARE(rec.statuses(), (QStringList{QStringLiteral("予約 1 / 2 を実行中"), QStringLiteral("予約 2 / 2 を実行中")}));

    QVERIFY(coordinator->finishHeldJobForTesting(coordinator->heldJobsForTesting().first(), true, QString(), QString()));
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(rec.success());
    QVERIFY(m_store->items().isEmpty());
    QVERIFY(!TransferRecoveryJournal::exists());
    QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/a.ts")).size(), 300000);
}

void TestReservationQueueRunner::twoLocalItemsRunInTurn()
{
    // The manager reports the end of a transfer before it is idle; the next
    // local item must still be planned, not refused.
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(writeBytes(m_base + QStringLiteral("/src/a.ts"), 5000));
    QVERIFY(writeBytes(m_base + QStringLiteral("/src/b.ts"), 7000));
    m_store->addItem(localItem(m_base + QStringLiteral("/src/a.ts"), dst));
    m_store->addItem(localItem(m_base + QStringLiteral("/src/b.ts"), dst));
    m_store->addItem(uploadItem(m_base + QStringLiteral("/src/a.ts")));
    RunRecorder rec(m_runner);
    m_runner->start(m_store->items(), TransferPostAction::None, nullptr, m_store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(rec.finished.size(), 1, 60000);
    QCOMPARE(rec.message(), QStringLiteral("予約の実行が完了しました。"));
    QVERIFY(rec.success());
    QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/b.ts")).size(), 7000);
    QVERIFY(m_store->items().isEmpty());
    QCOMPARE(m_handOff.ownPlans, 0);
}

void TestReservationQueueRunner::powerRequestOnlyAfterSuccess_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("requests");
    QTest::newRow("success") << "success" << 1;
    QTest::newRow("cancelled") << "cancel" << 0;
    QTest::newRow("failed") << "fail" << 0;
}

void TestReservationQueueRunner::powerRequestOnlyAfterSuccess()
{
    QFETCH(QString, end);
    QFETCH(int, requests);
    const QString src = m_base + QStringLiteral("/src/a.ts");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(writeBytes(src, 2000));
    QueuePowerBackend power;
    QObject::connect(m_runner, &ReservationQueueRunner::finished, m_context,
                     [&power](bool s, bool c, const QString &m, TransferPostAction p) { power.onRunFinished(s, c, m, p); });
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    coordinator->setHoldJobsForTesting(true);
    m_store->addItem(localItem(src, dst));
    m_store->addItem(lanSortItem(dst));
    m_runner->start(m_store->items(), TransferPostAction::Shutdown, nullptr, m_store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(coordinator->heldJobsForTesting().size(), 1, 30000);
    // The local item ran with the post action none: no request yet.
    QVERIFY(power.requests.isEmpty());
    if (end == QLatin1String("cancel"))
        m_runner->cancel();
    else
        coordinator->finishHeldJobForTesting(coordinator->heldJobsForTesting().first(), end == QLatin1String("success"),
                                             QString(), QStringLiteral("failed"));
    QVERIFY(!m_runner->isRunning());
    QCOMPARE(power.requests.size(), requests);
    if (requests)
        QCOMPARE(power.requests.first(), TransferPostAction::Shutdown);
}

void TestReservationQueueRunner::journalKeepsEachItemsRules()
{
    const QString src = m_base + QStringLiteral("/src/a.ts");
    QVERIFY(writeBytes(src, 10));
    m_lan->mode = FakeLanTransferUi::Mode::Hold;
    TransferReservationItem first = uploadItem(src);
    TransferReservationItem second = lanSortItem(m_base + QStringLiteral("/dst"));
    TransferReservationItem third = lanSortItem(m_base + QStringLiteral("/dst"));
    third.recoveredRuleSets = QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("set-2")}}};
    m_runner->start({first, second, third}, TransferPostAction::None, nullptr, nullptr, nullptr);
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QCOMPARE(state.ruleSets, second.recoveredRuleSets);
    QCOMPARE(state.items.size(), 3);
    QVERIFY(state.items.at(0).recoveredRuleSets.isEmpty());
    QCOMPARE(state.items.at(1).recoveredRuleSets, second.recoveredRuleSets);
    QCOMPARE(state.items.at(2).recoveredRuleSets, third.recoveredRuleSets);
    QCOMPARE(state.peerDeviceId, QStringLiteral("peer-a"));
    m_runner->cancel();
    QVERIFY(!m_runner->isRunning());
}

void TestReservationQueueRunner::leftoverJournalNeverTakenOver_data()
{
    QTest::addColumn<bool>("restored");
    QTest::newRow("deferred at the prompt") << false;
    QTest::newRow("restored to the list") << true;
}

void TestReservationQueueRunner::leftoverJournalNeverTakenOver()
{
    QFETCH(bool, restored);
    const QString src = m_base + QStringLiteral("/src/a.ts");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(writeBytes(src, 100000));
    QVERIFY(TransferRecoveryJournal::begin({localItem(src, dst)}, {}, {}, ReservationKind::Transfer, QString()));
    const QString leftoverId = TransferRecoveryJournal::currentExecutionId();
    const QString leftoverPartial = dst + QStringLiteral("/a.ts.pelmora-partial.") + leftoverId;
    QVERIFY(writeBytes(leftoverPartial, 10));
    if (restored)
        QVERIFY(TransferRecoveryJournal::markRestoredToReservation());

    QStringList runIds;
    QObject::connect(TransferExecutionManager::instance(), &TransferExecutionManager::runningChanged, m_context,
                     [&runIds](bool running) {
                         if (running)
                             runIds.append(TransferExecutionManager::instance()->runExecutionId());
                     });
    m_lan->mode = FakeLanTransferUi::Mode::Hold;
    RunRecorder rec(m_runner);
    m_runner->start({localItem(src, dst), uploadItem(src)}, TransferPostAction::None, nullptr, nullptr, nullptr);
    const QString ownId = m_runner->journalExecutionId();
    QVERIFY(!ownId.isEmpty());
    QVERIFY(ownId != leftoverId);
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), ownId);
    QVERIFY(!TransferRecoveryJournal::load().restoredToReservation);
    QVERIFY(!QFileInfo::exists(leftoverPartial)); // the leftover's partials went first
    QTRY_COMPARE_WITH_TIMEOUT(m_lan->started, 1, 30000);
    QCOMPARE(runIds, QStringList{ownId});
    m_runner->cancel();
    QCOMPARE(rec.finished.size(), 1);
    QVERIFY(!TransferRecoveryJournal::exists());
}

void TestReservationQueueRunner::managerIgnoresForeignJournalOfQueuedRun()
{
    // The queue run could not write its journal; a leftover stays in place and
    // must be neither updated nor used to tag this run's partial files.
    const QString src = m_base + QStringLiteral("/src/a.ts");
    const QString dst = m_base + QStringLiteral("/dst");
    QVERIFY(writeBytes(src, 1000));
    QVERIFY(TransferRecoveryJournal::begin({localItem(src, dst)}, {}, {}, ReservationKind::Transfer, QString()));
    const TransferRecoveryState before = TransferRecoveryJournal::load();
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    manager->setQueuedRunActive(true, QString());
    QSignalSpy planned(manager, &TransferExecutionManager::reservationPlanningFinished);
    QSignalSpy finished(manager, &TransferExecutionManager::transferFinished);
    manager->startReservationPlanning({localItem(src, dst)}, nullptr, SortOptions(), TransferPostAction::None, nullptr);
    QVERIFY(planned.wait(30000));
    waitIdle();
    const auto plan = planned.first().first().value<TransferPlanner::Result>();
    QVERIFY(plan.ok);
    manager->startTasks(plan.tasks, TransferPostAction::None, nullptr);
    QVERIFY(manager->runExecutionId().isEmpty());
    QVERIFY(finished.wait(30000));
    waitIdle();
    manager->setQueuedRunActive(false);
    const TransferRecoveryState after = TransferRecoveryJournal::load();
    QCOMPARE(after.executionId, before.executionId);
    QCOMPARE(after.phase, before.phase);
}

PELMORA_TEST_MAIN(TestReservationQueueRunner)
#include "tst_reservationqueuerunner.moc"
