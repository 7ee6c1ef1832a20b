#include "TestSupport.h"

#include "LayoutAudit.h"
#include "marquee/MarqueeAppearancePreview.h"
#include "marquee/MarqueeBackgrounds.h"
#include "marquee/MarqueeStatusWidget.h"
#include "marquee/MarqueeTextBuilder.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {
struct MswtClock
{
    qint64 now = 100000;
};

MarqueeMessage mswtMessage(const QString &line1, const QString &identity = QString(),
                           MarqueeMessageType type = MarqueeMessageType::Info)
{
    MarqueeMessage m;
    m.key = QStringLiteral("transfer.local");
    m.line1 = line1;
    m.richLine1 = marqueeRichWithOptionalNumbers(line1);
    m.type = type;
    m.scrollIdentity = identity;
    return m;
}

QString mswtLongLine()
{
    return QStringLiteral("録画フォルダ「ドラマ」から外付けディスクへ番組を転送しています　3 / 120件　残り 12:34　"
                          "ファイル名がとても長い番組 第12話 特別編 完全版.ts");
}

// A shown board of the given width driven by a fake clock; null when it is
// never exposed or never finishes its first rebuild.
std::unique_ptr<MarqueeStatusWidget> mswtBoard(MswtClock *clock, int width = 600, int lineCount = 1)
{
    auto board = std::make_unique<MarqueeStatusWidget>();
    board->setClock([clock] { return clock->now; });
    MarqueeConfig config;
    config.lineCount = lineCount;
    config.roundedCorners = false;
    board->setConfig(config);
    board->resize(width, board->sizeHint().height());
    board->show();
    if (!QTest::qWaitForWindowExposed(board.get(), PELMORA_TEST_WAIT_MS))
        return nullptr;
    if (!QTest::qWaitFor([&] { return !board->isRebuildPending(); }, PELMORA_TEST_WAIT_MS))
        return nullptr;
    return board;
}

// Advances the fake clock by ms in 40 ms steps, ticking the board each time.
void mswtRun(MarqueeStatusWidget *board, MswtClock *clock, qint64 ms)
{
    for (qint64 t = 0; t < ms; t += 40) {
        clock->now += 40;
        board->tick();
    }
}
} // namespace

class TestMarqueeStatusWidget : public QObject
{
    Q_OBJECT
private slots:
    void sizeHints_data();
    void sizeHints();
    void metricsFit_data();
    void metricsFit();
    void fittingLineStandsWiderScrolls();
    void scrollCycleWaitsAndReenters();
    void stepIsBoundedByMeasuredTime();
    void unchangedResendMovesNothing();
    void sameIdentityKeepsOffsetsOtherRestarts_data();
    void sameIdentityKeepsOffsetsOtherRestarts();
    void settingsBurstBuildsOnce();
    void opacityAloneRepaintsWithoutRebuild();
    void pauseAndResumeWithoutJump();
    void missingBuiltInPictureWarnsOnceAndPaintsColour();
    void builtInPictureLoads();
    void menuEntriesEmit();
    void previewShowsTwoLinesAndShrinks();
    void previewSeeThroughAndMissingNotice();
    void boardLooks_data();
    void boardLooks();
    void settingsPagePreviewLooks();
};

void TestMarqueeStatusWidget::sizeHints_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("textMode");
    QTest::addColumn<QSize>("hint");
    QTest::newRow("one dot line") << 1 << 0 << QSize(800, 64);
    QTest::newRow("two dot lines") << 2 << 0 << QSize(800, 116);
    QTest::newRow("line count 0 is one") << 0 << 0 << QSize(800, 64);
    QTest::newRow("line count 7 is three") << 7 << 0 << QSize(800, 168);
    QTest::newRow("one font line keeps the minimum") << 1 << 1 << QSize(800, 40);
}

void TestMarqueeStatusWidget::sizeHints()
{
    QFETCH(int, lineCount);
    QFETCH(int, textMode);
    QFETCH(QSize, hint);
    MarqueeStatusWidget board;
    MarqueeConfig config;
    config.lineCount = lineCount;
    config.textMode = textMode;
    board.setConfig(config);
    QCOMPARE(board.sizeHint(), hint);
    QCOMPARE(board.visibleLineCount(), std::clamp(lineCount, 1, 3));
}

