#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "collection/CollectionService.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "marquee/MarqueeController.h"
#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeSettings.h"
#include "marquee/MarqueeStatusWidget.h"
#include "marquee/MarqueeStatusWindow.h"
#include "marquee/MarqueeTextBuilder.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferProgressWindow.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
MarqueeController *mct()
{
    return MarqueeController::instance();
}

MarqueeMessageManager *mctQueue()
{
    return mct()->messageManager();
}

void mctSetEnabled(bool enabled)
{
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeEnabled"), enabled);
    mct()->applySettings();
}

TransferProgressState mctLanState(TransferDirection direction, TransferSessionStatus status)
{
    TransferProgressState s;
    s.direction = direction;
    s.status = status;
    s.peerName = QStringLiteral("REC-PC");
    s.currentFileName = QStringLiteral("/rec/番組.ts");
    s.totalBytes = 100 * 1048576LL;
    s.completedBytes = 40 * 1048576LL;
    s.smoothedSpeedBps = 10 * 1048576.0;
    s.completedFiles = 1;
    s.totalFiles = 3;
    return s;
}

// A board window at its default place on this process's screen: the child
// mode for screenshots on a configured 1920 x 1080 screen.
int mctBoardShot(const QStringList &args)
{
    const int lines = args.value(0).toInt();
    const QString language = args.value(1);
    QByteArray arg0("marquee");
    char *argv[] = {arg0.data(), nullptr};
    int argc = 1;
    QApplication app(argc, argv);
    PelmoraTest::switchLanguage(language);
    MarqueeStatusWindow window;
    MarqueeConfig config;
    config.lineCount = lines;
    config.fontScalePercent = 145;
    window.setConfig(config);
    MarqueeMessage m;
    m.key = QStringLiteral("transfer.local");
    m.type = MarqueeMessageType::Progress;
    MarqueeProgressSnapshot s;
    s.title = QStringLiteral("転送中");
    s.sourceName = QStringLiteral("REC-PC");
    s.destinationName = QStringLiteral("このPC");
    s.doneCount = 3;
    s.totalCount = 12;
    s.fileName = QStringLiteral("番組A 第03話.ts");
    marqueeApplyProgressLines(&m, s, lines);
    window.setMessage(m);
    window.presentOnScreen(nullptr);
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    QTest::qWait(100); // the board's 40 ms rebuild after the resize
    QStringList problems = PelmoraTest::auditLayout(&window);
    const QRect area = window.screen()->availableGeometry();
    const QRect g = window.geometry();
    if (g.bottom() != area.bottom() - 8 || qAbs((g.left() - area.left()) - (area.right() - g.right())) > 1)
        problems << QStringLiteral("not at the default place: %1,%2 %3x%4")
                        .arg(g.x())
                        .arg(g.y())
                        .arg(g.width())
                        .arg(g.height());
    MarqueeStatusWidget *board = window.board();
    const int n = board->visibleLineCount();
    const int needed = board->contentRect().top() + n * board->lineSlotHeight() + (n - 1) * (lines > 1 ? 4 : 0);
    if (needed > board->contentRect().bottom() + 1)
        problems << QStringLiteral("bottom line cut: %1 > %2").arg(needed).arg(board->contentRect().bottom() + 1);
    const qreal dpr = window.devicePixelRatioF();
    PelmoraTest::saveGrabArtifact(&window, QStringLiteral("marquee-window-%1lines-dpr%2-%3").arg(lines).arg(dpr).arg(language));
    std::unique_ptr<QMenu> menu(board->createContextMenu(nullptr));
    menu->popup(g.center());
    if (QTest::qWaitForWindowExposed(menu.get())) {
        problems += PelmoraTest::auditLayout(menu.get());
        for (QAction *action : menu->actions()) {
            if (QMenu *sub = action->menu()) {
                sub->popup(g.topLeft());
                if (QTest::qWaitForWindowExposed(sub))
                    problems += PelmoraTest::auditLayout(sub);
                sub->hide();
            }
        }
    }
    std::printf("%s\n", qPrintable(problems.join(QLatin1Char('\n'))));
    return problems.isEmpty() ? 0 : 1;
}

