// Collection at the size of a busy recorder share and library.
//
// - Planning 100,000 remote files against 100,000 local files (goal: under
//   0.5 s), with the default settings, under overwrite (which also checks
//   every download's destination against the local files) and flattened.
// - The local walk against `find -type f -printf '%s %T@ %p\n'` over the
//   same tree of 100,000 files in 2,000 folders, in alternating rounds; the
//   median ratio is printed (goal: at most 2x find).
// - 5,000 pending deletes of one run written to the state file (goal: under
//   2 s) as one batch, the way a run records them; for comparison appended
//   one by one from eight pool threads (each append rewrites the whole
//   file, so this grows with the square of the count even though
//   concurrent appends share their writes), and reading and saving 5,000.
//
// PELMORA_BENCH_DIR sets the scratch folder (default: system temp).

#include "BenchStats.h"
#include "collection/CollectionLocalWalker.h"
#include "collection/CollectionPlanner.h"
#include "collection/CollectionStateStore.h"
#include "platform/NativePath.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 100000;
constexpr int kFolders = 2000;
constexpr int kPending = 5000;

QString scratchBase()
{
    const QByteArray env = qgetenv("PELMORA_BENCH_DIR");
    return env.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(env);
}

QString relativeName(int i)
{
    return QStringLiteral("ch%1/番組タイトル 第%2回 2026-12-14 21-00.ts").arg(i % kFolders, 4, 10, QLatin1Char('0')).arg(i);
}

struct TreeFixture
{
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
};

TreeFixture *g_tree = nullptr;

TreeFixture &tree()
{
    if (g_tree)
        return *g_tree;
    auto *fx = new TreeFixture;
    fx->dir = std::make_unique<QTemporaryDir>(scratchBase() + QStringLiteral("/bench-collection-XXXXXX"));
    fx->root = fx->dir->path() + QStringLiteral("/録画");
    for (int f = 0; f < kFolders; ++f)
        QDir().mkpath(fx->root + QStringLiteral("/ch%1").arg(f, 4, 10, QLatin1Char('0')));
    for (int i = 0; i < kFiles; ++i) {
        const QString path = fx->root + QLatin1Char('/') + relativeName(i);
        const int fd = ::open(NativePath::encode(path).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, 1000 + i) != 0)
            std::abort();
        ::close(fd);
    }
    g_tree = fx;
    return *fx;
}

struct PlanInput
{
    CollectionProfile profile;
    QList<RemoteFileEntry> remote;
    QList<CollectionLocalFile> local;
    QSet<QString> pending;
};

// Half the remote files are here already (a tenth of those changed), half
// are new; the local library has as many files of its own.
PlanInput makePlanInput(TransferConflictPolicy policy, bool preserve)
{
    PlanInput in;
    in.profile.id = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab");
    in.profile.peerDeviceId = QStringLiteral("peer");
    in.profile.shareId = QStringLiteral("rec");
    in.profile.remoteRelativeRoot = QStringLiteral("TS");
    in.profile.localDestinationRoot = QStringLiteral("/srv/録画");
    in.profile.mode = CollectionMode::Move;
    in.profile.conflictPolicy = policy;
    in.profile.preserveRelativeFolders = preserve;
    in.remote.reserve(kFiles);
    in.local.reserve(kFiles);
    const qint64 t = 1'765'000'000'000LL;
    for (int i = 0; i < kFiles; ++i) {
        RemoteFileEntry e;
        e.relativePath = QStringLiteral("TS/") + relativeName(i);
        e.size = 1000 + i;
        e.modifiedTime = t + i;
        in.remote.append(e);
        CollectionLocalFile f;
        const bool present = i % 2 == 0;
        f.relativePath = present ? relativeName(i) : QStringLiteral("library/") + relativeName(i);
        f.absolutePath = in.profile.localDestinationRoot + QLatin1Char('/') + f.relativePath;
        f.size = present && i % 20 == 0 ? 1 : 1000 + i;
        f.modifiedMs = t + i;
        in.local.append(f);
        if (i % 1000 == 1)
            in.pending.insert(e.relativePath);
    }
    return in;
}

void runPlan(benchmark::State &state, TransferConflictPolicy policy, bool preserve)
{
    const PlanInput in = makePlanInput(policy, preserve);
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const CollectionScanResult r = CollectionPlanner::plan(in.profile, in.remote, in.local, in.pending, true);
        seconds.push_back(PelmoraBench::secondsSince(start));
        benchmark::DoNotOptimize(r.items.size());
        state.counters["remoteOnly"] = r.remoteOnly;
        state.counters["conflicts"] = r.conflicts;
    }
    state.counters["median_s"] = PelmoraBench::median(seconds);
}

void BM_Plan100kDefault(benchmark::State &state)
{
    runPlan(state, TransferConflictPolicy::Skip, true);
}

void BM_Plan100kOverwrite(benchmark::State &state)
{
    runPlan(state, TransferConflictPolicy::Overwrite, true);
}

void BM_Plan100kFlattened(benchmark::State &state)
{
    runPlan(state, TransferConflictPolicy::Skip, false);
}

qint64 timeWalkNs()
{
    QElapsedTimer timer;
    timer.start();
    const CollectionLocalWalker::Result r = CollectionLocalWalker::walk(tree().root);
    if (r.files.size() != kFiles)
        std::abort();
    return timer.nsecsElapsed();
}

