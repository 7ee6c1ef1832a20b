#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "../distribution/DistributionTestRules.h"

#include "LayoutAudit.h"
#include "dialogs/FolderSortReservationDialog.h"
#include "lan/protocol/LanActivityLog.h"
#include "lan/protocol/LanRemoteActivity.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanPeerShareNames.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityNotificationController.h"
#include "lan/ui/LanActivityToast.h"
#include "lan/ui/LanTransferUiController.h"
#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeSettings.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "reservations/TransferReservationItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace {

// The share's name as the peer's user gave it; its id is made from it and
// differs, so a text can be told to show the one and not the other.
const QString kOwnJobShareName = QStringLiteral("録画フォルダ");

// Answers the message box that comes up with `button`, after auditing its
// layout, and keeps its text.
class OwnJobBoxAnswerer : public QObject
{
public:
    explicit OwnJobBoxAnswerer(QMessageBox::StandardButton button)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || texts.contains(box->text()))
                return;
            texts << box->text();
            problems << PelmoraTest::auditLayout(box);
            box->button(m_button)->click();
        });
        m_timer.start(10);
    }
    QStringList texts;
    QStringList problems;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

QList<QJsonObject> ownJobPeerEvents(const QList<QJsonObject> &lines, const char *name)
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : lines)
        if (line.value(QStringLiteral("event")).toString() == QLatin1String(name))
            found << line;
    return found;
}

TransferReservationItem ownJobSortItem(const FileEndpointId &source, const FileEndpointId &destination)
{
    SortRuleSetCondition drama = DistributionTest::keywordPattern(QStringLiteral("drama"), QStringLiteral("Dramas"));
    drama.id = QStringLiteral("c-drama");
    const SortRuleSet rules =
        SortRuleSet::fromJson(DistributionTest::ruleSet(QStringLiteral("TV"), {drama}).toJson());
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.applySortRules = true;
    item.sourceEndpointIds = encodeEndpointList({source});
    item.destinationEndpointId = destination.toString();
    item.operation = TransferOperation::Copy;
    item.conflictPolicy = TransferConflictPolicy::Skip;
    item.recoveredRuleSets = QJsonArray{rules.toJson()};
    return item;
}

} // namespace

// What this PC's user is told of its own pull, push and distribution with a
// peer (the program's own service as a child process), and what the peer's
// user is told of the same work: each side names what it did, the peer's
// notices name this PC as the actor, a finished job shows as finished, and
// shares are named by their names, never by their ids.
class TestLanOwnJobNotices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void pushIntoPeerShare();
    void pullFromPeerShare();
    void distributionToPeer();
    void confirmationAndDestinationLayout_data();
    void confirmationAndDestinationLayout();

private:
    void checkOwnSideQuiet();
    // The peer's last remote activity of `type`, once it reached an end phase.
    QJsonObject peerFinalActivity(LanActivityType type);
    // The activity ended as done, titled with this PC's name as the actor.
    void checkPeerCompleted(const QJsonObject &activity, const QString &titlePattern);
    // The peer's own result text of the transfer.
    QString peerTransferMessage();

    LanTestPeerProcess::ServicePeer m_peer;
    QString m_shareRoot;
    QString m_shareId;
    QObject m_sessionHolder;
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<LanTransferUiController> m_ui;
    std::unique_ptr<LanActivityNotificationController> m_notices;
    QStringList m_log;
    QStringList m_activities;
    int m_peerLinesBefore = 0;
};

