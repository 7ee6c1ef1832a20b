#include "TestSupport.h"

#include "LayoutAudit.h"
#include "lan/protocol/LanActivityLog.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityNotificationController.h"
#include "lan/ui/LanActivityToast.h"
#include "lan/ui/LanTransferUiController.h"
#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeController.h"
#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeSettings.h"
#include "orchestration/TransferClock.h"
#include "orchestration/TransferProgressWindow.h"
#include "platform/TopLevelPlacement.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <vector>

namespace {

class LanNoticeSetClock : public TransferClock
{
public:
    qint64 monotonicMs() const override { return wall; }
    qint64 wallMs() const override { return wall; }
    qint64 wall = 1'765'700'000'000;
};

LanRemoteActivity lanNoticeActivity(const QString &peer, LanActivityType type, LanActivityPhase phase,
                                    const QString &requestId = QString())
{
    LanRemoteActivity activity;
    activity.requestId = requestId;
    activity.peerDeviceId = peer;
    activity.peerName = peer == QLatin1String("p1") ? QStringLiteral("書斎PC") : QStringLiteral("居間PC");
    activity.type = type;
    activity.phase = phase;
    activity.shareName = QStringLiteral("録画");
    activity.relativePath = QStringLiteral("ドラマ/第1話.ts");
    return activity;
}

void lanNoticeSetMarquee(bool enabled, int lineCount = 2)
{
    MarqueeConfig config = MarqueeSettings::load();
    config.enabled = enabled;
    config.lineCount = lineCount;
    MarqueeSettings::save(config);
}

LanActivityPhase lanNoticePhase(const QString &word)
{
    static const QStringList words = {QStringLiteral("started"),  QStringLiteral("progress"),
                                      QStringLiteral("completed"), QStringLiteral("failed"),
                                      QStringLiteral("rejected"), QStringLiteral("cancelled")};
    return LanActivityPhase(std::max(0, int(words.indexOf(word))));
}

class TestLanActivityNotices : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folding_data();
    void folding();
    void displayDuration_data();
    void displayDuration();
    void switchedOffStillLogs();
    void boardRoad();
    void boardMessageLines();
    void toastPlacement_data();
    void toastPlacement();
    void clickTarget();
    void floatingToastGoesWithItsHost();
    void collectionNoticeClickRevealsWindow();
    void toastLayout_data();
    void toastLayout();

private:
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<LanActivityNotificationController> m_controller;
    LanNoticeSetClock m_clock;
};

} // namespace

void TestLanActivityNotices::init()
{
    lanNoticeSetMarquee(false);
    LanSettings::setNotifyRemoteActivity(true);
    TopLevelPlacement::setSelfPlacementOverrideForTesting(-1);
    m_main = std::make_unique<QMainWindow>();
    m_main->setObjectName(QStringLiteral("MainWindow"));
    m_main->resize(900, 640);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_controller = std::make_unique<LanActivityNotificationController>(m_main.get());
    m_controller->setClock(&m_clock);
}

