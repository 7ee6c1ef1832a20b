#include "TestSupport.h"

#include "LayoutAudit.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferStallDialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

class SteppedWindowClock : public TransferClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return wall; }
    qint64 mono = 10'000;
    qint64 wall = 1'700'000'000'000;
};

template<typename T>
T *part(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QLatin1String(name));
    if (!child)
        qWarning("missing child %s", name);
    return child;
}

QString progressLabelText(QWidget *window, const char *name)
{
    QLabel *label = part<QLabel>(window, name);
    return label ? label->text() : QString();
}

ProgressInfo copyRecord(int overall, int file)
{
    ProgressInfo info;
    info.state = 2;
    info.fileName = QStringLiteral("2026-12-14 ドキュメンタリー.ts");
    info.statusText = QStringLiteral("コピー中");
    info.fileProgressText = QStringLiteral("%1%").arg(file);
    info.filePercent = file;
    info.overallPercent = overall;
    info.overallText = QStringLiteral("1.2 GB / 3.4 GB  %1%").arg(overall);
    info.speedBytesPerSecond = 100.0 * 1024 * 1024;
    info.etaText = QStringLiteral("約 3 分");
    info.elapsedMs = 125'000;
    return info;
}

void waitShown(QWidget *widget)
{
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
}

// The window in one of its states, shown, for the look checks.
enum class WindowState { Planning, Transferring, Compact, Completed, CountingDown };

std::unique_ptr<QWidget> windowIn(WindowState state, bool minimumSize)
{
    auto window = std::make_unique<TransferProgressWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    switch (state) {
    case WindowState::Planning: {
        window->resetForPlanning(3);
        TransferPlanningProgress p;
        p.phase = PlanningPhase::EvaluatingRules;
        p.current = 12;
        p.total = 340;
        p.directionText = QStringLiteral("このPC → /mnt/recordings");
        p.secondaryLabel = QStringLiteral("ルール: ドラマ / アニメ / ドキュメンタリー");
        window->applyPlanningProgress(p);
        break;
    }
    case WindowState::Transferring:
    case WindowState::Compact: {
        window->resetForRun(120, 1LL << 34);
        ProgressInfo info = copyRecord(37, 64);
        info.processingText = QStringLiteral("このPCで処理");
        info.health = TransferHealth::Waiting;
        info.idleSeconds = 75;
        window->applyProgress(info);
        window->appendLog(QStringLiteral("開始 (1/120): /mnt/src/2026-12-14 ドキュメンタリー.ts"));
        if (state == WindowState::Compact)
            window->enterCompactMode();
        break;
    }
    case WindowState::Completed:
        window->resetForRun(3, 3000);
        window->applyProgress(copyRecord(100, 100));
        window->showCompletion(true, false, QStringLiteral("転送が完了しました。"), true);
        break;
    case WindowState::CountingDown:
        window->resetForRun(3, 3000);
        window->setPostAction(TransferPostAction::Shutdown);
        window->applyProgress(copyRecord(100, 100));
        window->showCompletion(true, false, QStringLiteral("転送が完了しました。"), false);
        window->showShutdownPending(30);
        break;
    }
    if (minimumSize && state != WindowState::Compact)
        window->resize(window->minimumSize());
    return window;
}

} // namespace

class TestTransferProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void throttledUpdates();
    void hiddenWindowDrawsNothing();
    void fastMoveBusyBar();
    void figureTexts();
    void postActionOnlyFromTheUser();
    void receiverRole();
    void compactPage();
    void completionStates_data();
    void completionStates();
    void shutdownDisplays();
    void closeWhileRunningOnlyHides();
    void logIsBounded();
    void planningArea();
    void stallDialog();

    void layoutInEachState_data();
    void layoutInEachState();
    void stallDialogLayout_data();
    void stallDialogLayout();
};

void TestTransferProgressWindow::construction()
{
    TransferProgressWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("TransferProgressWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("転送進捗 - Pelmora"));
    QVERIFY(!window.testAttribute(Qt::WA_QuitOnClose));
    QComboBox *combo = part<QComboBox>(&window, "TransferProgressPostAction");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 5);
    const QList<int> order{0, 4, 1, 2, 3};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(combo->itemData(i).toInt(), order.at(i));
    QVERIFY(part<QPushButton>(&window, "DangerButton"));
    QVERIFY(part<QPlainTextEdit>(&window, "TransferProgressLog"));
    QCOMPARE(part<QPlainTextEdit>(&window, "TransferProgressLog")->maximumBlockCount(),
             TransferProgressWindow::kMaxLogLines);
}

