// The execution manager and its transfer worker, driven as the program
// drives them (with the transfer UI controller relaying progress), against
// cp(1) and mv(1) in the same run:
//   - a few large files (4 x 1 GiB by default) against cp;
//   - one reservation of a folder with 20,000 files of 4 KiB, planned on the
//     planning thread and then copied, against cp -r;
//   - a same-volume move of 10,000 files (renames) against mv;
//   - start to first byte of a 50,000-task run.
// Each run also measures the GUI event loop's longest stall: a 5 ms timer on
// the GUI thread records the largest gap between its ticks.
//
// PELMORA_BENCH_LARGE_FILES, PELMORA_BENCH_LARGE_MB, PELMORA_BENCH_SMALL_FILES,
// PELMORA_BENCH_MOVE_FILES and PELMORA_BENCH_PLAN_TASKS change the sizes;
// PELMORA_BENCH_DIR chooses the folder (default: the system temp folder).

#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include "BenchStats.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

QTemporaryDir *g_dir = nullptr;

QString path(const QString &name)
{
    return g_dir->filePath(name);
}

void syncDisks()
{
    QProcess::execute(QStringLiteral("sync"), {});
}

bool writeFile(const QString &file, qint64 bytes, const QByteArray &block)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < bytes; written += block.size())
        if (out.write(block.constData(), std::min<qint64>(block.size(), bytes - written)) < 0)
            return false;
    return true;
}

QByteArray patternBlock()
{
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 7919) % 253);
    return block;
}

TransferTask task(const QString &source, const QString &destination, const QString &operation, qint64 size)
{
    TransferTask t;
    t.sourcePath = source;
    t.destinationPath = destination;
    t.operationType = operation;
    t.size = size;
    t.modifiedTime = QFileInfo(source).lastModified();
    t.conflictPolicy = int(TransferConflictPolicy::Overwrite);
    return t;
}

struct Measure
{
    double seconds = 0;
    double firstByteMs = -1;
    qint64 longestStallMs = 0;
    bool ok = false;
    QString message;
    int reports = 0;
    int logLines = 0;
};