void TestLanActivityNotices::cleanup()
{
    m_controller.reset();
    m_main.reset();
    lanNoticeSetMarquee(false);
    TopLevelPlacement::setSelfPlacementOverrideForTesting(-1);
    MarqueeController::instance()->messageManager()->clearPrefix(QStringLiteral("lan.activity"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Steps "peer:type:phase:afterMs[:requestId]" (type d = delete, s = sort
// distribution); the last step's toast is checked.
void TestLanActivityNotices::folding_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("expectCount");
    QTest::addColumn<bool>("expectFolded");

    QTest::newRow("burst of one peer within 2000 ms folds") << QStringLiteral("p1:d:started:0;p1:d:started:2000") << 2
                                                            << true;
    QTest::newRow("2500 ms still folds") << QStringLiteral("p1:d:started:0;p1:d:started:2500") << 2 << true;
    QTest::newRow("three in a burst count three")
        << QStringLiteral("p1:d:started:0;p1:d:started:1000;p1:d:started:1000") << 3 << true;
    QTest::newRow("2600 ms after the last starts afresh")
        << QStringLiteral("p1:d:started:0;p1:d:started:2000;p1:d:started:2600") << 1 << false;
    QTest::newRow("two peers alternating never fold")
        << QStringLiteral("p1:d:started:0;p2:d:started:300;p1:d:started:300") << 1 << false;
    QTest::newRow("sort distribution never folds") << QStringLiteral("p1:s:started:0;p1:s:started:100") << 1 << false;
    QTest::newRow("a completed step is not folded") << QStringLiteral("p1:d:started:0;p1:d:completed:100") << 1
                                                    << false;
    QTest::newRow("one request continues, never folds")
        << QStringLiteral("p1:d:started:0:r1;p1:d:progress:100:r1") << 1 << false;
    QTest::newRow("a request id after a burst starts afresh")
        << QStringLiteral("p1:d:started:0;p1:d:started:100:r2") << 1 << false;
}

void TestLanActivityNotices::folding()
{
    QFETCH(QString, steps);
    QFETCH(int, expectCount);
    QFETCH(bool, expectFolded);

    LanRemoteActivity last;
    for (const QString &step : steps.split(QLatin1Char(';'))) {
        const QStringList parts = step.split(QLatin1Char(':'));
        m_clock.wall += parts.at(3).toLongLong();
        last = lanNoticeActivity(parts.at(0),
                                 parts.at(1) == QLatin1String("s") ? LanActivityType::SortDistribution
                                                                   : LanActivityType::Delete,
                                 lanNoticePhase(parts.at(2)), parts.value(4));
        m_controller->onRemoteActivity(last);
    }
    LanActivityToast *toast = m_controller->toast();
    QVERIFY(toast->isVisible());
    QCOMPARE(m_controller->operationCount(), expectCount);
    if (expectFolded) {
        QCOMPARE(toast->titleText(), QStringLiteral("%1から操作中").arg(last.peerName));
        QCOMPARE(toast->bodyText(), QStringLiteral("%1\n操作 %2 件\n共有: 録画")
                                        .arg(lanActivityTypeLabel(last.type))
                                        .arg(expectCount));
    } else {
        QCOMPARE(toast->titleText(), lanActivityToastTitle(last));
        QCOMPARE(toast->bodyText(), lanActivityToastBody(last));
    }
}

void TestLanActivityNotices::displayDuration_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("expectHideMs");
    QTest::newRow("started stays") << QStringLiteral("started") << 0;
    QTest::newRow("progress stays") << QStringLiteral("progress") << 0;
    QTest::newRow("completed goes after 5000 ms") << QStringLiteral("completed") << 5000;
    QTest::newRow("failed goes after 5000 ms") << QStringLiteral("failed") << 5000;
    QTest::newRow("rejected goes after 5000 ms") << QStringLiteral("rejected") << 5000;
    QTest::newRow("cancelled goes after 5000 ms") << QStringLiteral("cancelled") << 5000;
}

void TestLanActivityNotices::displayDuration()
{
    QFETCH(QString, phase);
    QFETCH(int, expectHideMs);
    m_controller->onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Copy, lanNoticePhase(phase), QStringLiteral("r9")));
    LanActivityToast *toast = m_controller->toast();
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->hideTimer()->isActive(), expectHideMs > 0);
    if (expectHideMs > 0)
        QCOMPARE(toast->hideTimer()->interval(), expectHideMs);
}

void TestLanActivityNotices::switchedOffStillLogs()
{
    LanSettings::setNotifyRemoteActivity(false);
    const int before = int(lanReadActivityLogLines(1000).size());
    m_controller->onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Delete, LanActivityPhase::Completed));
    QVERIFY(!m_controller->toast()->isVisible());
    QCOMPARE(int(lanReadActivityLogLines(1000).size()), before + 1);

    // Without a host nothing is shown and no toast exists; the log still grows.
    LanSettings::setNotifyRemoteActivity(true);
    LanActivityNotificationController headless(nullptr);
    QVERIFY(!headless.toast());
    headless.onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Delete, LanActivityPhase::Completed));
    QCOMPARE(int(lanReadActivityLogLines(1000).size()), before + 2);
}

// With the main window minimised and the board on: a sticky progress message
// under the request's key, replaced by the end notice; the toast stays down.
void TestLanActivityNotices::boardRoad()
{
    lanNoticeSetMarquee(true, 2);
    m_main->setWindowState(Qt::WindowMinimized);
    MarqueeMessageManager *board = MarqueeController::instance()->messageManager();
    const QString key = QStringLiteral("lan.activity:r7");

    LanRemoteActivity activity =
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Copy, LanActivityPhase::Progress, QStringLiteral("r7"));
    activity.totalCount = 3;
    activity.doneCount = 1;
    m_controller->onRemoteActivity(activity);
    QVERIFY(!m_controller->toast()->isVisible());
    QVERIFY(board->hasKey(key));
    QCOMPARE(board->current().key, key);
    QVERIFY(board->current().sticky);
    QCOMPARE(board->current().priority, 45);
    QCOMPARE(board->current().type, MarqueeMessageType::Progress);

    activity.phase = LanActivityPhase::Completed;
    m_controller->onRemoteActivity(activity);
    QVERIFY(board->hasKey(key));
    QCOMPARE(board->current().type, MarqueeMessageType::Success);
    QVERIFY(!board->current().sticky);

    activity.phase = LanActivityPhase::Failed;
    m_controller->onRemoteActivity(activity);
    QCOMPARE(board->current().type, MarqueeMessageType::Error);
    activity.phase = LanActivityPhase::Cancelled;
    m_controller->onRemoteActivity(activity);
    QCOMPARE(board->current().type, MarqueeMessageType::Warning);
    QVERIFY(!m_controller->toast()->isVisible());
}