void TestTransferProgressWindow::throttledUpdates()
{
    SteppedWindowClock clock;
    TransferProgressWindow window;
    window.setClock(&clock);
    waitShown(&window);
    window.resetForRun(10, 1000);
    window.applyProgress(copyRecord(10, 20));
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 10);

    // 49 ms later: only the smoothing target moves.
    clock.mono += 49;
    window.applyProgress(copyRecord(30, 60));
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 10);
    QCOMPARE(window.fileProgressTarget(), 60);

    // The final record and an aborting one always go through.
    clock.mono += 1;
    ProgressInfo aborting = copyRecord(40, 60);
    aborting.health = TransferHealth::Aborting;
    window.applyProgress(aborting);
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 40);
    QCOMPARE(progressLabelText(&window, "TransferProgressHealthLabel"), QStringLiteral("中止処理中..."));
    clock.mono += 1;
    window.applyProgress(copyRecord(100, 100));
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 100);
    // Smoothing: steps of about a quarter of the gap, at least 1.
    window.tickFileProgressSmooth();
    QCOMPARE(window.fileProgressShown(), 25);
    while (window.fileProgressShown() < 100)
        window.tickFileProgressSmooth();

    // 50 ms after the last full update the next one is applied again.
    clock.mono += 10;
    window.applyProgress(copyRecord(50, 10));
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 100);
    clock.mono += 50;
    window.applyProgress(copyRecord(50, 10));
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 50);
    // The file bar never animates downwards: it drops at once.
    QCOMPARE(window.fileProgressShown(), 10);
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressFileBar")->value(), 10);

    // Smoothing carries the bar up to its target.
    clock.mono += 50;
    window.applyProgress(copyRecord(55, 90));
    QTRY_COMPARE(part<QProgressBar>(&window, "TransferProgressFileBar")->value(), 90);
}

void TestTransferProgressWindow::hiddenWindowDrawsNothing()
{
    TransferProgressWindow window;
    window.resetForRun(10, 1000);
    window.applyProgress(copyRecord(70, 70));
    QCOMPARE(part<QProgressBar>(&window, "TransferProgressOverallBar")->value(), 0);
    QCOMPARE(progressLabelText(&window, "TransferProgressOverallLabel"), QStringLiteral("全体: 0 / 10  0%"));
}

void TestTransferProgressWindow::fastMoveBusyBar()
{
    SteppedWindowClock clock;
    TransferProgressWindow window;
    window.setClock(&clock);
    waitShown(&window);
    window.resetForRun(2, 100);
    ProgressInfo move = copyRecord(20, 40);
    move.state = 3;
    window.applyProgress(move);
    QProgressBar *fileBar = part<QProgressBar>(&window, "TransferProgressFileBar");
    QCOMPARE(fileBar->maximum(), 0);
    QVERIFY(window.isFileProgressIndeterminate());
    QCOMPARE(progressLabelText(&window, "TransferProgressSpeedLabel"), QStringLiteral("転送速度: -"));

    clock.mono += 100;
    window.applyProgress(copyRecord(30, 100));
    QCOMPARE(fileBar->maximum(), 100);
    QCOMPARE(fileBar->value(), 99);
    QTRY_COMPARE(fileBar->value(), 100);
}