void TestMarqueeStatusWidget::metricsFit_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("dotSize");
    QTest::addColumn<int>("dotGap");
    QTest::newRow("scale 145 roomy") << 145 << 1.0 << 0 << 17 << 4 << 2;
    QTest::newRow("scale 145 at ratio 2") << 145 << 2.0 << 0 << 17 << 5 << 2;
    QTest::newRow("preview 80 px for two lines shrinks a tenth") << 100 << 1.0 << 80 << 11 << 3 << 1;
    QTest::newRow("fits exactly") << 100 << 1.0 << 100 << 12 << 3 << 1;
}

void TestMarqueeStatusWidget::metricsFit()
{
    QFETCH(int, scale);
    QFETCH(double, ratio);
    QFETCH(int, contentHeight);
    QFETCH(int, rows);
    QFETCH(int, dotSize);
    QFETCH(int, dotGap);
    const MarqueeLedMetrics m = marqueeBoardMetrics(scale, ratio, contentHeight, 2, 2);
    QCOMPARE(m.rows, rows);
    QCOMPARE(m.dotSize, dotSize);
    QCOMPARE(m.dotGap, dotGap);
}

void TestMarqueeStatusWidget::fittingLineStandsWiderScrolls()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    QCOMPARE(board->contentRect().width(), 576);
    board->setMessage(mswtMessage(QStringLiteral("待機中")));
    QVERIFY(!board->lineSlot(0).pixmap.isNull());
    QVERIFY(!board->lineSlot(0).scrolling);
    QCOMPARE(board->lineSlot(0).offsetX, 0.0);
    QVERIFY(!board->isScrollTimerActive());
    board->setMessage(mswtMessage(mswtLongLine()));
    QVERIFY(board->lineSlot(0).pixmap.width() > 576);
    QVERIFY(board->lineSlot(0).scrolling);
    QCOMPARE(board->lineSlot(0).offsetX, 576.0); // enters from the right edge
    QVERIFY(board->isScrollTimerActive());
    QVERIFY(board->lineSlot(1).pixmap.isNull()); // one line: no second slot
}

void TestMarqueeStatusWidget::scrollCycleWaitsAndReenters()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    board->setMessage(mswtMessage(mswtLongLine()));
    const int w = board->lineSlot(0).pixmap.width();
    // 60 px/s: the line needs (576 + w) / 60 seconds to leave.
    const qint64 travelMs = qint64((576.0 + w) / 60.0 * 1000.0) + 80;
    mswtRun(board.get(), &clock, travelMs);
    QVERIFY(board->lineSlot(0).waitingToRestart);
    const qint64 restartAt = board->lineSlot(0).restartAtMs;
    QVERIFY(restartAt > clock.now && restartAt <= clock.now + 800);
    const double waitingOffset = board->lineSlot(0).offsetX;
    while (clock.now + 40 < restartAt) {
        clock.now += 40;
        board->tick();
        QVERIFY(board->lineSlot(0).waitingToRestart);
        QCOMPARE(board->lineSlot(0).offsetX, waitingOffset);
    }
    clock.now = restartAt;
    board->tick();
    QVERIFY(!board->lineSlot(0).waitingToRestart);
    QCOMPARE(board->lineSlot(0).offsetX, 576.0);
}

void TestMarqueeStatusWidget::stepIsBoundedByMeasuredTime()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    board->setMessage(mswtMessage(mswtLongLine()));
    const double start = board->lineSlot(0).offsetX;
    mswtRun(board.get(), &clock, 520); // 13 ticks of 40 ms at 60 px/s
    QCOMPARE(qRound(start - board->lineSlot(0).offsetX), 31);
    const double before = board->lineSlot(0).offsetX;
    clock.now += 1000; // a late timer moves at most 120 ms of travel
    board->tick();
    QCOMPARE(before - board->lineSlot(0).offsetX, 7.2);
}

void TestMarqueeStatusWidget::unchangedResendMovesNothing()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    MarqueeMessage m = mswtMessage(mswtLongLine(), QStringLiteral("id"));
    board->setMessage(m);
    mswtRun(board.get(), &clock, 400);
    const double offset = board->lineSlot(0).offsetX;
    const qint64 pixmapKey = board->lineSlot(0).pixmap.cacheKey();
    m.priority = 99;
    m.durationMs = 1;
    m.sticky = true;
    m.scrollIdentity = QStringLiteral("other");
    board->setMessage(m);
    QCOMPARE(board->lineSlot(0).offsetX, offset);
    QCOMPARE(board->lineSlot(0).pixmap.cacheKey(), pixmapKey);
}