void TestLanActivityNotices::boardMessageLines()
{
    LanRemoteActivity activity =
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Copy, LanActivityPhase::Started, QStringLiteral("r1"));
    activity.totalCount = 3;
    activity.doneCount = 0;

    // Five detail spans: share, separator, path, separator, count.
    const MarqueeRichLine detail = LanActivityNotificationController::detailSpans(activity);
    QCOMPARE(detail.spans.size(), 5);
    QCOMPARE(detail.spans.at(0).text, QStringLiteral("録画"));
    QCOMPARE(detail.spans.at(0).role, MarqueeSpanRole::FolderName);
    QCOMPARE(detail.spans.at(1).text, QStringLiteral(" / "));
    QCOMPARE(detail.spans.at(2).role, MarqueeSpanRole::FileName);
    QCOMPARE(detail.spans.at(4).text, QStringLiteral("3件"));
    QCOMPARE(detail.spans.at(4).role, MarqueeSpanRole::Number);
    activity.doneCount = 2;
    QCOMPARE(LanActivityNotificationController::detailSpans(activity).spans.at(4).text, QStringLiteral("2 / 3"));

    const QString lineA = marqueeRemoteActivityLine1(activity);
    const QString lineB = marqueeRemoteActivityLine2(activity);
    const MarqueeMessage one =
        LanActivityNotificationController::buildBoardMessage(activity, QStringLiteral("k"), QStringLiteral("t"),
                                                             QStringLiteral("b"), 1);
    QCOMPARE(one.line1, lineB.isEmpty() ? lineA : lineA + QStringLiteral("\u3000") + lineB);
    QVERIFY(one.line2.isEmpty());
    QVERIFY(one.richLine1.text().endsWith(detail.text().left(2)) || one.richLine1.text().contains(QStringLiteral("録画")));

    const MarqueeMessage three =
        LanActivityNotificationController::buildBoardMessage(activity, QStringLiteral("k"), QStringLiteral("題"),
                                                             QStringLiteral("b"), 3);
    QCOMPARE(three.line1, lineA);
    QCOMPARE(three.line2, QStringLiteral("題"));
    QCOMPARE(three.line3, lineB);
    QCOMPARE(three.richLine3.text(), LanActivityNotificationController::detailSpans(activity).text());

    // Without line B and detail the two-line board takes the body, its breaks as ideographic spaces.
    LanRemoteActivity bare;
    bare.peerName = QStringLiteral("書斎PC");
    bare.type = LanActivityType::CreateFolder;
    const MarqueeMessage two = LanActivityNotificationController::buildBoardMessage(
        bare, QStringLiteral("k"), QStringLiteral("t"), QStringLiteral(" 一行目\n二行目 "), 2);
    if (marqueeRemoteActivityLine2(bare).isEmpty())
        QCOMPARE(two.line2, QStringLiteral("一行目\u3000二行目"));
    QVERIFY(!two.richLine1.spans.isEmpty());
}

void TestLanActivityNotices::toastPlacement_data()
{
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<int>("selfPlacement");
    QTest::newRow("embedded in the window") << false << -1;
    QTest::newRow("floating on X11") << true << 1;
    QTest::newRow("floating on Wayland: the compositor places it") << true << 0;
}