// Runs one manager run to its end on this thread's event loop.
Measure runManager(const std::function<void()> &start)
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    // The program's progress relay, living as long as the application.
    static TransferUiController &relay = *new TransferUiController(QCoreApplication::instance());
    Measure m;
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&]() {
        m.longestStallMs = std::max(m.longestStallMs, sinceTick.restart() - 5);
    });
    QObject::connect(manager, &TransferExecutionManager::logMessage, &loop, [&](const QString &) { ++m.logLines; });
    QObject::connect(manager, &TransferExecutionManager::progressUpdated, &loop, [&](const ProgressInfo &info) {
        ++m.reports;
        if (m.firstByteMs < 0 && info.state >= 2)
            m.firstByteMs = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(manager, &TransferExecutionManager::reservationPlanningFinished, &loop,
                     [&](const TransferPlanner::Result &result, const QList<TransferReservationItem> &,
                         TransferPostAction, TransferReservationStore *) {
                         if (result.ok && !result.tasks.isEmpty()) {
                             relay.startTransfer(result.tasks, TransferPostAction::None, nullptr, true);
                         } else {
                             m.message = result.message;
                             loop.quit();
                         }
                     });
    QObject::connect(manager, &TransferExecutionManager::transferFinished, &loop,
                     [&](bool success, bool, const QString &message) {
                         m.ok = success;
                         m.message = message;
                         m.seconds = double(clock.nsecsElapsed()) / 1e9;
                         loop.quit();
                     });
    QTimer::singleShot(0, &loop, [&]() {
        clock.start();
        sinceTick.start();
        ticker.start();
        start();
    });
    loop.exec();
    ticker.stop();
    // Let the run's end reach the manager before the next one starts.
    while (manager->isRunning() || manager->isPlanning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return m;
}

double timeProcess(const QString &program, const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    if (QProcess::execute(program, arguments) != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

void report(benchmark::State &state, const char *what, const Measure &m, double reference, const char *tool)
{
    state.SetIterationTime(m.seconds);
    state.counters["longest_stall_ms"] = double(m.longestStallMs);
    if (reference > 0)
        state.counters["speed_vs_tool"] = reference / m.seconds;
    if (m.firstByteMs >= 0)
        state.counters["first_byte_ms"] = m.firstByteMs;
    std::printf("%s: %d progress records, %d log lines\n", what, m.reports, m.logLines);
    std::printf("%s: manager %.3f s, %s %.3f s, speed ratio %.2f x %s, longest GUI stall %lld ms%s\n", what,
                m.seconds, tool, reference, reference > 0 ? reference / m.seconds : 0.0, tool,
                qint64(m.longestStallMs),
                m.firstByteMs >= 0 ? qPrintable(QStringLiteral(", first byte %1 ms").arg(m.firstByteMs, 0, 'f', 1))
                                   : "");
    std::fflush(stdout);
}

void BM_LargeFiles(benchmark::State &state)
{
    const int count = envInt("PELMORA_BENCH_LARGE_FILES", 4);
    const qint64 bytes = qint64(envInt("PELMORA_BENCH_LARGE_MB", 1024)) * 1024 * 1024;
    const QString src = path(QStringLiteral("large-src"));
    QDir().mkpath(src);
    const QByteArray block = patternBlock();
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files.append(src + QStringLiteral("/large%1.ts").arg(i));
        if (!writeFile(files.last(), bytes, block)) {
            state.SkipWithError("cannot write the sources");
            return;
        }
    }
    for (auto _ : state) {
        const QString cpOut = path(QStringLiteral("large-cp"));
        const QString out = path(QStringLiteral("large-out"));
        TransferCommon::deletePath(cpOut);
        TransferCommon::deletePath(out);
        QDir().mkpath(cpOut);
        QDir().mkpath(out);
        syncDisks();
        // cp leaves its data in the page cache; sync is part of its time so
        // both sides end with the bytes on disk, as the engine does.
        const double cpStart = timeProcess(QStringLiteral("cp"), files + QStringList{cpOut});
        const double cpSync = timeProcess(QStringLiteral("sync"), {});
        TransferCommon::deletePath(cpOut);
        {
            const QString engineOut = path(QStringLiteral("large-engine"));
            TransferCommon::deletePath(engineOut);
            QDir().mkpath(engineOut);
            syncDisks();
            QElapsedTimer clock;
            clock.start();
            TransferOperationContext context;
            context.options.overwrite = true;
            context.progress = [](const ProgressInfo &) {};
            for (const QString &file : files)
                CopyOperation::runFile(context, file, engineOut + QLatin1Char('/') + QFileInfo(file).fileName(), nullptr);
            std::printf("large files, engine alone: %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
            TransferCommon::deletePath(engineOut);
        }
        syncDisks();
        QList<TransferTask> tasks;
        for (const QString &file : files)
            tasks.append(task(file, out + QLatin1Char('/') + QFileInfo(file).fileName(), QStringLiteral("Copy"), bytes));
        const Measure m = runManager([&]() {
            TransferExecutionManager::instance()->startTasks(tasks, TransferPostAction::None, nullptr);
        });
        if (!m.ok) {
            state.SkipWithError(qPrintable(m.message));
            break;
        }
        report(state, "large files", m, cpStart + cpSync, "cp+sync");
        TransferCommon::deletePath(cpOut);
        TransferCommon::deletePath(out);
    }
    TransferCommon::deletePath(src);
}

void BM_SmallFilesOneReservation(benchmark::State &state)
{
    const int count = envInt("PELMORA_BENCH_SMALL_FILES", 20000);
    const QString src = path(QStringLiteral("small-src"));
    const QByteArray block(4096, 'x');
    for (int i = 0; i < count; ++i) {
        const QString folder = src + QStringLiteral("/d%1").arg(i / 1000);
        if (i % 1000 == 0)
            QDir().mkpath(folder);
        if (!writeFile(folder + QStringLiteral("/f%1.txt").arg(i), block.size(), block)) {
            state.SkipWithError("cannot write the sources");
            return;
        }
    }
    // Rounds alternate which side goes first, so neither always meets the
    // other's writeback; the median ratio is the figure.
    const int roundCount = PelmoraBench::rounds(5);
    for (auto _ : state) {
        const QString cpOut = path(QStringLiteral("small-cp"));
        const QString out = path(QStringLiteral("small-out"));
        {
            const QString engineOut = path(QStringLiteral("small-engine"));
            TransferCommon::deletePath(engineOut);
            QDir().mkpath(engineOut);
            syncDisks();
            QElapsedTimer clock;
            clock.start();
            TransferOperationContext context;
            context.options.overwrite = true;
            context.progress = [](const ProgressInfo &) {};
            CopyOperation::runFile(context, src, engineOut + QStringLiteral("/small-src"), nullptr);
            std::printf("small files, engine alone: %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
            TransferCommon::deletePath(engineOut);
        }
        std::vector<double> ratios;
        std::vector<double> managerSeconds;
        std::vector<double> cpSeconds;
        Measure last;
        for (int round = 0; round < roundCount; ++round) {
            TransferCommon::deletePath(cpOut);
            TransferCommon::deletePath(out);
            QDir().mkpath(cpOut);
            QDir().mkpath(out);
            double cpTotal = 0;
            const auto runCp = [&]() {
                syncDisks();
                const double cpTime = timeProcess(QStringLiteral("cp"), {QStringLiteral("-r"), src, cpOut});
                const double cpSync = timeProcess(QStringLiteral("sync"), {});
                cpTotal = cpTime + cpSync;
            };
            const auto runOurs = [&]() {
                syncDisks();
                TransferReservationItem item;
                item.sourcePaths = {src};
                item.destinationDir = out;
                item.conflictPolicy = TransferConflictPolicy::Overwrite;
                last = runManager([&]() {
                    TransferExecutionManager::instance()->startReservationPlanning({item}, nullptr, SortOptions(),
                                                                                  TransferPostAction::None, nullptr);
                });
            };
            if (round % 2 == 0) {
                runCp();
                runOurs();
            } else {
                runOurs();
                runCp();
            }
            if (!last.ok)
                break;
            ratios.push_back(cpTotal / last.seconds);
            managerSeconds.push_back(last.seconds);
            cpSeconds.push_back(cpTotal);
            std::printf("round %d (%s first): manager %.3f s, cp -r+sync %.3f s, ratio %.2f x\n", round + 1,
                        round % 2 == 0 ? "cp" : "manager", last.seconds, cpTotal, cpTotal / last.seconds);
            std::fflush(stdout);
        }
        if (!last.ok) {
            state.SkipWithError(qPrintable(last.message));
            break;
        }
        last.seconds = PelmoraBench::median(managerSeconds);
        report(state, "20,000 small files, one reservation (median of rounds)", last,
               PelmoraBench::median(cpSeconds), "cp -r+sync");
        std::printf("20,000 small files: median ratio %.2f x cp -r+sync over %d alternating rounds\n",
                    PelmoraBench::median(ratios), int(ratios.size()));
        std::fflush(stdout);
        TransferCommon::deletePath(cpOut);
        TransferCommon::deletePath(out);
    }
    TransferCommon::deletePath(src);
}

QStringList makeFlatFiles(const QString &folder, int count, qint64 size)
{
    QDir().mkpath(folder);
    const QByteArray block(int(std::max<qint64>(size, 1)), 'y');
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files.append(folder + QStringLiteral("/m%1.ts").arg(i));
        writeFile(files.last(), size, block);
    }
    return files;
}

void BM_SameVolumeMove(benchmark::State &state)
{
    const int count = envInt("PELMORA_BENCH_MOVE_FILES", 10000);
    for (auto _ : state) {
        const QString mvSrc = path(QStringLiteral("move-mv-src"));
        const QString mvOut = path(QStringLiteral("move-mv-out"));
        const QString src = path(QStringLiteral("move-src"));
        const QString out = path(QStringLiteral("move-out"));
        for (const QString &folder : {mvSrc, mvOut, src, out})
            TransferCommon::deletePath(folder);
        const QStringList mvFiles = makeFlatFiles(mvSrc, count, 1024);
        const QStringList files = makeFlatFiles(src, count, 1024);
        QDir().mkpath(mvOut);
        QDir().mkpath(out);
        syncDisks();
        const double mvTime = timeProcess(QStringLiteral("mv"), QStringList{QStringLiteral("-t"), mvOut} + mvFiles);
        // The engine alone, file by file on this thread, for the share of
        // the time that is the engine's.
        {
            const QString engineSrc = path(QStringLiteral("move-engine-src"));
            const QString engineOut = path(QStringLiteral("move-engine-out"));
            const QStringList engineFiles = makeFlatFiles(engineSrc, count, 1024);
            QDir().mkpath(engineOut);
            syncDisks();
            QElapsedTimer clock;
            clock.start();
            TransferOperationContext context;
            context.options.overwrite = true;
            for (const QString &file : engineFiles)
                MoveOperation::runToPath(context, file, engineOut + QLatin1Char('/') + QFileInfo(file).fileName(), nullptr);
            const double engineTime = double(clock.nsecsElapsed()) / 1e9;
            std::printf("same-volume move, engine alone: %.3f s (%.0f us per file)\n", engineTime, engineTime * 1e6 / count);
            TransferCommon::deletePath(engineSrc);
            TransferCommon::deletePath(engineOut);
        }
        QList<TransferTask> tasks;
        for (const QString &file : files)
            tasks.append(task(file, out + QLatin1Char('/') + QFileInfo(file).fileName(), QStringLiteral("Move"), 1024));
        const Measure m = runManager([&]() {
            TransferExecutionManager::instance()->startTasks(tasks, TransferPostAction::None, nullptr);
        });
        if (!m.ok) {
            state.SkipWithError(qPrintable(m.message));
            break;
        }
        report(state, "same-volume move of 10,000 files", m, mvTime, "mv");
        for (const QString &folder : {mvSrc, mvOut, src, out})
            TransferCommon::deletePath(folder);
    }
}

void BM_FirstByteOfLargePlan(benchmark::State &state)
{
    const int count = envInt("PELMORA_BENCH_PLAN_TASKS", 50000);
    const QString src = path(QStringLiteral("plan-src"));
    const QStringList files = makeFlatFiles(src, count, 16);
    for (auto _ : state) {
        const QString out = path(QStringLiteral("plan-out"));
        TransferCommon::deletePath(out);
        QDir().mkpath(out);
        QList<TransferTask> tasks;
        tasks.reserve(files.size());
        for (const QString &file : files)
            tasks.append(task(file, out + QLatin1Char('/') + QFileInfo(file).fileName(), QStringLiteral("Copy"), 16));
        const Measure m = runManager([&]() {
            TransferExecutionManager::instance()->startTasks(tasks, TransferPostAction::None, nullptr);
        });
        if (!m.ok) {
            state.SkipWithError(qPrintable(m.message));
            break;
        }
        report(state, "50,000-task run", m, 0, "-");
        TransferCommon::deletePath(out);
    }
    TransferCommon::deletePath(src);
}

BENCHMARK(BM_LargeFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SmallFilesOneReservation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SameVolumeMove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FirstByteOfLargePlan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Settings and the recovery journal of the planning run stay in here.
    qputenv("PELMORA_DATA_DIR", QDir(dir.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