qint64 timeFindNs()
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {tree().root, QStringLiteral("-type"), QStringLiteral("f"),
                                        QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\\n")});
    if (!find.waitForFinished(600000))
        std::abort();
    return timer.nsecsElapsed();
}

void BM_LocalWalk100k(benchmark::State &state)
{
    tree();
    for (auto _ : state)
        timeWalkNs();
}

void BM_Find100k(benchmark::State &state)
{
    tree();
    for (auto _ : state)
        timeFindNs();
}

CollectionPendingDelete pendingRecord(int i)
{
    CollectionPendingDelete r;
    r.profileId = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab");
    r.executionId = QStringLiteral("0b7c1f9e-2a3d-4e5f-8a9b-0c1d2e3f4a5b");
    r.peerDeviceId = QStringLiteral("peer");
    r.shareId = QStringLiteral("rec");
    r.remoteRelativePath = QStringLiteral("TS/") + relativeName(i);
    r.localAbsolutePath = QStringLiteral("/srv/録画/") + relativeName(i);
    r.remoteSize = 1000 + i;
    r.remoteMtimeMs = 1'765'000'000'000LL + i;
    r.createdAt = QDateTime::currentDateTimeUtc();
    return r;
}

void BM_Pending5000FromEightThreads(benchmark::State &state)
{
    QTemporaryDir dir(scratchBase() + QStringLiteral("/bench-collection-state-XXXXXX"));
    CollectionStateStore::setFilePathOverrideForTests(dir.filePath(QStringLiteral("collection_state.json")));
    std::vector<double> seconds;
    for (auto _ : state) {
        QFile::remove(CollectionStateStore::filePath());
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < 8; ++t) {
            pool.start([&] {
                for (int i = next++; i < kPending; i = next++) {
                    if (!CollectionStateStore::appendPendingDelete(pendingRecord(i)))
                        ++failures;
                }
            });
        }
        pool.waitForDone();
        seconds.push_back(PelmoraBench::secondsSince(start));
        QList<CollectionPendingDelete> all;
        if (failures.load() != 0 || !CollectionStateStore::load(&all) || all.size() != kPending)
            std::abort();
    }
    state.counters["median_s"] = PelmoraBench::median(seconds);
    CollectionStateStore::setFilePathOverrideForTests(QString());
}

void BM_Pending5000Batch(benchmark::State &state)
{
    QTemporaryDir dir(scratchBase() + QStringLiteral("/bench-collection-state-XXXXXX"));
    CollectionStateStore::setFilePathOverrideForTests(dir.filePath(QStringLiteral("collection_state.json")));
    QList<CollectionPendingDelete> records;
    for (int i = 0; i < kPending; ++i)
        records.append(pendingRecord(i));
    for (auto _ : state) {
        QFile::remove(CollectionStateStore::filePath());
        if (!CollectionStateStore::appendPendingDeletes(records))
            std::abort();
    }
    CollectionStateStore::setFilePathOverrideForTests(QString());
}

void BM_Pending5000ReadOnly(benchmark::State &state)
{
    QTemporaryDir dir(scratchBase() + QStringLiteral("/bench-collection-state-XXXXXX"));
    CollectionStateStore::setFilePathOverrideForTests(dir.filePath(QStringLiteral("collection_state.json")));
    QList<CollectionPendingDelete> records;
    for (int i = 0; i < kPending; ++i)
        records.append(pendingRecord(i));
    CollectionStateStore::appendPendingDeletes(records);
    for (auto _ : state) {
        QList<CollectionPendingDelete> all;
        CollectionStateStore::load(&all);
        benchmark::DoNotOptimize(all.size());
    }
    CollectionStateStore::setFilePathOverrideForTests(QString());
}

void BM_Pending5000SaveOnly(benchmark::State &state)
{
    QTemporaryDir dir(scratchBase() + QStringLiteral("/bench-collection-state-XXXXXX"));
    CollectionStateStore::setFilePathOverrideForTests(dir.filePath(QStringLiteral("collection_state.json")));
    QList<CollectionPendingDelete> records;
    for (int i = 0; i < kPending; ++i)
        records.append(pendingRecord(i));
    for (auto _ : state)
        CollectionStateStore::save(records);
    CollectionStateStore::setFilePathOverrideForTests(QString());
}

void printWalkAgainstFind()
{
    tree();
    timeWalkNs(); // warm the cache for both
    timeFindNs();
    std::vector<double> ratios;
    const int rounds = PelmoraBench::rounds(7);
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first so neither always meets a warmer cache.
        qint64 walk, find;
        if (round % 2 == 0) {
            walk = timeWalkNs();
            find = timeFindNs();
        } else {
            find = timeFindNs();
            walk = timeWalkNs();
        }
        ratios.push_back(double(walk) / double(find));
        std::printf("round %d: walk %.1f ms, find %.1f ms, ratio %.2f\n", round, walk / 1e6, find / 1e6,
                    ratios.back());
    }
    std::printf("median walk/find ratio: %.2f (goal <= 2.00)\n", PelmoraBench::median(ratios));
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_Plan100kDefault)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plan100kOverwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plan100kFlattened)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalWalk100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pending5000FromEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Pending5000ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pending5000SaveOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pending5000Batch)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!qEnvironmentVariableIsSet("PELMORA_BENCH_SKIP_WALK"))
        printWalkAgainstFind();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_tree; // removes the scratch tree
    return 0;
}