int mctSmokeChild(const QStringList &)
{
    QByteArray arg0("pelmora");
    QByteArray smoke("--smoke-test");
    char *argv[] = {arg0.data(), smoke.data(), nullptr};
    int argc = 2;
    QApplication app(argc, argv);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeEnabled"), true);
    QMainWindow window;
    window.setObjectName(QStringLiteral("MainWindow"));
    window.show();
    MarqueeController::instance()->attachMainWindow(&window);
    window.setWindowState(Qt::WindowMinimized);
    MarqueeController::instance()->onMainWindowStateChanged();
    const bool taken = PelmoraNotificationRouter::instance()->notifyError(QStringLiteral("t"), QStringLiteral("x"),
                                                                         QString(), 7000);
    MarqueeController::instance()->showTestPreview(MarqueeConfig());
    QTest::qWait(50);
    std::printf("taken=%d visible=%d\n", int(taken), int(MarqueeController::instance()->isBoardVisible()));
    return MarqueeController::instance()->isBoardVisible() ? 1 : 0;
}

int mctHelper(const QStringList &args)
{
    if (args.value(0) == QLatin1String("board-shot"))
        return mctBoardShot(args.mid(1));
    if (args.value(0) == QLatin1String("smoke"))
        return mctSmokeChild(args.mid(1));
    return 2;
}
} // namespace

class TestMarqueeController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void routerTable_data();
    void routerTable();
    void boardFollowsTheMinimisedWindow();
    void hideCommandHoldsUntilRestore();
    void testPreviewShowsTenSecondsThenSavedSettings();
    void smokeTestNeverShowsTheBoard();
    void dragThresholdMoveAndResize();
    void geometrySavedOnceAfterTheLastCommit();
    void progressGate();
    void realTransferWhileMinimised();
    void completionNotices_data();
    void completionNotices();
    void lanHandlerGuardsAndNames();
    void collectionAndDistribution();
    void watchScanShowsItsLine();
    void connectionNotices();
    void boardWindowScreenshots_data();
    void boardWindowScreenshots();

private:
    std::unique_ptr<QMainWindow> m_window;
    QTemporaryDir m_dir;
};

void TestMarqueeController::init()
{
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeEnabled"), true);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeLineCount"), 2);
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->resize(400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    mct()->attachMainWindow(m_window.get());
    mct()->applySettings();
    mct()->setGateClockForTesting(nullptr);
}

void TestMarqueeController::cleanup()
{
    if (mct()->isTestPreviewActive())
        mct()->endTestPreviewForTesting();
    for (const char *key : {"transfer.local", "transfer.done", "transfer.lan", "lan.done", "sort", "sort.done",
                            "collection", "collection.done", "collection.notice", "watch.progress", "lan.connection", "s"})
        mctQueue()->clearKey(QString::fromLatin1(key));
    mctQueue()->clearPrefix(QStringLiteral("toast:"));
    mctQueue()->clearAllTransient();
    CollectionService::instance()->setRunningForTesting(false);
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(false);
    mct()->detachMainWindow(m_window.get());
    m_window.reset();
    mct()->setGateClockForTesting(nullptr);
}

void TestMarqueeController::routerTable_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("queuedKey");
    QTest::addColumn<int>("queuedPriority");
    QTest::newRow("error gets 100") << true << true << true << 5 << "err" << -1 << false << 2 << true << "err" << 100;
    QTest::newRow("success gets 50") << true << true << true << 3 << "ok" << -1 << false << 2 << true << "ok" << 50;
    QTest::newRow("own priority") << true << true << true << 1 << "mine" << 77 << false << 2 << true << "mine" << 77;
    QTest::newRow("type out of range gets 40") << true << true << true << 9 << "odd" << -1 << false << 2 << true
                                               << "odd" << 40;
    QTest::newRow("key trimmed") << true << true << true << 1 << "  watch.notify " << -1 << false << 2 << true
                                 << "watch.notify" << 40;
    QTest::newRow("blank key falls back to the title") << true << true << true << 1 << "   " << -1 << false << 1
                                                       << true << "toast:録画完了" << 40;
    QTest::newRow("sticky never expires") << true << true << true << 4 << "s" << -1 << true << 3 << true << "s" << 80;
    QTest::newRow("window shown") << false << true << true << 5 << "no" << -1 << false << 2 << false << "" << 0;
    QTest::newRow("marquee off") << true << false << true << 5 << "no" << -1 << false << 2 << false << "" << 0;
    QTest::newRow("no main window") << true << true << false << 5 << "no" << -1 << false << 2 << false << "" << 0;
}

