// Copy speed of the local engine against cp -a on the same machine, in the
// same run, over the same files:
//   - 10,000 files of 1-64 KiB (sizes drawn evenly, fixed seed) in folders of
//     500, warm (sources read into the page cache before every run) and cold
//     (source pages evicted with posix_fadvise(POSIX_FADV_DONTNEED) before
//     every run);
//   - one file of 1 GiB, warm and cold;
//   - a durable move of the 1 GiB file by copy-then-delete (the engine syncs
//     the copy before it deletes the source) against cp -a + sync -f + rm.
// Every case runs 9 rounds by default, never fewer than 5. A round times the
// engine and cp once each, alternating which goes first; before every timed
// run the previous output is removed and syncfs(2) waits until the file
// system has written back everything (fixture, earlier outputs, deletions),
// so no run pays for another's writeback. The engine runs as the transfer
// worker runs it: with claims, partial files, the source guard and a
// progress listener.
//
// Printed per case: throughput ratio engine / cp (above 1: the engine is
// faster) as median and range over the rounds, and CPU time per file of both.
//
// PELMORA_BENCH_SMALL_FILES, PELMORA_BENCH_LARGE_MB and PELMORA_BENCH_ROUNDS
// change the sizes; PELMORA_BENCH_DIR chooses the folder (default: the system
// temp folder, which should be on a disk, not tmpfs).
// `bench_copy --engine-once SOURCE DESTINATION` copies once with the engine
// and exits (for strace -c -f; PELMORA_BENCH_HELPERS sets the helper threads).

#include "BenchStats.h"
#include "app/AppSettingsStore.h"
#include "platform/NativePath.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString largeFile;
    QString smallTree;
    QStringList smallFiles;
    qint64 largeBytes = 0;
    qint64 smallBytes = 0;
    int rounds = 5;
};

Fixture *g_fixture = nullptr;

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

double nowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpuSeconds(const rusage &r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

bool writeFile(const QString &path, const char *data, qint64 size)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (qint64 done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + (done % (4 << 20)), size_t(std::min<qint64>(size - done, 4 << 20)));
        ok = n > 0;
        done += n;
    }
    return ::close(fd) == 0 && ok;
}