void TestLanActivityNotices::toastPlacement()
{
    QFETCH(bool, minimized);
    QFETCH(int, selfPlacement);
    TopLevelPlacement::setSelfPlacementOverrideForTesting(selfPlacement);
    if (minimized)
        m_main->setWindowState(Qt::WindowMinimized);
    m_controller->onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Delete, LanActivityPhase::Started, QStringLiteral("r1")));
    LanActivityToast *toast = m_controller->toast();
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->isFloating(), minimized);
    if (!minimized) {
        QCOMPARE(toast->parentWidget(), static_cast<QWidget *>(m_main.get()));
        QVERIFY(toast->width() >= 240 && toast->height() >= 64);
        QCOMPARE(toast->geometry().right() + 1, m_main->width() - 16);
        QCOMPARE(toast->geometry().bottom() + 1, m_main->height() - 16);
        return;
    }
    QVERIFY(!toast->parentWidget());
    const Qt::WindowFlags flags = toast->windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(toast->width() >= 280 && toast->height() >= 72);
    const QRect area = m_main->screen()->availableGeometry();
    const QPoint corner(area.right() + 1 - toast->width() - 16, area.bottom() + 1 - toast->height() - 16);
    QCOMPARE(toast->pos() == corner, selfPlacement == 1);

    // Restored: the next notice goes back into the window.
    m_main->setWindowState(Qt::WindowNoState);
    m_controller->onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Delete, LanActivityPhase::Completed, QStringLiteral("r1")));
    QVERIFY(!toast->isFloating());
    QCOMPARE(toast->parentWidget(), static_cast<QWidget *>(m_main.get()));
    QVERIFY(toast->isVisible());
}

void TestLanActivityNotices::clickTarget()
{
    m_controller->onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Delete, LanActivityPhase::Started, QStringLiteral("r1")));
    LanActivityToast *toast = m_controller->toast();
    QSignalSpy open(m_controller.get(), &LanActivityNotificationController::openActivityRequested);
    QTest::mouseClick(toast, Qt::RightButton);
    QCOMPARE(open.count(), 0);
    QTest::mouseClick(toast, Qt::LeftButton);
    QCOMPARE(open.count(), 1);
}

void TestLanActivityNotices::floatingToastGoesWithItsHost()
{
    auto host = std::make_unique<QMainWindow>();
    host->show();
    host->setWindowState(Qt::WindowMinimized);
    LanActivityNotificationController controller(host.get());
    controller.setClock(&m_clock);
    controller.onRemoteActivity(
        lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Delete, LanActivityPhase::Started, QStringLiteral("r1")));
    QPointer<LanActivityToast> toast = controller.toast();
    QVERIFY(toast && toast->isFloating() && !toast->parentWidget());
    host.reset();
    QTRY_VERIFY(toast.isNull());
}

// A collection notice that the board does not take shows as a toast; its
// click brings up the LAN progress window.
void TestLanActivityNotices::collectionNoticeClickRevealsWindow()
{
    LanTransferUiController ui(m_main.get());
    ui.showCollectionBackgroundToast(QStringLiteral("LAN差分回収 完了"), QStringLiteral("3 件を回収しました。"));
    LanActivityToast *toast = ui.collectionToast();
    QVERIFY(toast && toast->isVisible());
    QCOMPARE(toast->titleText(), QStringLiteral("LAN差分回収 完了"));
    QCOMPARE(toast->hideTimer()->interval(), 7000);
    QVERIFY(!ui.progressWindow());
    QTest::mouseClick(toast, Qt::LeftButton);
    QVERIFY(ui.progressWindow() && ui.progressWindow()->isVisible());
    QVERIFY(ui.progressRevealedByUser());
}

void TestLanActivityNotices::toastLayout_data()
{
    QTest::addColumn<bool>("floating");
    QTest::newRow("floating") << true;
    QTest::newRow("embedded") << false;
}

void TestLanActivityNotices::toastLayout()
{
    QFETCH(bool, floating);
    std::vector<std::unique_ptr<LanActivityNotificationController>> controllers;
    std::vector<std::unique_ptr<QMainWindow>> hosts;
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            auto host = std::make_unique<QMainWindow>();
            host->resize(720, 480);
            host->show();
            if (floating)
                host->setWindowState(Qt::WindowMinimized);
            auto controller = std::make_unique<LanActivityNotificationController>(host.get());
            controller->setClock(&m_clock);
            LanRemoteActivity activity = lanNoticeActivity(QStringLiteral("p1"), LanActivityType::Receive,
                                                           LanActivityPhase::Progress, QStringLiteral("r-layout"));
            activity.relativePath = QStringLiteral("ドキュメンタリー/2026-12-14 地球の記録 第3回.ts");
            activity.totalCount = 12;
            activity.doneCount = 4;
            controller->onRemoteActivity(activity);
            controllers.push_back(std::move(controller));
            if (floating) {
                // The toast is its own window; the host stays until the test ends.
                QWidget *toast = controllers.back()->toast();
                hosts.push_back(std::move(host));
                return std::unique_ptr<QWidget>(toast);
            }
            return std::unique_ptr<QWidget>(host.release());
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")},
        floating ? QStringLiteral("lan-toast-floating") : QStringLiteral("lan-toast-embedded"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestLanActivityNotices)
#include "tst_lanactivitynotices.moc"