void TestMarqueeController::routerTable()
{
    QFETCH(bool, minimised);
    QFETCH(bool, enabled);
    QFETCH(bool, hasWindow);
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(int, priority);
    QFETCH(bool, sticky);
    QFETCH(int, lineCount);
    QFETCH(bool, taken);
    QFETCH(QString, queuedKey);
    QFETCH(int, queuedPriority);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeLineCount"), lineCount);
    mctSetEnabled(enabled);
    if (minimised)
        m_window->setWindowState(Qt::WindowMinimized);
    if (!hasWindow)
        m_window->setObjectName(QStringLiteral("NotTheMainWindow"));
    const QString title = QStringLiteral(" 録画完了 ");
    PelmoraNotificationRouter *router = PelmoraNotificationRouter::instance();
    QCOMPARE(router->shouldUseMarquee(), minimised && enabled && hasWindow);
    QCOMPARE(router->shouldSuppressProgressAutoShow(), minimised && enabled && hasWindow);
    const bool answer = router->notify(MarqueeMessageType(type), title, QStringLiteral("共有: 録画\n3件"), key, 7000,
                                       sticky, priority);
    QCOMPARE(answer, taken);
    if (!taken)
        return;
    QVERIFY(mctQueue()->hasKey(queuedKey));
    const MarqueeMessage &current = mctQueue()->current();
    if (current.key == queuedKey) {
        QCOMPARE(current.priority, queuedPriority);
        QCOMPARE(current.sticky, sticky);
        QCOMPARE(current.durationMs, sticky ? 0 : 7000);
        QCOMPARE(current.line1, lineCount <= 1 ? title + QStringLiteral("　録画 / 3件") : title);
    }
    mctQueue()->clearKey(queuedKey);
}

void TestMarqueeController::boardFollowsTheMinimisedWindow()
{
    QWidget *focus = new QWidget(m_window.get());
    focus->setFocusPolicy(Qt::StrongFocus);
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    QVERIFY(PelmoraNotificationRouter::instance()->notifyError(QStringLiteral("転送エラー"), QStringLiteral("ディスクが一杯です"),
                                                               QStringLiteral("err"), 7000));
    QVERIFY(mct()->isBoardVisible());
    MarqueeStatusWindow *board = mct()->boardWindow();
    QTRY_COMPARE(board->board()->message().key, QStringLiteral("err")); // pushes come at most ten a second
    QVERIFY(board->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(board->testAttribute(Qt::WA_ShowWithoutActivating));
    // The offscreen platform activates whatever it shows, so activation is
    // judged by what the window system is told and by the focus.
    QVERIFY(!QApplication::focusWidget() || !board->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(board->focusPolicy(), Qt::NoFocus);
    const QRect area = board->availableRect(m_window.get());
    QCOMPARE(board->geometry(), board->defaultGeometry(area));

    m_window->setWindowState(Qt::WindowNoState);
    mct()->onMainWindowStateChanged();
    QVERIFY(!mct()->isBoardVisible());
    QVERIFY(!PelmoraNotificationRouter::instance()->notifyInfo(QStringLiteral("t"), QString(), QString(), 7000));
}

void TestMarqueeController::hideCommandHoldsUntilRestore()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    QVERIFY(mct()->isBoardVisible());
    emit mct()->boardWindow()->dismissRequested();
    QVERIFY(!mct()->isBoardVisible());
    QVERIFY(PelmoraNotificationRouter::instance()->notifyInfo(QStringLiteral("新着"), QString(), QString(), 7000));
    mct()->onMainWindowStateChanged();
    QVERIFY(!mct()->isBoardVisible());
    m_window->setWindowState(Qt::WindowNoState);
    mct()->onMainWindowStateChanged();
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    QVERIFY(mct()->isBoardVisible());
}

void TestMarqueeController::testPreviewShowsTenSecondsThenSavedSettings()
{
    mctSetEnabled(false);
    MarqueeConfig preview;
    preview.lineCount = 3;
    preview.textMode = 1;
    preview.fontScalePercent = 40;
    mct()->showTestPreview(preview);
    QVERIFY(mct()->isTestPreviewActive());
    QVERIFY(mct()->isBoardVisible());
    QCOMPARE(mct()->config().fontScalePercent, 50);
    QCOMPARE(mct()->config().lineCount, 3);
    QVERIFY(!mct()->config().enabled);
    QTRY_COMPARE(mct()->boardWindow()->board()->message().key, QStringLiteral("marquee.test"));
    mct()->endTestPreviewForTesting(); // what the 10 s timer runs
    QVERIFY(!mct()->isBoardVisible());
    QCOMPARE(mct()->config().lineCount, 2);
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("marquee.test")));

    MarqueeConfig zeroLines;
    zeroLines.lineCount = 0; // previews the saved settings
    mct()->showTestPreview(zeroLines);
    QCOMPARE(mct()->config().lineCount, 2);
}