void TestLanOwnJobNotices::initTestCase()
{
    TransferReservationItem::registerMetaTypes();
    lanTestFreshState(QStringLiteral("lanownjob"));
    TransferExecutionManager::instance()->setProgressWindowSuppressed(true);
    MarqueeConfig board = MarqueeSettings::load();
    board.enabled = false; // the notices show as toasts
    MarqueeSettings::save(board);
    LanSettings::setNotifyRemoteActivity(true);

    m_shareRoot = PelmoraTest::sandboxRoot() + QStringLiteral("/lanownjob-share");
    QVERIFY(QDir().mkpath(m_shareRoot));
    QVERIFY(m_peer.start(QStringLiteral("tst_lanownjobnotices"), PelmoraTest::sandboxRoot() + QStringLiteral("/lanownjob-peer"),
                         {QStringLiteral("--share"), QStringLiteral("%1:%2").arg(kOwnJobShareName, m_shareRoot)}));
    const QStringList shares = lanTestPeerShareIds(m_peer.lines);
    QCOMPARE(shares.size(), 1);
    m_shareId = shares.first();
    QVERIFY(m_shareId != kOwnJobShareName);
    QVERIFY(lanTestPairManager(m_peer.port));

    // As a panel showing the peer does: its browse session open, its share
    // list read once.
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(m_peer.deviceId, &m_sessionHolder);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 20000);
    QSignalSpy lists(manager, &LanTransferManager::shareListReceived);
    manager->requestShareList(m_peer.deviceId, QUuid::createUuid().toString(QUuid::WithoutBraces));
    QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), 20000);
    QVERIFY(lists.at(0).at(0).value<LanShareListResult>().ok);
    QCOMPARE(LanPeerShareNames::name(m_peer.deviceId, m_shareId), kOwnJobShareName);
}

void TestLanOwnJobNotices::cleanupTestCase()
{
    LanTransferManager *manager = LanTransferManager::instance();
    manager->closeBrowseSession(m_peer.deviceId, &m_sessionHolder);
    manager->shutdown();
    LanSettings::setRuntimeOverrides({});
}

void TestLanOwnJobNotices::init()
{
    TransferRecoveryJournal::clear();
    m_main = std::make_unique<QMainWindow>();
    m_main->resize(900, 640);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_ui = std::make_unique<LanTransferUiController>(m_main.get());
    m_notices = std::make_unique<LanActivityNotificationController>(m_main.get());
    m_log.clear();
    m_activities.clear();
    connect(m_ui.get(), &LanTransferUiController::logLine, m_ui.get(), [this](const QString &line) { m_log << line; });
    connect(m_ui.get(), &LanTransferUiController::activityChanged, m_ui.get(), [this] {
        if (!m_ui->activityText().isEmpty())
            m_activities << m_ui->activityText();
    });
    m_peerLinesBefore = int(m_peer.lines.size());
}

void TestLanOwnJobNotices::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!LanTransferManager::instance()->isTransferBusy(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!EndpointSortCoordinator::instance()->isBusy(), 30000);
    m_notices.reset();
    m_ui.reset();
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TransferRecoveryJournal::clear();
}

// This PC's own job raises no notice here: no toast, no activity line that
// would read as the peer's work; what this PC did shows in its progress
// window and its log.
void TestLanOwnJobNotices::checkOwnSideQuiet()
{
    QCoreApplication::processEvents();
    QVERIFY(m_notices->toast());
    QVERIFY2(!m_notices->toast()->isVisible(),
             qPrintable(m_notices->toast()->titleText() + QLatin1Char('\n') + m_notices->toast()->bodyText()));
    QVERIFY2(lanReadActivityLogLines(200).isEmpty(), qPrintable(lanReadActivityLogLines(200).join(QLatin1Char('\n'))));
    // The user's log holds no ids and no traces (those go to the diagnostic file).
    for (const QString &line : std::as_const(m_log))
        QVERIFY2(!line.contains(m_shareId) && !line.contains(QStringLiteral("thread=")), qPrintable(line));
    QVERIFY(m_ui->activityText().isEmpty());
}

QJsonObject TestLanOwnJobNotices::peerFinalActivity(LanActivityType type)
{
    QJsonObject last;
    const auto ended = [this, type, &last] {
        last = QJsonObject();
        for (const QJsonObject &line : ownJobPeerEvents(m_peer.lines.mid(m_peerLinesBefore), "remoteActivity"))
            if (line.value(QStringLiteral("type")).toInt() == int(type))
                last = line;
        const int phase = last.value(QStringLiteral("phase")).toInt(-1);
        return phase >= int(LanActivityPhase::Completed);
    };
    if (!QTest::qWaitFor(ended, 30000))
        qWarning("the peer reported no end of the work");
    return last;
}