void TestTransferProgressWindow::figureTexts()
{
    SteppedWindowClock clock;
    TransferProgressWindow window;
    window.setClock(&clock);
    waitShown(&window);
    window.resetForRun(4, 100);
    ProgressInfo info = copyRecord(25, 50);
    info.processingText = QStringLiteral("  相手PCで処理  ");
    window.applyProgress(info);
    QCOMPARE(progressLabelText(&window, "TransferProgressOverallLabel"), QStringLiteral("全体: 1.2 GB / 3.4 GB  25%"));
    QCOMPARE(progressLabelText(&window, "TransferProgressStatusLabel"), QStringLiteral("状態: コピー中"));
    QCOMPARE(progressLabelText(&window, "TransferProgressProcessingLabel"), QStringLiteral("処理: 相手PCで処理"));
    QVERIFY(part<QLabel>(&window, "TransferProgressProcessingLabel")->isVisible());
    QCOMPARE(progressLabelText(&window, "TransferProgressElapsedLabel"), QStringLiteral("経過時間: 2 分 5 秒"));
    QCOMPARE(progressLabelText(&window, "TransferProgressEtaLabel"), QStringLiteral("残り時間: 約 3 分"));
    QCOMPARE(progressLabelText(&window, "TransferProgressSpeedLabel"),
             QStringLiteral("転送速度: ") + TransferProgressWindow::formatSpeed(100.0 * 1024 * 1024));

    clock.mono += 60;
    info.processingText.clear();
    info.elapsedMs = 0;
    info.etaText = QStringLiteral("残り 約12秒");
    info.health = TransferHealth::Waiting;
    info.idleSeconds = 61;
    window.applyProgress(info);
    QVERIFY(!part<QLabel>(&window, "TransferProgressProcessingLabel")->isVisible());
    QCOMPARE(progressLabelText(&window, "TransferProgressElapsedLabel"), QStringLiteral("経過時間: 2 分 5 秒"));
    QCOMPARE(progressLabelText(&window, "TransferProgressEtaLabel"), QStringLiteral("残り 約12秒"));
    QCOMPARE(progressLabelText(&window, "TransferProgressHealthLabel"), QStringLiteral("応答待ち... (61秒間進捗なし)"));
}

void TestTransferProgressWindow::postActionOnlyFromTheUser()
{
    TransferProgressWindow window;
    waitShown(&window);
    window.resetForRun(1, 1);
    QSignalSpy changed(&window, &TransferProgressWindow::postActionChanged);
    window.setPostAction(TransferPostAction::Shutdown);
    QCOMPARE(window.postAction(), TransferPostAction::Shutdown);
    window.setPostAction(TransferPostAction::CloseWindow);
    QCOMPARE(changed.count(), 0);

    QComboBox *combo = part<QComboBox>(&window, "TransferProgressPostAction");
    QVERIFY(combo->isEnabled());
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // CloseWindow -> Sleep
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<TransferPostAction>(), TransferPostAction::Sleep);

    // After a completion the selector is locked for the user.
    window.showCompletion(true, false, QString(), false);
    QVERIFY(!combo->isEnabled());
}

void TestTransferProgressWindow::receiverRole()
{
    TransferProgressWindow window;
    waitShown(&window);
    window.resetForRun(1, 1);
    window.showCompletion(true, false, QString(), true);
    QVERIFY(part<QPushButton>(&window, "TransferProgressExitButton")->isVisible());
    window.resetForRun(1, 1);
    window.setParticipantRole(TransferWindowRole::Receiver);
    QVERIFY(!part<QGroupBox>(&window, "TransferProgressPostActionGroup")->isVisible());
    QVERIFY(!part<QComboBox>(&window, "TransferProgressPostAction")->isEnabled());
    QVERIFY(!part<QPushButton>(&window, "TransferProgressExitButton")->isVisible());
    window.setParticipantRole(TransferWindowRole::Sender);
    QVERIFY(part<QGroupBox>(&window, "TransferProgressPostActionGroup")->isVisible());
    QVERIFY(part<QComboBox>(&window, "TransferProgressPostAction")->isEnabled());
}

void TestTransferProgressWindow::compactPage()
{
    TransferProgressWindow window;
    waitShown(&window);
    const QSize normal = window.size();
    window.enterCompactMode(); // idle: refused
    QVERIFY(!window.isCompact());
    window.resetForRun(3, 3);
    QTest::mouseClick(part<QPushButton>(&window, "TransferProgressMinimizeButton"), Qt::LeftButton);
    QVERIFY(window.isCompact());
    QCOMPARE(window.windowTitle(), QStringLiteral("転送中"));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(part<QWidget>(&window, "TransferProgressCompactPanel")->isVisible());
    QSignalSpy mainRequested(&window, &TransferProgressWindow::mainWindowRequested);
    QTest::mouseClick(part<QPushButton>(&window, "TransferProgressCompactShowMainButton"), Qt::LeftButton);
    QCOMPARE(mainRequested.count(), 1);
    QTest::mouseClick(part<QPushButton>(&window, "TransferProgressRestoreButton"), Qt::LeftButton);
    QVERIFY(!window.isCompact());
    QCOMPARE(window.size(), normal);
    QCOMPARE(window.windowTitle(), QStringLiteral("転送進捗 - Pelmora")); // a job of this PC alone

    // A completion leaves the compact page first.
    window.enterCompactMode();
    window.showCompletion(false, true, QStringLiteral("中止"), false);
    QVERIFY(!window.isCompact());
}