void TestMarqueeController::smokeTestNeverShowsTheBoard()
{
    const PelmoraTest::HelperResult r = PelmoraTest::runHelper({QStringLiteral("smoke")});
    QVERIFY(r.started);
    QVERIFY2(r.exitCode == 0, r.standardOutput.constData());
    QVERIFY(r.standardOutput.contains("taken=1 visible=0"));
}

void TestMarqueeController::dragThresholdMoveAndResize()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    MarqueeStatusWindow *window = mct()->boardWindow();
    QVERIFY(window->isVisible());
    window->setGeometry(QRect(100, 100, 600, window->effectiveHeight()));
    const QRect start = window->geometry();
    QWidget *board = window->board();
    QSignalSpy restore(window, &MarqueeStatusWindow::restoreRequested);
    QSignalSpy committed(window, &MarqueeStatusWindow::geometryCommitted);

    // 5 px is a click: nothing moves, the main window is asked back.
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(300, 40));
    QTest::mouseMove(board, QPoint(303, 42));
    QCOMPARE(window->geometry(), start);
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(303, 42));
    QCOMPARE(restore.count(), 1);
    QCOMPARE(committed.count(), 0);

    // A drag moves the whole board.
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(300, 40));
    QTest::mouseMove(board, QPoint(340, 60));
    QCOMPARE(window->geometry().topLeft(), start.topLeft() + QPoint(40, 20));
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(300, 40));
    QCOMPARE(committed.count(), 1);
    QCOMPARE(restore.count(), 1);
    QCOMPARE(window->config().widthPreset, mct()->config().widthPreset);

    // The left band resizes; the width preset becomes custom.
    const QRect moved = window->geometry();
    QCOMPARE(window->hitTest(QPoint(2, 40)), DragZone::Left);
    QCOMPARE(window->hitTest(QPoint(300, 2)), DragZone::Move); // automatic height: top band moves
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(2, 40));
    QTest::mouseMove(board, QPoint(-48, 40));
    QCOMPARE(window->geometry().width(), moved.width() + 50);
    QCOMPARE(window->geometry().right(), moved.right());
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(2, 40));
    QCOMPARE(committed.count(), 2);
    QCOMPARE(window->config().widthPreset, 3);
    QCOMPARE(window->config().customWidth, moved.width() + 50);
}

void TestMarqueeController::geometrySavedOnceAfterTheLastCommit()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    MarqueeStatusWindow *window = mct()->boardWindow();
    const int savesBefore = mct()->geometrySaves();
    window->setGeometry(QRect(50, 60, 500, window->effectiveHeight()));
    window->commitGeometry();
    QVERIFY(mct()->isGeometrySavePending());
    window->setGeometry(QRect(70, 80, 520, window->effectiveHeight()));
    window->commitGeometry();
    QCOMPARE(mct()->geometrySaves(), savesBefore);
    QTRY_VERIFY(!mct()->isGeometrySavePending());
    QCOMPARE(mct()->geometrySaves(), savesBefore + 1);
    const MarqueeConfig stored = MarqueeSettings::load();
    QCOMPARE(QPoint(stored.posX, stored.posY), QPoint(70, 80));
    QCOMPARE(stored.width, 520);

    AppSettingsStore::setValue(QStringLiteral("ui/marqueeSaveGeometry"), false);
    mct()->applySettings();
    window->setGeometry(QRect(90, 100, 520, window->effectiveHeight()));
    window->commitGeometry();
    QVERIFY(!mct()->isGeometrySavePending());
    QCOMPARE(mct()->config().posX, 90); // the settings in force follow the window
    QCOMPARE(MarqueeSettings::load().posX, 70);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeSaveGeometry"), true);
}