void TestMarqueeStatusWidget::sameIdentityKeepsOffsetsOtherRestarts_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("same identity and type") << "file-1" << int(MarqueeMessageType::Progress) << true;
    QTest::newRow("other identity") << "file-2" << int(MarqueeMessageType::Progress) << false;
    QTest::newRow("same identity, other type") << "file-1" << int(MarqueeMessageType::Warning) << false;
}

void TestMarqueeStatusWidget::sameIdentityKeepsOffsetsOtherRestarts()
{
    QFETCH(QString, identity);
    QFETCH(int, type);
    QFETCH(bool, keeps);
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    board->setMessage(mswtMessage(mswtLongLine() + QStringLiteral(" 3 / 120"), QStringLiteral("file-1"),
                                  MarqueeMessageType::Progress));
    mswtRun(board.get(), &clock, 2000);
    const double offset = board->lineSlot(0).offsetX;
    QVERIFY(offset < 576.0);
    board->setMessage(mswtMessage(mswtLongLine() + QStringLiteral(" 4 / 120"), identity, MarqueeMessageType(type)));
    if (keeps)
        QCOMPARE(board->lineSlot(0).offsetX, offset);
    else
        QCOMPARE(board->lineSlot(0).offsetX, 576.0);
}

void TestMarqueeStatusWidget::settingsBurstBuildsOnce()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    board->setMessage(mswtMessage(QStringLiteral("待機中")));
    const int builds = board->buildCount();
    MarqueeConfig config = board->config();
    for (int i = 0; i < 5; ++i) {
        config.textColor = QColor(10 * i, 200, 80);
        board->setConfig(config);
    }
    QVERIFY(board->isRebuildPending());
    QCOMPARE(board->buildCount(), builds);
    QTRY_VERIFY(!board->isRebuildPending());
    QCOMPARE(board->buildCount(), builds + 1);
}

void TestMarqueeStatusWidget::opacityAloneRepaintsWithoutRebuild()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    board->setMessage(mswtMessage(QStringLiteral("待機中")));
    const int builds = board->buildCount();
    MarqueeConfig config = board->config();
    config.backgroundOpacityPercent = 40;
    board->setConfig(config);
    QVERIFY(!board->isRebuildPending());
    QVERIFY(board->testAttribute(Qt::WA_TranslucentBackground));
    QCoreApplication::processEvents();
    QCOMPARE(board->buildCount(), builds);
    const QImage image = board->grab().toImage();
    QCOMPARE(image.pixelColor(2, 2).alpha(), qRound(40 * 255 / 100.0));
}

void TestMarqueeStatusWidget::pauseAndResumeWithoutJump()
{
    MswtClock clock;
    auto board = mswtBoard(&clock);
    QVERIFY(board);
    board->setMessage(mswtMessage(mswtLongLine()));
    mswtRun(board.get(), &clock, 400);
    board->pauseScroll();
    QVERIFY(!board->isScrollTimerActive());
    const double frozen = board->lineSlot(0).offsetX;
    clock.now += 5000;
    board->tick(); // a stray tick while paused moves nothing
    QCOMPARE(board->lineSlot(0).offsetX, frozen);
    board->resumeScroll();
    QVERIFY(board->isScrollTimerActive());
    clock.now += 40;
    board->tick();
    QCOMPARE(board->lineSlot(0).offsetX, frozen - 0.04 * 60);
}

void TestMarqueeStatusWidget::missingBuiltInPictureWarnsOnceAndPaintsColour()
{
    QTemporaryDir noAssets;
    MarqueeConfig config;
    config.backgroundMode = 2;
    config.backgroundSource = 1;
    config.builtInBackgroundId = QStringLiteral("motherboard_blue");
    config.backgroundColor = QColor(0, 0, 200);
    config.roundedCorners = false;
    const QString path = marqueeBuiltInBackgroundAbsolutePath(config.builtInBackgroundId);
    const QString hidden = path + QStringLiteral(".away");
    QVERIFY(QFile::rename(path, hidden));
    auto restore = qScopeGuard([&] { QFile::rename(hidden, path); });
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Marquee] built-in background not found: %1").arg(path)));
    MarqueeStatusWidget board;
    board.setConfig(config);
    board.setConfig(config); // same key: not loaded (nor warned) again
    QVERIFY(board.backgroundPixmap().isNull());
    board.resize(400, 64);
    const QImage image = board.grab().toImage();
    QCOMPARE(image.pixelColor(5, 5).rgb(), QColor(0, 0, 200).rgb());
}