void TestTransferProgressWindow::completionStates_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("mainHidden");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("eta");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("exitVisible");
    QTest::newRow("success, main window shown") << true << false << false << QStringLiteral("状態: 完了")
                                                << QStringLiteral("完了") << QStringLiteral("--- 完了: 済 ---") << false;
    QTest::newRow("success, main window hidden") << true << false << true << QStringLiteral("状態: 完了")
                                                 << QStringLiteral("完了") << QStringLiteral("--- 完了: 済 ---") << true;
    QTest::newRow("cancelled") << false << true << true << QStringLiteral("状態: 中断")
                               << QStringLiteral("残り時間: -") << QStringLiteral("--- 中断: 済 ---") << false;
    // A failure keeps the bars but stops the running look and says why.
    QTest::newRow("failed keeps the figures") << false << false << true << QStringLiteral("状態: エラー - 済")
                                              << QStringLiteral("残り時間: -") << QStringLiteral("--- エラー: 済 ---")
                                              << false;
}

void TestTransferProgressWindow::completionStates()
{
    QFETCH(bool, success);
    QFETCH(bool, cancelled);
    QFETCH(bool, mainHidden);
    QFETCH(QString, status);
    QFETCH(QString, eta);
    QFETCH(QString, logLine);
    QFETCH(bool, exitVisible);
    TransferProgressWindow window;
    waitShown(&window);
    window.resetForRun(3, 3);
    window.applyProgress(copyRecord(50, 50));
    window.showCompletion(success, cancelled, QStringLiteral("済"), mainHidden);
    QVERIFY(!window.isRunning());
    QCOMPARE(progressLabelText(&window, "TransferProgressStatusLabel"), status);
    QCOMPARE(progressLabelText(&window, "TransferProgressEtaLabel"), eta);
    QCOMPARE(part<QPushButton>(&window, "TransferProgressExitButton")->isVisible(), exitVisible);
    QVERIFY(!part<QPushButton>(&window, "DangerButton")->isEnabled());
    QVERIFY(part<QPushButton>(&window, "TransferProgressCloseButton")->isEnabled());
    QVERIFY(window.logText().endsWith(logLine));
}

void TestTransferProgressWindow::shutdownDisplays()
{
    TransferProgressWindow window;
    window.resetForRun(1, 1);
    window.showCompletion(true, false, QString(), false);
    window.showShutdownPending(30);
    QVERIFY(window.isVisible());
    QCOMPARE(progressLabelText(&window, "TransferProgressShutdownNotice"), QStringLiteral("30秒後にPCをシャットダウンします"));
    QVERIFY(part<QPushButton>(&window, "TransferProgressAbortShutdownButton")->isVisible());
    QVERIFY(!part<QPushButton>(&window, "TransferProgressRetryButton")->isVisible());
    QVERIFY(window.isPostActionLocked());
    QVERIFY(window.logText().contains(
        QStringLiteral("[Power] 30秒後にPCをシャットダウンします。")));
    QSignalSpy abort(&window, &TransferProgressWindow::shutdownAbortRequested);
    QTest::mouseClick(part<QPushButton>(&window, "TransferProgressAbortShutdownButton"), Qt::LeftButton);
    QCOMPARE(abort.count(), 1);
    window.showShutdownAborted();
    QCOMPARE(progressLabelText(&window, "TransferProgressShutdownNotice"), QStringLiteral("シャットダウンを中止しました。"));
    QVERIFY(!part<QPushButton>(&window, "TransferProgressAbortShutdownButton")->isVisible());
    // Locked until the next reset.
    QVERIFY(window.isPostActionLocked());

    window.showShutdownFailed(QStringLiteral("  org.freedesktop.DBus.Error.AccessDenied  "));
    QCOMPARE(progressLabelText(&window, "TransferProgressShutdownNotice"), QStringLiteral("PCのシャットダウンを開始できませんでした。"));
    QVERIFY(part<QPushButton>(&window, "TransferProgressRetryButton")->isVisible());
    QVERIFY(window.logText().endsWith(
        QStringLiteral("[Power] Shutdown request failed: org.freedesktop.DBus.Error.AccessDenied")));
    QSignalSpy retry(&window, &TransferProgressWindow::shutdownRetryRequested);
    QTest::mouseClick(part<QPushButton>(&window, "TransferProgressRetryButton"), Qt::LeftButton);
    QCOMPARE(retry.count(), 1);

    window.resetForRun(1, 1);
    QVERIFY(!window.isPostActionLocked());
    QVERIFY(!part<QLabel>(&window, "TransferProgressShutdownNotice")->isVisible());
}