void TestMarqueeController::progressGate()
{
    qint64 now = 1'000'000;
    mct()->setGateClockForTesting([&now] { return now; });
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    ProgressInfo info;
    info.state = 2;
    info.filePath = QStringLiteral("/rec/a.ts");
    info.filesDone = 1;
    info.filesTotal = 5;
    info.totalBytes = 100 * 1048576LL;
    info.doneBytes = 10 * 1048576LL;
    info.speedBytesPerSecond = 20 * 1048576.0;
    QSignalSpy changed(mctQueue(), &MarqueeMessageManager::currentChanged);
    emit manager->progressUpdated(info);
    QCOMPARE(mctQueue()->current().key, QStringLiteral("transfer.local"));
    QCOMPARE(mctQueue()->current().line2, QStringLiteral("a.ts　20 MB/s　残り 00:05"));
    const int afterFirst = changed.count();
    now += 100;
    info.speedBytesPerSecond = 30 * 1048576.0; // speed only: held back
    emit manager->progressUpdated(info);
    QCOMPARE(changed.count(), afterFirst);
    now += 700; // 800 ms after the first accepted one
    info.speedBytesPerSecond = 40 * 1048576.0;
    emit manager->progressUpdated(info);
    QCOMPARE(changed.count(), afterFirst + 1);
    now += 10;
    info.filesDone = 2; // structural: at once
    emit manager->progressUpdated(info);
    QCOMPARE(changed.count(), afterFirst + 2);
    now += 10'000;
    emit manager->progressUpdated(info); // identical: dropped even later
    QCOMPARE(changed.count(), afterFirst + 2);
    info.state = 3;
    info.fileName = QStringLiteral("b.ts");
    emit manager->progressUpdated(info);
    QVERIFY(mctQueue()->current().line1.startsWith(QStringLiteral("移動中")));
    info.speedBytesPerSecond = 0.5;
    info.fileName = QStringLiteral("c.ts");
    emit manager->progressUpdated(info);
    QCOMPARE(mctQueue()->current().line2, QStringLiteral("c.ts"));
    info.fileName.clear();
    info.filePath = QStringLiteral("/rec/folder/");
    emit manager->progressUpdated(info);
    QCOMPARE(mctQueue()->current().line2, QStringLiteral("/rec/folder/"));
}

void TestMarqueeController::realTransferWhileMinimised()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 0);
    const QString base = m_dir.path() + QStringLiteral("/copy");
    QList<TransferTask> tasks;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("番組%1.ts").arg(i);
        const QString source = base + QStringLiteral("/src/") + name;
        QVERIFY(PelmoraTest::writeFile(source, QByteArray(4 * 1048576, char('a' + i))));
        TransferTask t;
        t.sourcePath = source;
        t.destinationPath = base + QStringLiteral("/dst/") + name;
        t.operationType = QStringLiteral("Copy");
        t.size = 4 * 1048576;
        t.modifiedTime = QFileInfo(source).lastModified();
        tasks.append(t);
    }
    QStringList seenFiles;
    bool placeholderSeen = false;
    auto watch = connect(mctQueue(), &MarqueeMessageManager::currentChanged, this, [&] {
        const MarqueeMessage &m = mctQueue()->current();
        if (m.key == QLatin1String("transfer.local")) {
            if (m.line1 == QStringLiteral("転送中"))
                placeholderSeen = true;
            for (int i = 0; i < 3; ++i) {
                const QString name = QStringLiteral("番組%1.ts").arg(i);
                if ((m.line1 + m.line2).contains(name) && !seenFiles.contains(name))
                    seenFiles << name;
            }
        }
    });
    QSignalSpy finished(manager, &TransferExecutionManager::transferFinished);
    manager->startTasks(tasks, TransferPostAction::None, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
    disconnect(watch);
    QVERIFY(finished.at(0).at(0).toBool());
    QVERIFY(!seenFiles.isEmpty());
    Q_UNUSED(placeholderSeen);
    QVERIFY(!manager->progressWindow() || !manager->progressWindow()->isVisible());
    QCOMPARE(mctQueue()->current().key, QStringLiteral("transfer.done"));
    QCOMPARE(mctQueue()->current().type, MarqueeMessageType::Success);
    QVERIFY(mctQueue()->current().line1.startsWith(QStringLiteral("転送が完了しました")));
    QTRY_VERIFY(!manager->isRunning());
    QTRY_VERIFY(!mctQueue()->hasKey(QStringLiteral("transfer.local")));
}