void TestMarqueeStatusWidget::builtInPictureLoads()
{
    MarqueeConfig config;
    config.backgroundMode = 2;
    config.backgroundSource = 1;
    for (const QString &id : marqueeBuiltInBackgroundIds()) {
        config.builtInBackgroundId = id;
        bool missing = true;
        const QPixmap image = marqueeLoadBackgroundImage(config, &missing);
        QVERIFY2(!image.isNull(), qPrintable(id));
        QVERIFY(!missing);
    }
    config.backgroundSource = 0;
    config.backgroundImagePath = QStringLiteral("  /no/such/picture.png  ");
    bool missing = true;
    QVERIFY(marqueeLoadBackgroundImage(config, &missing).isNull());
    QVERIFY(!missing);
}

void TestMarqueeStatusWidget::menuEntriesEmit()
{
    MarqueeStatusWidget board;
    qRegisterMetaType<MarqueePlacement>();
    QSignalSpy restore(&board, &MarqueeStatusWidget::restoreRequested);
    QSignalSpy dismiss(&board, &MarqueeStatusWidget::dismissRequested);
    QSignalSpy reset(&board, &MarqueeStatusWidget::resetGeometryRequested);
    QSignalSpy collection(&board, &MarqueeStatusWidget::openCollectionRequested);
    QSignalSpy progress(&board, &MarqueeStatusWidget::progressRevealRequested);
    QSignalSpy placement(&board, &MarqueeStatusWidget::placementRequested);
    std::unique_ptr<QMenu> menu(board.createContextMenu(nullptr));
    const QList<QAction *> top = menu->actions();
    QCOMPARE(top.size(), 7);
    QStringList placements;
    for (QAction *action : top) {
        if (QMenu *sub = action->menu()) {
            for (QAction *entry : sub->actions()) {
                if (entry->isSeparator())
                    continue;
                entry->trigger();
                placements << QString::number(int(placement.last().at(0).value<MarqueePlacement>()));
            }
        } else {
            action->trigger();
        }
    }
    QCOMPARE(restore.count(), 1);
    QCOMPARE(dismiss.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(collection.count(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(placements.join(QLatin1Char(',')), QStringLiteral("1,2,0,3,4,5,6,7,8,9,10,11,12,13,14"));
}

void TestMarqueeStatusWidget::previewShowsTwoLinesAndShrinks()
{
    MarqueeAppearancePreview preview;
    MarqueeConfig config;
    config.lineCount = 3;
    config.showBorder = false;
    preview.setConfig(config);
    preview.resize(420, 96);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview, PELMORA_TEST_WAIT_MS));
    preview.rebuild();
    QCOMPARE(preview.config().lineCount, 2);
    QCOMPARE(preview.metrics().rows, 11);
    QCOMPARE(preview.metrics().dotSize, 3);
    QCOMPARE(preview.lineSlotHeight(), 44);
    QVERIFY(!preview.lineSlot(0).pixmap.isNull());
    QVERIFY(!preview.lineSlot(1).pixmap.isNull());
    // The sample's first line is wider than 396 px: it enters from the right.
    if (preview.lineSlot(0).pixmap.width() > preview.contentRect().width()) {
        QVERIFY(preview.lineSlot(0).scrolling);
        QCOMPARE(preview.lineSlot(0).offsetX, double(preview.contentRect().width()));
        QVERIFY(preview.isScrollTimerActive());
    }
    const int rebuilds = preview.redrawRequests();
    config.backgroundOpacityPercent = 50;
    config.scrollSpeed = 2;
    preview.setConfig(config);
    QCOMPARE(preview.redrawRequests(), rebuilds);
}

void TestMarqueeStatusWidget::previewSeeThroughAndMissingNotice()
{
    MarqueeAppearancePreview preview;
    MarqueeConfig config;
    config.backgroundMode = 1;
    config.roundedCorners = false;
    preview.setConfig(config);
    preview.resize(420, 96);
    QImage image = preview.grab().toImage();
    // The checkerboard shows through at the top-left corner.
    QCOMPARE(image.pixelColor(1, 1).rgb(), QColor(64, 64, 64).rgb());
    QCOMPARE(image.pixelColor(9, 1).rgb(), QColor(112, 112, 112).rgb());

    const QString path = marqueeBuiltInBackgroundAbsolutePath(QStringLiteral("city_night"));
    const QString hidden = path + QStringLiteral(".away");
    QVERIFY(QFile::rename(path, hidden));
    auto restore = qScopeGuard([&] { QFile::rename(hidden, path); });
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Marquee] built-in background not found: %1").arg(path)));
    config.backgroundMode = 2;
    config.backgroundSource = 1;
    config.builtInBackgroundId = QStringLiteral("city_night");
    preview.setConfig(config);
    QVERIFY(preview.backgroundMissing());
}