bool prepare(Fixture &f)
{
    if (!f.dir.isValid())
        return false;
    f.rounds = std::max(5, envInt("PELMORA_BENCH_ROUNDS", 9));
    f.largeBytes = qint64(envInt("PELMORA_BENCH_LARGE_MB", 1024)) * 1024 * 1024;
    const int smallCount = envInt("PELMORA_BENCH_SMALL_FILES", 10000);

    std::mt19937 random(20261214);
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(random());

    f.largeFile = f.dir.filePath(QStringLiteral("large/large.ts"));
    QDir().mkpath(f.dir.filePath(QStringLiteral("large")));
    // Written in 4 MiB steps from one block of random bytes.
    const int fd = ::open(NativePath::encode(f.largeFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    for (qint64 written = 0; written < f.largeBytes; written += block.size()) {
        if (::write(fd, block.constData(), size_t(std::min<qint64>(block.size(), f.largeBytes - written))) <= 0)
            return false;
    }
    ::close(fd);

    f.smallTree = f.dir.filePath(QStringLiteral("small"));
    std::uniform_int_distribution<int> sizes(1024, 64 * 1024);
    for (int i = 0; i < smallCount; ++i) {
        const QString folder = f.smallTree + QStringLiteral("/d%1").arg(i / 500, 2, 10, QLatin1Char('0'));
        if (i % 500 == 0)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/rec%1.dat").arg(i, 5, 10, QLatin1Char('0'));
        const int size = sizes(random);
        if (!writeFile(path, block.constData() + (i * 4099) % (block.size() - size), size))
            return false;
        f.smallFiles.append(path);
        f.smallBytes += size;
    }
    return true;
}

// Waits until the fixture's file system has written back everything.
void settle()
{
    const int fd = ::open(NativePath::encode(g_fixture->dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Reads the sources right before a warm run, so they are in the page cache
// then: a system that pages out idle cache (proactive reclaim) would
// otherwise leave whichever tool runs first to read from the disk.
void warm(const QStringList &files)
{
    static QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QString &path : files) {
        const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), size_t(buffer.size())) > 0) {
        }
        ::close(fd);
    }
}

// Drops the sources' pages from the page cache (their folders stay cached).
void evict(const QStringList &files)
{
    for (const QString &path : files) {
        const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

Timing runCommand(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    Timing t;
    const double start = nowSeconds();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return t;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return t;
    t.wall = nowSeconds() - start;
    t.cpu = cpuSeconds(usage);
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

// One item as the transfer worker hands it to the engine.
Timing runEngine(const QString &source, const QString &target, bool move)
{
    TransferOperationContext ctx;
    ctx.options.overwrite = true;
    ctx.executionId = QStringLiteral("5f0c1c9e-3a55-4d1e-9d8e-2b7d1e0f4a11");
    qint64 reports = 0;
    ctx.progress = [&reports](const ProgressInfo &) { ++reports; };
    QString error;
    Timing t;
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_SELF, &before);
    const double start = nowSeconds();
    t.ok = move ? MoveOperation::runToPath(ctx, source, target, &error)
                : CopyOperation::runFile(ctx, source, target, &error);
    t.wall = nowSeconds() - start;
    ::getrusage(RUSAGE_SELF, &after);
    t.cpu = cpuSeconds(after) - cpuSeconds(before);
    if (!t.ok)
        std::fprintf(stderr, "engine failed: %s\n", qPrintable(error));
    return t;
}

struct CaseResult
{
    std::vector<double> ratios;     // engine throughput / cp throughput
    std::vector<double> engineWall; // seconds
    std::vector<double> cpWall;
    std::vector<double> engineCpu;
    std::vector<double> cpCpu;
    bool ok = true;
};

using PelmoraBench::median;

enum class Kind {
    Small,
    Large,
    DurableMove,
};

CaseResult runCase(Kind kind, bool cold)
{
    const Fixture &f = *g_fixture;
    const QString source = kind == Kind::Small ? f.smallTree : f.largeFile;
    const QStringList evictList = kind == Kind::Small ? f.smallFiles : QStringList{f.largeFile};
    const QString engineOut = f.dir.filePath(QStringLiteral("engine-out"));
    const QString cpOut = f.dir.filePath(QStringLiteral("cp-out"));
    const std::string src = NativePath::encode(source).toStdString();
    const std::string cpDst = NativePath::encode(cpOut).toStdString();
    CaseResult result;
    for (int round = 0; round < f.rounds && result.ok; ++round) {
        Timing engine;
        Timing cp;
        // Alternate which tool goes first, so neither always meets the
        // other's leftovers (cache state, writeback, allocator).
        for (int turn = 0; turn < 2; ++turn) {
            const bool engineTurn = (turn == 0) == (round % 2 == 0);
            TransferCommon::deletePath(engineOut);
            TransferCommon::deletePath(cpOut);
            settle();
            if (cold)
                evict(evictList);
            else
                warm(evictList);
            if (engineTurn) {
                engine = runEngine(source, engineOut, kind == Kind::DurableMove);
                if (kind == Kind::DurableMove)
                    TransferCommon::renamePath(engineOut, source, false); // back for the next run
            } else if (kind == Kind::DurableMove) {
                // mv across file systems, made durable as the engine makes it.
                const double start = nowSeconds();
                const Timing copy = runCommand({"cp", "-a", src, cpDst});
                const Timing sync = runCommand({"sync", "-f", cpDst});
                const Timing remove = runCommand({"rm", "-f", src});
                cp.wall = nowSeconds() - start;
                cp.cpu = copy.cpu + sync.cpu + remove.cpu;
                cp.ok = copy.ok && sync.ok && remove.ok;
                TransferCommon::renamePath(cpOut, source, false);
            } else {
                cp = runCommand({"cp", "-a", src, cpDst});
            }
        }
        if (!engine.ok || !cp.ok || engine.wall <= 0) {
            result.ok = false;
            break;
        }
        result.ratios.push_back(cp.wall / engine.wall);
        result.engineWall.push_back(engine.wall);
        result.cpWall.push_back(cp.wall);
        result.engineCpu.push_back(engine.cpu);
        result.cpCpu.push_back(cp.cpu);
    }
    TransferCommon::deletePath(engineOut);
    TransferCommon::deletePath(cpOut);
    return result;
}

struct Summary
{
    QString name;
    CaseResult r;
    qint64 bytes = 0;
    int files = 0;
};
std::vector<Summary> g_summaries;

void benchCase(benchmark::State &state, Kind kind, bool cold, const char *name)
{
    CaseResult r;
    for (auto _ : state) {
        r = runCase(kind, cold);
        if (!r.ok) {
            state.SkipWithError("a copy failed");
            break;
        }
        state.SetIterationTime(median(r.engineWall));
    }
    if (!r.ok)
        return;
    const bool small = kind == Kind::Small;
    const qint64 bytes = small ? g_fixture->smallBytes : g_fixture->largeBytes;
    const int files = small ? int(g_fixture->smallFiles.size()) : 1;
    state.SetBytesProcessed(bytes);
    state.counters["ratio_median"] = median(r.ratios);
    state.counters["ratio_min"] = *std::min_element(r.ratios.begin(), r.ratios.end());
    state.counters["ratio_max"] = *std::max_element(r.ratios.begin(), r.ratios.end());
    state.counters["cpu_ratio"] = median(r.engineCpu) / std::max(median(r.cpCpu), 1e-9);
    g_summaries.push_back({QString::fromLatin1(name), r, bytes, files});
}

void BM_SmallFiles_Warm(benchmark::State &state) { benchCase(state, Kind::Small, false, "small files, warm"); }
// The same without the helper thread: what the walk alone costs.
void BM_SmallFiles_Warm_NoHelper(benchmark::State &state)
{
    const int helpers = CopyOperation::folderHelperThreads();
    CopyOperation::setFolderHelperThreads(0);
    benchCase(state, Kind::Small, false, "small files, warm, no helper thread");
    CopyOperation::setFolderHelperThreads(helpers);
}
void BM_SmallFiles_Cold(benchmark::State &state) { benchCase(state, Kind::Small, true, "small files, cold"); }
void BM_LargeFile_Warm(benchmark::State &state) { benchCase(state, Kind::Large, false, "large file, warm"); }
void BM_LargeFile_Cold(benchmark::State &state) { benchCase(state, Kind::Large, true, "large file, cold"); }
void BM_LargeFile_DurableMove(benchmark::State &state)
{
    benchCase(state, Kind::DurableMove, false, "large file moved by copy-then-delete, synced (vs cp -a; sync -f; rm)");
}

BENCHMARK(BM_SmallFiles_Warm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SmallFiles_Warm_NoHelper)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SmallFiles_Cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LargeFile_Warm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LargeFile_Cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LargeFile_DurableMove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void printSummaries()
{
    std::printf("\nSmall files: %lld files of 1-64 KiB (%.1f MiB); large file: %.0f MiB\n",
                qlonglong(g_fixture->smallFiles.size()), double(g_fixture->smallBytes) / 1048576.0,
                double(g_fixture->largeBytes) / 1048576.0);
    std::printf("Throughput ratio engine / cp -a (above 1: the engine is faster), %d rounds each\n", g_fixture->rounds);
    for (const Summary &s : g_summaries) {
        const CaseResult &r = s.r;
        const double mb = double(s.bytes) / (1024.0 * 1024.0);
        std::printf("%-66s median %.2fx  range %.2f-%.2f  engine %.1f MiB/s  cp %.1f MiB/s\n", qPrintable(s.name),
                    median(r.ratios), *std::min_element(r.ratios.begin(), r.ratios.end()),
                    *std::max_element(r.ratios.begin(), r.ratios.end()), mb / median(r.engineWall),
                    mb / median(r.cpWall));
        std::printf("%-66s CPU per file: engine %.1f us, cp %.1f us (engine/cp %.2f)\n", "",
                    median(r.engineCpu) * 1e6 / s.files, median(r.cpCpu) * 1e6 / s.files,
                    median(r.engineCpu) / std::max(median(r.cpCpu), 1e-9));
    }
}

int engineOnce(const QString &source, const QString &destination)
{
    // PELMORA_BENCH_HELPERS=N: the walk's helper threads for this copy.
    if (const QByteArray helpers = qgetenv("PELMORA_BENCH_HELPERS"); !helpers.isEmpty())
        CopyOperation::setFolderHelperThreads(helpers.toInt());
    const Timing t = runEngine(source, destination, false);
    std::printf("engine: %.3f s wall, %.3f s CPU\n", t.wall, t.cpu);
    return t.ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--engine-once") == 0)
        return engineOnce(NativePath::decode(QByteArray(argv[2])), NativePath::decode(QByteArray(argv[3])));
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    Fixture fixture;
    if (!prepare(fixture)) {
        std::fprintf(stderr, "cannot prepare the benchmark files\n");
        return 1;
    }
    g_fixture = &fixture;
    // Settings of this run stay in the fixture, never in the user's own.
    qputenv("PELMORA_DATA_DIR", fixture.dir.filePath(QStringLiteral("data")).toUtf8());
    // The durable move must copy then delete on this one file system.
    AppSettingsStore::setValue(QStringLiteral("operation/moveProgressPriority"), true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummaries();
    return 0;
}