void TestMarqueeController::completionNotices_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("durationMs");
    QTest::newRow("success") << true << true << false << "転送が完了しました" << 3 << 8000;
    QTest::newRow("failure") << true << false << false << "転送でエラーが発生しました" << 5 << 9000;
    QTest::newRow("cancelled, ok") << true << true << true << "転送をキャンセルしました" << 4 << 8000;
    QTest::newRow("cancelled, not ok") << true << false << true << "転送をキャンセルしました" << 4 << 9000;
    QTest::newRow("restored: no notice") << false << true << false << "" << 0 << 0;
}

void TestMarqueeController::completionNotices()
{
    QFETCH(bool, minimised);
    QFETCH(bool, ok);
    QFETCH(bool, cancelled);
    QFETCH(QString, line1);
    QFETCH(int, type);
    QFETCH(int, durationMs);
    if (minimised) {
        m_window->setWindowState(Qt::WindowMinimized);
        mct()->onMainWindowStateChanged();
    }
    ProgressInfo info;
    info.filePath = QStringLiteral("/rec/a.ts");
    emit TransferExecutionManager::instance()->progressUpdated(info);
    QVERIFY(mct()->hasProgressGate(QStringLiteral("transfer.local")));
    emit TransferExecutionManager::instance()->transferFinished(ok, cancelled, QStringLiteral("  詳細  "));
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("transfer.local")));
    QVERIFY(!mct()->hasProgressGate(QStringLiteral("transfer.local")));
    QCOMPARE(mctQueue()->hasKey(QStringLiteral("transfer.done")), minimised);
    if (!minimised)
        return;
    const MarqueeMessage &m = mctQueue()->current();
    QCOMPARE(m.key, QStringLiteral("transfer.done"));
    QCOMPARE(m.line1, line1);
    QCOMPARE(m.line2, QStringLiteral("詳細"));
    QCOMPARE(int(m.type), type);
    QCOMPARE(m.durationMs, durationMs);
    QVERIFY(!m.sticky);
}

void TestMarqueeController::lanHandlerGuardsAndNames()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    LanTransferManager *lan = LanTransferManager::instance();
    TransferProgressState s = mctLanState(TransferDirection::Receive, TransferSessionStatus::Transferring);
    emit lan->progressUpdated(s);
    QCOMPARE(mctQueue()->current().key, QStringLiteral("transfer.lan"));
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("LAN転送中　REC-PC → このPC　1 / 3"));
    QVERIFY(mctQueue()->current().line2.contains(QStringLiteral("残り 00:06")));
    mctQueue()->clearKey(QStringLiteral("transfer.lan"));
    mct()->onMainWindowStateChanged(); // drops the gate with the placeholder sync

    s = mctLanState(TransferDirection::Send, TransferSessionStatus::Transferring);
    s.peerName = QStringLiteral("  ");
    s.smoothedSpeedBps = 1.0; // no time left from a useless speed
    s.instantSpeedBps = 2.0;
    s.totalBytes = qint64(1) << 40; // more than 36 hours at 2 B/s
    emit lan->progressUpdated(s);
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("LAN転送中　このPC → 相手PC　1 / 3"));
    QVERIFY(!mctQueue()->current().line2.contains(QStringLiteral("残り")));
    mctQueue()->clearKey(QStringLiteral("transfer.lan"));
    mct()->onMainWindowStateChanged();

    QSignalSpy changed(mctQueue(), &MarqueeMessageManager::currentChanged);
    emit lan->progressUpdated(mctLanState(TransferDirection::Send, TransferSessionStatus::Authenticating));
    emit lan->progressUpdated(mctLanState(TransferDirection::Send, TransferSessionStatus::Success));
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("transfer.lan")));
    CollectionService::instance()->setRunningForTesting(true);
    emit lan->progressUpdated(mctLanState(TransferDirection::Send, TransferSessionStatus::Transferring));
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("transfer.lan")));
    CollectionService::instance()->setRunningForTesting(false);
    emit lan->progressUpdated(mctLanState(TransferDirection::None, TransferSessionStatus::SendingManifest));
    QVERIFY(mctQueue()->hasKey(QStringLiteral("transfer.lan")));

    // Completion: count is the larger of files and items; an empty message
    // shows the state's own text.
    TransferProgressState done = mctLanState(TransferDirection::Send, TransferSessionStatus::Success);
    done.completedFiles = 3;
    done.itemCount = 5;
    done.completedBytes = 2048;
    emit lan->transferFinished(true, false, QString(), done);
    QCOMPARE(mctQueue()->current().key, QStringLiteral("lan.done"));
    QVERIFY(mctQueue()->current().line1.contains(QStringLiteral("5件")));
    done.message = QStringLiteral("接続が切れました");
    emit lan->transferFinished(false, false, QStringLiteral("  "), done);
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("LAN転送でエラーが発生しました"));
    QCOMPARE(mctQueue()->current().line2, QStringLiteral("接続が切れました"));
    mctQueue()->clearKey(QStringLiteral("lan.done"));

    CollectionService::instance()->setRunningForTesting(true);
    emit lan->transferFinished(true, false, QString(), done);
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("lan.done")));
}