void TestTransferProgressWindow::closeWhileRunningOnlyHides()
{
    QPointer<TransferProgressWindow> window = new TransferProgressWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    waitShown(window);
    window->resetForRun(1, 1);
    QVERIFY(!window->close());
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->statusTip(), QStringLiteral("処理はバックグラウンドで継続しています"));
    window->showCompletion(true, false, QString(), false);
    waitShown(window);
    QVERIFY(window->close());
    QTRY_VERIFY(!window);
}

void TestTransferProgressWindow::logIsBounded()
{
    TransferProgressWindow window;
    waitShown(&window);
    for (int i = 0; i < TransferProgressWindow::kMaxLogLines + 25; ++i)
        window.appendLog(QStringLiteral("line %1").arg(i));
    window.appendLog(QString());
    QPlainTextEdit *log = part<QPlainTextEdit>(&window, "TransferProgressLog");
    // The lines go in as one batch a moment later.
    QVERIFY(log->toPlainText().isEmpty());
    QTRY_COMPARE(log->blockCount(), TransferProgressWindow::kMaxLogLines);
    window.appendLog(QStringLiteral("one more"));
    QCOMPARE(log->blockCount(), TransferProgressWindow::kMaxLogLines);
    QVERIFY(window.logText().endsWith(QStringLiteral("one more")));
    QCOMPARE(log->blockCount(), TransferProgressWindow::kMaxLogLines);
    QVERIFY(log->toPlainText().contains(QStringLiteral("line %1\n").arg(TransferProgressWindow::kMaxLogLines + 24)));

    // A hidden window keeps its lines until it is shown.
    window.hide();
    window.appendLog(QStringLiteral("while hidden"));
    QVERIFY(!log->toPlainText().endsWith(QStringLiteral("while hidden")));
    waitShown(&window);
    QTRY_VERIFY(log->toPlainText().endsWith(QStringLiteral("while hidden")));
}

void TestTransferProgressWindow::planningArea()
{
    TransferProgressWindow window;
    waitShown(&window);
    window.resetForPlanning(3);
    QCOMPARE(window.windowTitle(), QStringLiteral("振り分け準備 - Pelmora"));
    QVERIFY(part<QGroupBox>(&window, "TransferPlanningGroup")->isVisible());
    QVERIFY(!part<QGroupBox>(&window, "TransferFiguresGroup")->isVisible());
    QVERIFY(!part<QGroupBox>(&window, "TransferProgressPostActionGroup")->isVisible());
    QCOMPARE(progressLabelText(&window, "TransferPlanningStep1"), QStringLiteral("○ 対象ファイルを確認"));
    QVERIFY(!part<QLabel>(&window, "TransferPlanningStep2")->isVisible());
    QVERIFY(!part<QLabel>(&window, "TransferPlanningDetail1")->isVisible());
    QVERIFY(part<QLabel>(&window, "TransferPlanningNote")->isVisible());
    QVERIFY(part<QProgressBar>(&window, "TransferPlanningBusyBar")->isVisible());
    QCOMPARE(part<QPushButton>(&window, "DangerButton")->text(), QStringLiteral("準備を中止"));

    TransferPlanningProgress p;
    p.phase = PlanningPhase::Enumerating;
    p.current = 42;
    window.applyPlanningProgress(p);
    QCOMPARE(progressLabelText(&window, "TransferPlanningStep1"), QStringLiteral("▶ 対象ファイルを確認\n  42件確認"));
    QCOMPARE(progressLabelText(&window, "TransferProgressCompactEta"), QStringLiteral("振り分け準備中"));

    window.showCompletion(false, true, QStringLiteral("転送準備をキャンセルしました。"), false);
    p.phase = PlanningPhase::BuildingPlan;
    window.applyPlanningProgress(p);
    QCOMPARE(progressLabelText(&window, "TransferPlanningStep1"), QStringLiteral("▶ 対象ファイルを確認\n  42件確認"));
    QVERIFY(!part<QGroupBox>(&window, "TransferPlanningGroup")->isVisible());
}

