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
// BM_ProgressFlood/<scale>/<visible>: 10,000 local progress reports with
// distinct file names, 1 ms apart, through the real marquee controller with
// the main window minimised (board visible) or restored (board hidden):
// GUI heartbeat lag p99 (target < 50 ms), GUI thread busy share (target
// < 30 %) and resident memory growth (target < 100 MB).

#include "marquee/MarqueeController.h"
#include "marquee/MarqueeLedRenderer.h"
#include "marquee/MarqueeStatusWidget.h"
#include "marquee/MarqueeTextBuilder.h"
#include "orchestration/TransferExecutionManager.h"
#include "app/AppSettingsStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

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

double threadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void BM_ProgressFlood(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const bool visible = state.range(1) != 0;
    const int reports = benchEnvInt("PELMORA_BENCH_REPORTS", 10000);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeEnabled"), true);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeFontScalePercent"), scale);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeLineCount"), 2);
    static QMainWindow *window = [] {
        auto *w = new QMainWindow;
        w->setObjectName(QStringLiteral("MainWindow"));
        w->resize(400, 300);
        w->show();
        return w;
    }();
    MarqueeController *controller = MarqueeController::instance();
    controller->attachMainWindow(window);
    controller->applySettings();
    window->setWindowState(visible ? Qt::WindowMinimized : Qt::WindowNoState);
    controller->onMainWindowStateChanged();
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    double p99 = 0;
    double busy = 0;
    double growth = 0;
    for (auto _ : state) {
        std::vector<double> lags;
        QElapsedTimer wall;
        QElapsedTimer sinceBeat;
        QEventLoop loop;
        QTimer heartbeat;
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            lags.push_back(std::max<qint64>(0, sinceBeat.elapsed() - 5));
            sinceBeat.restart();
        });
        QTimer feeder;
        feeder.setInterval(1);
        feeder.setTimerType(Qt::PreciseTimer);
        int sent = 0;
        ProgressInfo info;
        info.state = 2;
        info.filesTotal = reports;
        info.totalBytes = qint64(reports) * 1048576;
        info.speedBytesPerSecond = 80 * 1048576.0;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            info.filesDone = sent;
            info.doneBytes = qint64(sent) * 1048576;
            info.filePath = QStringLiteral("/srv/録画/ドラマ/番組%1 第%2話 特別編.ts").arg(sent).arg(sent % 13);
            emit manager->progressUpdated(info);
            if (++sent >= reports)
                loop.quit();
        });
        const double rss0 = residentMegabytes();
        const double cpu0 = threadCpuSeconds();
        wall.start();
        sinceBeat.start();
        heartbeat.start();
        feeder.start();
        loop.exec();
        busy = (threadCpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
        growth = residentMegabytes() - rss0;
        std::sort(lags.begin(), lags.end());
        p99 = lags.empty() ? 0 : lags[size_t(double(lags.size() - 1) * 0.99)];
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
    }
    state.counters["lag_p99_ms"] = p99;
    state.counters["gui_busy_percent"] = busy * 100;
    state.counters["rss_growth_mb"] = growth;
    std::printf("flood scale %d, board %s: heartbeat lag p99 %.0f ms (target < 50), GUI thread busy %.1f %% "
                "(target < 30), resident growth %.1f MB (target < 100)\n",
                scale, visible ? "visible" : "hidden", p99, busy * 100, growth);
}

} // namespace

BENCHMARK(BM_ProgressFlood)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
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