void TestMarqueeController::collectionAndDistribution()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    CollectionService *collection = CollectionService::instance();
    TransferProgressState s = mctLanState(TransferDirection::Receive, TransferSessionStatus::Transferring);
    s.collectionSorts = true;
    s.collectionSummary = QStringLiteral(" ドラマ ");
    emit collection->progress(s);
    QCOMPARE(mctQueue()->current().key, QStringLiteral("collection"));
    QVERIFY(mctQueue()->current().line1.startsWith(QStringLiteral("差分回収・振り分け中　REC-PC → このPC")));
    QVERIFY(mctQueue()->current().line2.contains(QStringLiteral("→ ドラマ")));

    // A queued "collection.notice" holds back the completion notice.
    MarqueeMessage notice;
    notice.key = QStringLiteral("collection.notice");
    notice.line1 = QStringLiteral("差分があります");
    mctQueue()->upsert(notice);
    emit collection->finished(QStringLiteral("run"), true, QString());
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("collection")));
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("collection.done")));
    mctQueue()->clearKey(QStringLiteral("collection.notice"));
    emit collection->finished(QStringLiteral("run"), false, QStringLiteral("相手PCが応答しません"));
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("LAN差分回収でエラーが発生しました"));

    // A busy collection gets its placeholder once no notice is current.
    mctQueue()->clearKey(QStringLiteral("collection.done"));
    collection->setRunningForTesting(true);
    emit collection->statusChanged();
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("LAN差分回収：対象ファイル確認中"));
    collection->setRunningForTesting(false);
    emit collection->statusChanged();
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("collection")));

    EndpointSortCoordinator *sort = EndpointSortCoordinator::instance();
    TransferProgressState d;
    d.currentFileName = QStringLiteral("/srv/rec/番組.ts");
    d.currentFilePath = QStringLiteral("録画/ドラマ");
    d.completedFiles = 2;
    d.itemCount = 7;
    emit sort->progress(d);
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("ファイル振り分け中　2 / 7"));
    QCOMPARE(mctQueue()->current().line2, QStringLiteral("番組.ts　→ 録画/ドラマ"));
    emit sort->finished(QStringLiteral("r"), true, QString(), QString(), QString(), QString(), QString());
    QVERIFY(mctQueue()->current().line1.startsWith(QStringLiteral("ファイル振り分けが完了しました")));
}

