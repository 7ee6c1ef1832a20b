// The marquee board's running cost on the offscreen platform.
//
// BM_ScrollingBoard: a board of three long scrolling lines runs on its own
// 40 ms tick for PELMORA_BENCH_SECONDS (default 30) and reports the process
// CPU per wall second (target: under 5 % of one core). Beside it, in the same
// run, a bare widget scrolls one pre-rendered pixmap of the same size at the
// same tick; the ratio board ÷ bare is printed.
// BM_PaintFrame: one full repaint of that board (target: under 0.8 ms, so
// even 60 frames a second stay under 5 %).
// BM_RenderNewJapaneseLine/100 and /200: rendering a new 100-character
// Japanese dot line at font scale 100 and 200 (cache emptied each time).

#include "marquee/MarqueeLedRenderer.h"
#include "marquee/MarqueeStatusWidget.h"
#include "marquee/MarqueeTextBuilder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

int benchEnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

QString longJapaneseLine(int characters)
{
    const QString pattern = QStringLiteral("録画番組を外付けディスクへ転送しています第十二話特別編完全版字幕付き");
    QString text;
    while (text.size() < characters)
        text += pattern;
    return text.left(characters);
}

MarqueeMessage threeLongLines()
{
    MarqueeMessage m;
    m.key = QStringLiteral("transfer.local");
    m.type = MarqueeMessageType::Progress;
    MarqueeProgressSnapshot s;
    s.title = QStringLiteral("転送中 ") + longJapaneseLine(30);
    s.sourceName = QStringLiteral("REC-PC");
    s.destinationName = QStringLiteral("このPC");
    s.doneCount = 3;
    s.totalCount = 120;
    s.fileName = longJapaneseLine(40) + QStringLiteral(".ts");
    s.folder = QStringLiteral("/srv/録画/ドラマ");
    s.bytesPerSecond = 95 * 1048576.0;
    s.remainingSeconds = 754;
    marqueeApplyProgressLines(&m, s, 3);
    m.line3 += QStringLiteral("　") + longJapaneseLine(40);
    m.richLine3 = marqueeRichWithOptionalNumbers(m.line3);
    return m;
}

std::unique_ptr<MarqueeStatusWidget> makeBoard()
{
    auto board = std::make_unique<MarqueeStatusWidget>();
    MarqueeConfig config;
    config.lineCount = 3;
    board->setConfig(config);
    board->setMessage(threeLongLines());
    board->resize(800, board->sizeHint().height());
    board->show();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit); // let the first build settle
    loop.exec();
    return board;
}

// The floor: one pre-rendered pixmap moved at the same tick.
class BareScroller : public QWidget
{
public:
    explicit BareScroller(const QPixmap &pixmap)
        : m_pixmap(pixmap)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_offset -= 2.4;
            if (m_offset + m_pixmap.width() < 0)
                m_offset = width();
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.drawPixmap(int(m_offset), 0, m_pixmap);
    }

private:
    QPixmap m_pixmap;
    QTimer m_timer;
    double m_offset = 0;
};

double cpuPerWallSecond(int seconds)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return (processCpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
}

void BM_ScrollingBoard(benchmark::State &state)
{
    const int seconds = benchEnvInt("PELMORA_BENCH_SECONDS", 30);
    double boardShare = 0;
    double bareShare = 0;
    for (auto _ : state) {
        auto board = makeBoard();
        boardShare = cpuPerWallSecond(seconds);
        const QPixmap frame = board->grab();
        board.reset();
        BareScroller bare(frame);
        bare.resize(frame.size());
        bare.show();
        bareShare = cpuPerWallSecond(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["board_cpu_percent"] = boardShare * 100;
    state.counters["bare_cpu_percent"] = bareShare * 100;
    state.counters["ratio_board_to_bare"] = bareShare > 0 ? boardShare / bareShare : 0;
    std::printf("scrolling board: %.2f %% of one core (target < 5 %%); bare pixmap scroller: %.2f %%; ratio %.2f\n",
                boardShare * 100, bareShare * 100, bareShare > 0 ? boardShare / bareShare : 0.0);
}

void BM_PaintFrame(benchmark::State &state)
{
    auto board = makeBoard();
    board->stopTimers();
    for (auto _ : state)
        board->repaint();
}

void BM_RenderNewJapaneseLine(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const MarqueeLedMetrics metrics = marqueeBoardMetrics(scale, 1.0, 0, 1, 1);
    MarqueeLedRenderer renderer;
    const QString text = longJapaneseLine(100);
    for (auto _ : state) {
        renderer.clear();
        benchmark::DoNotOptimize(renderer.renderLine(text, QColor(), metrics, scale, QString()));
    }
}

} // namespace

BENCHMARK(BM_ScrollingBoard)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PaintFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderNewJapaneseLine)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("PELMORA_DATA_DIR", QDir(dir.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