void TestMarqueeStatusWidget::boardLooks_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("textMode");
    QTest::addColumn<int>("backgroundMode");
    QTest::addColumn<int>("type");
    QTest::newRow("one dot line") << 1 << 0 << 0 << int(MarqueeMessageType::Progress);
    QTest::newRow("two dot lines over a picture") << 2 << 0 << 2 << int(MarqueeMessageType::Progress);
    QTest::newRow("three font lines") << 3 << 1 << 0 << int(MarqueeMessageType::Progress);
    QTest::newRow("transparent board, font") << 2 << 1 << 1 << int(MarqueeMessageType::Info);
    QTest::newRow("error message, three dot lines") << 3 << 0 << 0 << int(MarqueeMessageType::Error);
}

void TestMarqueeStatusWidget::boardLooks()
{
    QFETCH(int, lineCount);
    QFETCH(int, textMode);
    QFETCH(int, backgroundMode);
    QFETCH(int, type);
    const auto build = [=]() -> std::unique_ptr<QWidget> {
        auto holder = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *board = new MarqueeStatusWidget(holder.get());
        MarqueeConfig config;
        config.lineCount = lineCount;
        config.textMode = textMode;
        config.backgroundMode = backgroundMode;
        config.backgroundSource = 1;
        config.builtInBackgroundId = QStringLiteral("city_night");
        board->setConfig(config);
        MarqueeMessage m;
        m.key = QStringLiteral("transfer.local");
        m.type = MarqueeMessageType(type);
        MarqueeProgressSnapshot s;
        s.title = type == int(MarqueeMessageType::Error) ? QStringLiteral("転送エラー") : QStringLiteral("転送中");
        s.sourceName = QStringLiteral("REC-PC");
        s.destinationName = QStringLiteral("このPC");
        s.doneCount = 3;
        s.totalCount = 120;
        s.fileName = QStringLiteral("ファイル名がとても長い番組 第12話 特別編 完全版 字幕付き.ts");
        s.folder = QStringLiteral("/srv/録画/ドラマ");
        s.bytesPerSecond = 95 * 1048576.0;
        s.remainingSeconds = 754;
        marqueeApplyProgressLines(&m, s, lineCount);
        board->setMessage(m);
        layout->addWidget(board);
        holder->resize(800, board->sizeHint().height());
        return holder;
    };
    const QStringList problems = PelmoraTest::auditInLanguages(
        build, {}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("marquee-board-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // At automatic height every line lies inside the content rectangle.
    MarqueeStatusWidget board;
    MarqueeConfig config;
    config.lineCount = lineCount;
    config.textMode = textMode;
    board.setConfig(config);
    board.resize(800, board.sizeHint().height());
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board, PELMORA_TEST_WAIT_MS));
    const int n = board.visibleLineCount();
    const int bottom = board.contentRect().top() + n * board.lineSlotHeight() + (n - 1) * (lineCount > 1 ? 4 : 0);
    QVERIFY2(bottom <= board.contentRect().bottom() + 1,
             qPrintable(QStringLiteral("%1 > %2").arg(bottom).arg(board.contentRect().bottom() + 1)));
}

void TestMarqueeStatusWidget::settingsPagePreviewLooks()
{
    const auto build = []() -> std::unique_ptr<QWidget> {
        auto holder = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(holder.get());
        auto *preview = new MarqueeAppearancePreview(holder.get());
        MarqueeConfig config;
        config.backgroundMode = 2;
        config.backgroundSource = 1;
        config.builtInBackgroundId = QStringLiteral("motherboard_green");
        preview->setConfig(config);
        layout->addWidget(preview);
        holder->resize(460, 120);
        return holder;
    };
    const QStringList problems = PelmoraTest::auditInLanguages(build, {}, {QStringLiteral("ja"), QStringLiteral("en")},
                                                               QStringLiteral("marquee-preview"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestMarqueeStatusWidget)
#include "tst_marqueestatuswidget.moc"
