// The cost of the progress window on a run of many small files: the same
// 20,000 files of 4 KiB are copied by the execution manager with its window
// hidden and with it visible (offscreen platform), alternately, in one run of
// this program. Reports each run's time, the visible run's extra cost in
// percent (target: at most 10 %) and the GUI event loop's longest stall
// (target: below 100 ms), measured by a 5 ms timer on the GUI thread.
//
// PELMORA_BENCH_SMALL_FILES changes the count, PELMORA_BENCH_ROUNDS the number
// of hidden/visible pairs (default 4), PELMORA_BENCH_DIR the folder.

#include "app/AppSettingsStore.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferUiController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

int benchEnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

QTemporaryDir *g_benchDir = nullptr;

struct WindowRun
{
    double seconds = 0;
    qint64 longestStallMs = 0;
    bool ok = false;
};

WindowRun copyAll(const QList<TransferTask> &tasks, bool visible)
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    static TransferUiController &relay = *new TransferUiController(QCoreApplication::instance());
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), visible ? 0 : 600000);
    if (visible) {
        manager->revealProgressWindowForUser();
    } else if (TransferProgressWindow *window = manager->progressWindow()) {
        window->hide();
    }
    WindowRun run;
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &loop,
                     [&]() { run.longestStallMs = std::max(run.longestStallMs, sinceTick.restart() - 5); });
    QObject::connect(manager, &TransferExecutionManager::transferFinished, &loop, [&](bool success, bool, const QString &) {
        run.ok = success;
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        loop.quit();
    });
    QTimer::singleShot(0, &loop, [&]() {
        sinceTick.start();
        ticker.start();
        clock.start();
        relay.startTransfer(tasks, TransferPostAction::None, nullptr, false);
    });
    loop.exec();
    // Let the end of the run settle before the next one.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    return run;
}

QList<TransferTask> tasksInto(const QStringList &sources, const QString &destinationDir)
{
    QDir().mkpath(destinationDir);
    QList<TransferTask> tasks;
    tasks.reserve(sources.size());
    for (const QString &source : sources) {
        TransferTask t;
        t.sourcePath = source;
        t.destinationPath = destinationDir + QLatin1Char('/') + QFileInfo(source).fileName();
        t.operationType = QStringLiteral("Copy");
        t.size = 4096;
        t.modifiedTime = QFileInfo(source).lastModified();
        tasks.append(t);
    }
    return tasks;
}

void BM_WindowVisibleAgainstHidden(benchmark::State &state)
{
    const int count = benchEnvInt("PELMORA_BENCH_SMALL_FILES", 20000);
    const int rounds = benchEnvInt("PELMORA_BENCH_ROUNDS", 4);
    const QString root = g_benchDir->path();
    QStringList sources;
    const QByteArray block(4096, 'q');
    QDir().mkpath(root + QStringLiteral("/src"));
    for (int i = 0; i < count; ++i) {
        const QString path = root + QStringLiteral("/src/f%1.bin").arg(i, 6, 10, QLatin1Char('0'));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(block) != block.size()) {
            state.SkipWithError("cannot write the source files");
            return;
        }
        sources.append(path);
    }
    double hidden = 0;
    double visible = 0;
    qint64 stallHidden = 0;
    qint64 stallVisible = 0;
    int pass = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const WindowRun h = copyAll(tasksInto(sources, root + QStringLiteral("/hidden%1").arg(++pass)), false);
            const WindowRun v = copyAll(tasksInto(sources, root + QStringLiteral("/visible%1").arg(++pass)), true);
            if (!h.ok || !v.ok) {
                state.SkipWithError("a run failed");
                return;
            }
            hidden += h.seconds;
            visible += v.seconds;
            stallHidden = std::max(stallHidden, h.longestStallMs);
            stallVisible = std::max(stallVisible, v.longestStallMs);
        }
        state.SetIterationTime(visible / rounds);
    }
    const double overhead = hidden > 0 ? (visible - hidden) * 100.0 / hidden : 0;
    state.counters["hidden_s"] = hidden / rounds;
    state.counters["visible_s"] = visible / rounds;
    state.counters["overhead_pct"] = overhead;
    state.counters["stall_hidden_ms"] = double(stallHidden);
    state.counters["stall_visible_ms"] = double(stallVisible);
    std::printf("progress window: hidden %.2f s, visible %.2f s, extra %.1f %% (target <= 10 %%); longest GUI stall "
                "%lld ms hidden, %lld ms visible (target < 100 ms)\n",
                hidden / rounds, visible / rounds, overhead, static_cast<long long>(stallHidden),
                static_cast<long long>(stallVisible));
}

} // namespace

BENCHMARK(BM_WindowVisibleAgainstHidden)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("PELMORA_DATA_DIR", QDir(dir.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    g_benchDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