void TestLanOwnJobNotices::checkPeerCompleted(const QJsonObject &activity, const QString &titlePattern)
{
    QCOMPARE(activity.value(QStringLiteral("phase")).toInt(), int(LanActivityPhase::Completed));
    QCOMPARE(activity.value(QStringLiteral("title")).toString(), titlePattern.arg(LanSettings::deviceName()));
}

QString TestLanOwnJobNotices::peerTransferMessage()
{
    const auto results = [this] { return ownJobPeerEvents(m_peer.lines.mid(m_peerLinesBefore), "transferFinished"); };
    if (!QTest::qWaitFor([&results] { return !results().isEmpty(); }, 20000))
        return QStringLiteral("(the peer reported no result)");
    return results().first().value(QStringLiteral("message")).toString();
}

void TestLanOwnJobNotices::pushIntoPeerShare()
{
    const QString source = PelmoraTest::sandboxRoot() + QStringLiteral("/lanownjob-local/push");
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/a.ts"), QByteArray(200000, 'a')));
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/b.txt"), QByteArray("bee")));
    const FileEndpointId destination = FileEndpointId::lan(m_peer.deviceId, m_shareId, QStringLiteral("in"));
    QVERIFY(QDir().mkpath(m_shareRoot + QStringLiteral("/in")));

    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    {
        OwnJobBoxAnswerer answer(QMessageBox::Yes);
        QVERIFY(m_ui->tryStartEndpointTransfer({FileEndpointId::local(source).toString()}, destination.toString(),
                                               false));
        QCOMPARE(answer.texts.size(), 1);
        // The confirmation names the share, not its id.
        QVERIFY2(answer.texts.first().contains(kOwnJobShareName + QStringLiteral("/in")), qPrintable(answer.texts.first()));
        QVERIFY2(!answer.texts.first().contains(m_shareId), qPrintable(answer.texts.first()));
        QVERIFY2(answer.problems.isEmpty(), qPrintable(answer.problems.join(QLatin1Char('\n'))));
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QCOMPARE(lanTestReadFile(m_shareRoot + QStringLiteral("/in/push/b.txt")), QByteArray("bee"));

    // This PC sent: its result says so, and nothing here says received.
    QVERIFY2(m_log.contains(QStringLiteral("送信が完了しました。")), qPrintable(m_log.join(QLatin1Char('\n'))));
    for (const QString &line : std::as_const(m_log))
        QVERIFY2(!line.contains(QStringLiteral("受信")), qPrintable(line));
    QVERIFY(m_activities.contains(QStringLiteral("送信中")));
    QVERIFY(!m_activities.contains(QStringLiteral("受信中")));
    QVERIFY(m_ui->progressWindow());
    QVERIFY(!m_ui->progressWindow()->isRunning());
    const QString windowLog = m_ui->progressWindow()->logText();
    QVERIFY2(windowLog.contains(QStringLiteral("送信が完了しました。")), qPrintable(windowLog));
    QVERIFY2(!windowLog.contains(QStringLiteral("受信が完了")), qPrintable(windowLog));
    checkOwnSideQuiet();

    // The peer received, from this PC, into the share it knows by name.
    const QJsonObject activity = peerFinalActivity(LanActivityType::Receive);
    checkPeerCompleted(activity, QStringLiteral("%1 からの操作が完了しました"));
    const QString body = activity.value(QStringLiteral("body")).toString();
    QVERIFY2(body.startsWith(QStringLiteral("受信\n共有: %1").arg(kOwnJobShareName)), qPrintable(body));
    QCOMPARE(activity.value(QStringLiteral("logLine")).toString(),
             QStringLiteral("%1 受信完了 %2").arg(LanSettings::deviceName(), kOwnJobShareName));
    QCOMPARE(peerTransferMessage(), QStringLiteral("受信が完了しました。"));
}

void TestLanOwnJobNotices::pullFromPeerShare()
{
    QVERIFY(lanTestWriteFile(m_shareRoot + QStringLiteral("/out/pull.ts"), QByteArray(150000, 'p')));
    const QString local = PelmoraTest::sandboxRoot() + QStringLiteral("/lanownjob-local/pulled");
    QVERIFY(QDir().mkpath(local));

    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    {
        OwnJobBoxAnswerer answer(QMessageBox::Yes);
        QVERIFY(m_ui->tryStartEndpointTransfer(
            {FileEndpointId::lan(m_peer.deviceId, m_shareId, QStringLiteral("out/pull.ts")).toString()},
            FileEndpointId::local(local).toString(), false));
        QCOMPARE(answer.texts.size(), 1);
        QVERIFY2(answer.problems.isEmpty(), qPrintable(answer.problems.join(QLatin1Char('\n'))));
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QCOMPARE(lanTestReadFile(local + QStringLiteral("/pull.ts")), QByteArray(150000, 'p'));

    // This PC received; nothing here names the peer as the one acting.
    QVERIFY2(m_log.contains(QStringLiteral("受信が完了しました。")), qPrintable(m_log.join(QLatin1Char('\n'))));
    for (const QString &line : std::as_const(m_log))
        QVERIFY2(!line.contains(QStringLiteral("送信が完了")), qPrintable(line));
    QVERIFY(m_activities.contains(QStringLiteral("受信中")));
    checkOwnSideQuiet();

    // The peer sent: its result says so; its notice names this PC and the
    // share by name.
    const QJsonObject activity = peerFinalActivity(LanActivityType::Download);
    checkPeerCompleted(activity, QStringLiteral("%1 からの操作が完了しました"));
    const QString body = activity.value(QStringLiteral("body")).toString();
    QVERIFY2(body.contains(QStringLiteral("共有: %1").arg(kOwnJobShareName)), qPrintable(body));
    QVERIFY2(!body.contains(m_shareId), qPrintable(body));
    QVERIFY2(activity.value(QStringLiteral("logLine")).toString().endsWith(kOwnJobShareName),
             qPrintable(activity.value(QStringLiteral("logLine")).toString()));
    QCOMPARE(peerTransferMessage(), QStringLiteral("送信が完了しました。"));
}

void TestLanOwnJobNotices::distributionToPeer()
{
    const QString source = PelmoraTest::sandboxRoot() + QStringLiteral("/lanownjob-local/sort");
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/drama_01.ts"), QByteArray(120000, 'd')));
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/drama_02.ts"), QByteArray(5000, 'e')));
    QVERIFY(QDir().mkpath(m_shareRoot + QStringLiteral("/sorted")));

    QObject context;
    ReservationQueueRunner runner(&context);
    bool done = false;
    bool ok = false;
    QString message;
    connect(&runner, &ReservationQueueRunner::finished, &context,
            [&](bool success, bool, const QString &text) {
                done = true;
                ok = success;
                message = text;
            });
    runner.start({ownJobSortItem(FileEndpointId::local(source),
                                 FileEndpointId::lan(m_peer.deviceId, m_shareId, QStringLiteral("sorted")))},
                 TransferPostAction::None, nullptr, nullptr, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(done, 90000);
    QVERIFY2(ok, qPrintable(message));
    QTRY_VERIFY_WITH_TIMEOUT(!EndpointSortCoordinator::instance()->isBusy(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!LanTransferManager::instance()->isTransferBusy(), 30000);

    // Finished here: no toast still announcing a running transfer, the
    // window at its end, nothing that reads as received.
    checkOwnSideQuiet();
    if (m_ui->progressWindow()) {
        QVERIFY(!m_ui->progressWindow()->isRunning());
        QVERIFY2(!m_ui->progressWindow()->logText().contains(QStringLiteral("受信が完了")),
                 qPrintable(m_ui->progressWindow()->logText()));
    }
    for (const QString &line : std::as_const(m_log))
        QVERIFY2(!line.contains(QStringLiteral("受信が完了")), qPrintable(line));

    // The peer's last word on it is the finished distribution from this PC,
    // into the share named by its name.
    const QJsonObject activity = peerFinalActivity(LanActivityType::SortDistribution);
    checkPeerCompleted(activity, QStringLiteral("%1からの振り分けが完了しました"));
    const QString body = activity.value(QStringLiteral("body")).toString();
    QVERIFY2(body.startsWith(QStringLiteral("振り分けが完了しました\n共有: %1").arg(kOwnJobShareName)), qPrintable(body));
    int after = 0;
    bool seenEnd = false;
    for (const QJsonObject &line : ownJobPeerEvents(m_peer.lines.mid(m_peerLinesBefore), "remoteActivity")) {
        if (line.value(QStringLiteral("type")).toInt() != int(LanActivityType::SortDistribution))
            continue;
        if (seenEnd)
            ++after;
        seenEnd = seenEnd || line.value(QStringLiteral("phase")).toInt() == int(LanActivityPhase::Completed);
    }
    QCOMPARE(after, 0);
}

void TestLanOwnJobNotices::confirmationAndDestinationLayout_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("ja") << QStringLiteral("ja");
    QTest::newRow("en") << QStringLiteral("en");
}

// The copy confirmation and the distribution dialog with the peer's share
// as its place, in each language, fitted to a 1366x768 laptop screen.
void TestLanOwnJobNotices::confirmationAndDestinationLayout()
{
    QFETCH(QString, language);
    QVERIFY(PelmoraTest::switchLanguage(language));
    const QSize laptop(1366, 768);
    const FileEndpointId place = FileEndpointId::lan(m_peer.deviceId, m_shareId, QStringLiteral("sorted/ドラマ"));

    {
        OwnJobBoxAnswerer answer(QMessageBox::No);
        QVERIFY(m_ui->tryStartEndpointTransfer({FileEndpointId::local(m_shareRoot).toString()}, place.toString(), false));
        QCOMPARE(answer.texts.size(), 1);
        QVERIFY2(answer.texts.first().contains(kOwnJobShareName), qPrintable(answer.texts.first()));
        QVERIFY2(!answer.texts.first().contains(m_shareId), qPrintable(answer.texts.first()));
        QVERIFY2(answer.problems.isEmpty(), qPrintable(answer.problems.join(QLatin1Char('\n'))));
    }
    QVERIFY(!LanTransferManager::instance()->isTransferBusy());

    FolderSortReservationDialog dialog(2, QString(), TransferOperation::Copy, m_main.get());
    dialog.setSourceEndpoint(FileEndpointId::local(m_shareRoot), true, QDir::toNativeSeparators(m_shareRoot));
    dialog.setInitialDestination(place);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize least = dialog.minimumSizeHint();
    QVERIFY2(least.width() <= laptop.width() && least.height() <= laptop.height(),
             qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
    dialog.resize(dialog.size().boundedTo(laptop));
    QCoreApplication::processEvents();
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("destinationPathEdit"));
    QVERIFY(field);
    QCOMPARE(field->text(), kOwnJobShareName + QStringLiteral("/sorted/ドラマ"));
    QVERIFY2(!dialog.destinationDisplayLabel().contains(m_shareId), qPrintable(dialog.destinationDisplayLabel()));
    QCOMPARE(dialog.destinationEndpoint(), place); // the id stays what is stored
    const QStringList problems = PelmoraTest::auditLayout(&dialog);
    PelmoraTest::saveGrabArtifact(&dialog, QStringLiteral("lanownjob-distribution-") + language);
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

static int lanOwnJobNoticesHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanOwnJobNotices, lanOwnJobNoticesHelper)
#include "tst_lanownjobnotices.moc"