void TestMarqueeController::watchScanShowsItsLine()
{
    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.name = QStringLiteral("rec");
    p.enabled = true;
    p.watchFolder = m_dir.path() + QStringLiteral("/watch");
    p.destinationFolder = m_dir.path() + QStringLiteral("/sorted");
    QDir().mkpath(p.watchFolder);
    QDir().mkpath(p.destinationFolder);
    p.ruleSetIds = {QStringLiteral("no-such-set")};
    for (int i = 0; i < 50; ++i)
        PelmoraTest::writeFile(p.watchFolder + QStringLiteral("/f%1.ts").arg(i), "x");
    QVERIFY(WatchProfileStore::instance()->setPaused(false));
    QVERIFY(WatchProfileStore::instance()->setProfiles({p}));
    WatchService service;
    mct()->attachWatchService(&service);
    mct()->attachWatchService(&service); // no second connection
    service.start();
    QVERIFY(service.waitForStateLoaded(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!service.scanRunning(), 20000);
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QVERIFY(service.scanRunning());
    mct()->onMainWindowStateChanged();
    QVERIFY(mctQueue()->hasKey(QStringLiteral("watch.progress")));
    QTRY_VERIFY_WITH_TIMEOUT(!service.scanRunning(), 20000);
    QTRY_VERIFY(!mctQueue()->hasKey(QStringLiteral("watch.progress")));
    QVERIFY(mctQueue()->current().line2.contains(QStringLiteral("自動振り分け監視中"))
            || mctQueue()->idleMessage().line2.contains(QStringLiteral("自動振り分け監視中")));
    mct()->attachWatchService(nullptr);
    QVERIFY(!mctQueue()->idleMessage().line2.contains(QStringLiteral("自動振り分け監視中")));
    service.stop();
}

void TestMarqueeController::connectionNotices()
{
    LanSettings::RuntimeOverrides overrides;
    overrides.enabled = true;
    LanSettings::setRuntimeOverrides(overrides);
    LanTransferManager *lan = LanTransferManager::instance();
    const auto peer = [](const QString &id, const QString &name, LanPeerAvailability availability) {
        LanPeerInfo info;
        info.deviceId = id;
        info.displayName = name;
        info.availability = availability;
        return info;
    };
    // First snapshot: remembered, no notice.
    PeerRegistry::instance()->setPeers({peer(QStringLiteral("d1"), QStringLiteral("REC-PC"), LanPeerAvailability::Ready)});
    mct()->applySettings();
    emit lan->peersChanged();
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("lan.connection")));
    QCOMPARE(mct()->rememberedLanPeerNames(), QStringList{QStringLiteral("REC-PC")});

    m_window->setWindowState(Qt::WindowMinimized);
    mct()->onMainWindowStateChanged();
    PeerRegistry::instance()->setPeers({peer(QStringLiteral("d1"), QStringLiteral("REC-PC"), LanPeerAvailability::Lost)});
    emit lan->peersChanged();
    QCOMPARE(mctQueue()->current().key, QStringLiteral("lan.connection"));
    QCOMPARE(mctQueue()->current().line1, QStringLiteral("LAN: REC-PCとの接続が切れました"));
    QCOMPARE(mctQueue()->current().line2, QStringLiteral("待機中"));
    QVERIFY(mctQueue()->idleMessage().line2.contains(QStringLiteral("オフライン")));

    PeerRegistry::instance()->setPeers(
        {peer(QStringLiteral("d1"), QString(), LanPeerAvailability::Ready),
         peer(QStringLiteral("d2"), QStringLiteral("NAS"), LanPeerAvailability::Ready),
         peer(QStringLiteral("d3"), QStringLiteral("NAS"), LanPeerAvailability::Ready),
         peer(QStringLiteral("d4"), QStringLiteral("OFF"), LanPeerAvailability::ProbeFailed)});
    mctQueue()->clearKey(QStringLiteral("lan.connection"));
    // Previous names remembered, current not empty and different: cleared.
    emit lan->peersChanged();
    QCOMPARE(mct()->rememberedLanPeerNames(), (QStringList{QStringLiteral("d1"), QStringLiteral("NAS")}));
    QVERIFY(!mctQueue()->hasKey(QStringLiteral("lan.connection")));

    overrides.enabled = false;
    LanSettings::setRuntimeOverrides(overrides);
    emit lan->peersChanged();
    QVERIFY(mct()->rememberedLanPeerNames().isEmpty());
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->setPeers({});
    mct()->applySettings();
}

void TestMarqueeController::boardWindowScreenshots_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("dpr");
    QTest::newRow("one line") << 1 << 1;
    QTest::newRow("two lines") << 2 << 1;
    QTest::newRow("three lines") << 3 << 1;
    QTest::newRow("three lines at ratio 2") << 3 << 2;
}

void TestMarqueeController::boardWindowScreenshots()
{
    QFETCH(int, lines);
    QFETCH(int, dpr);
    const QString config = m_dir.path() + QStringLiteral("/screen-%1.json").arg(dpr);
    const QJsonObject screen{{QStringLiteral("name"), QStringLiteral("Offscreen1920")},
                             {QStringLiteral("x"), 0},
                             {QStringLiteral("y"), 0},
                             {QStringLiteral("width"), 1920},
                             {QStringLiteral("height"), 1080},
                             {QStringLiteral("logicalDpi"), 96},
                             {QStringLiteral("logicalBaseDpi"), 96},
                             {QStringLiteral("dpr"), dpr}};
    QVERIFY(PelmoraTest::writeFile(
        config, QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{screen}}}).toJson()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=%1").arg(config));
    for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        const PelmoraTest::HelperResult r = PelmoraTest::runHelper(
            {QStringLiteral("board-shot"), QString::number(lines), language}, 60000, env);
        QVERIFY(r.started);
        QVERIFY2(r.exitCode == 0, (r.standardOutput + r.standardError.right(2000)).constData());
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestMarqueeController, mctHelper)
#include "tst_marqueecontroller.moc"