void TestTransferProgressWindow::stallDialog()
{
    QLocale::setDefault(QLocale::c());
    TransferStallDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TransferStallDialog"));
    QVERIFY(!dialog.isModal());
    dialog.updateSnapshot(QStringLiteral("a.ts"), 1536, 1, 100, 0.0, 181, QStringLiteral("/mnt/nas/a.ts"));
    QCOMPARE(progressLabelText(&dialog, "TransferStallFile"), QStringLiteral("ファイル: a.ts"));
    QCOMPARE(progressLabelText(&dialog, "TransferStallTransferred"), QStringLiteral("転送済み: 1.50 KB / 1 バイト"));
    QCOMPARE(progressLabelText(&dialog, "TransferStallProgress"), QStringLiteral("進捗: 100%"));
    QCOMPARE(progressLabelText(&dialog, "TransferStallSpeed"), QStringLiteral("現在速度: 0 B/s"));
    QCOMPARE(progressLabelText(&dialog, "TransferStallIdle"), QStringLiteral("最後に進捗があった時間: 181秒前"));
    QCOMPARE(progressLabelText(&dialog, "TransferStallDestination"), QStringLiteral("転送先: /mnt/nas/a.ts"));

    waitShown(&dialog);
    QSignalSpy wait(&dialog, &TransferStallDialog::waitMoreRequested);
    QSignalSpy skip(&dialog, &TransferStallDialog::skipFileRequested);
    QSignalSpy cancel(&dialog, &TransferStallDialog::cancelAllRequested);
    QTest::mouseClick(part<QPushButton>(&dialog, "TransferStallWaitButton"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(&dialog, "TransferStallSkipButton"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(&dialog, "DangerButton"), Qt::LeftButton);
    QCOMPARE(wait.count(), 1);
    QCOMPARE(skip.count(), 1);
    QCOMPARE(cancel.count(), 1);

    dialog.setLanMode(true);
    QVERIFY(!part<QPushButton>(&dialog, "TransferStallSkipButton")->isVisible());
    QCOMPARE(part<QPushButton>(&dialog, "DangerButton")->text(), QStringLiteral("この転送を中止"));
    dialog.setLanMode(false);
    QVERIFY(part<QPushButton>(&dialog, "TransferStallSkipButton")->isVisible());
    QCOMPARE(part<QPushButton>(&dialog, "DangerButton")->text(), QStringLiteral("すべて中止"));
}

void TestTransferProgressWindow::layoutInEachState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("minimum");
    const char *names[] = {"planning", "transferring", "compact", "completed", "counting down"};
    for (int s = 0; s < 5; ++s) {
        QTest::newRow(qPrintable(QStringLiteral("%1, default size").arg(QLatin1String(names[s])))) << s << false;
        if (s != int(WindowState::Compact))
            QTest::newRow(qPrintable(QStringLiteral("%1, minimum size").arg(QLatin1String(names[s])))) << s << true;
    }
}

void TestTransferProgressWindow::layoutInEachState()
{
    QFETCH(int, state);
    QFETCH(bool, minimum);
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() { return windowIn(WindowState(state), minimum); },
        // The current file name wraps; a long log line scrolls.
        {QStringLiteral("TransferProgressLog")});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestTransferProgressWindow::stallDialogLayout_data()
{
    QTest::addColumn<bool>("minimum");
    QTest::addColumn<bool>("lanMode");
    QTest::newRow("default size") << false << false;
    QTest::newRow("minimum size") << true << false;
    QTest::newRow("LAN mode, minimum size") << true << true;
}

void TestTransferProgressWindow::stallDialogLayout()
{
    QFETCH(bool, minimum);
    QFETCH(bool, lanMode);
    const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto dialog = std::make_unique<TransferStallDialog>();
        dialog->setLanMode(lanMode);
        dialog->updateSnapshot(QStringLiteral("2026-12-14 ドキュメンタリー 地球の記録 第3回.ts"), 734003200,
                               1468006400, 50, 0.0, 184,
                               QStringLiteral("/mnt/nas/録画/ドキュメンタリー/2026-12-14 ドキュメンタリー 地球の記録 第3回.ts"));
        dialog->show();
        if (minimum)
            dialog->resize(dialog->minimumSize());
        return dialog;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestTransferProgressWindow)
#include "tst_transferprogresswindow.moc"
