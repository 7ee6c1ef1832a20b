// The watch scan and the watch state file at the size of a busy recorder
// drive: 50,000 recordings in 2,000 folders.
//
// - The scan worker's walk against `find -name '*.ts' -printf '%s %T@ %p\n'`
//   over the same tree, in alternating rounds; the median ratio is printed
//   (goal: at most 2x find).
// - What the GUI thread pays after a scan: folding the result into the
//   candidate store, then saving the state, with the streaming writer the
//   store uses and, for comparison, the QJsonObject tree written compact.
//
// PELMORA_BENCH_DIR sets the scratch folder (default: system temp).

#include "platform/NativePath.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchProfile.h"
#include "watch/WatchScanWorker.h"
#include "watch/WatchStateStore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 50000;
constexpr int kFolders = 2000;

struct Fixture
{
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    WatchProfile profile;
};

Fixture *g_fixture = nullptr;

QString scratchBase()
{
    const QByteArray env = qgetenv("PELMORA_BENCH_DIR");
    return env.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(env);
}

Fixture &fixture()
{
    if (g_fixture)
        return *g_fixture;
    auto *fx = new Fixture;
    fx->dir = std::make_unique<QTemporaryDir>(scratchBase() + QStringLiteral("/bench-watch-scan-XXXXXX"));
    fx->root = watchCanonicalPath(fx->dir->path());
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = fx->root + QStringLiteral("/ch%1").arg(i % kFolders, 4, 10, QLatin1Char('0'));
        if (i < kFolders)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/番組タイトル 第%1回 2026-12-14 21-00.ts").arg(i);
        const int fd = ::open(NativePath::encode(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, 1000 + i) != 0)
            std::abort();
        ::close(fd);
    }
    fx->profile.id = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab");
    fx->profile.watchFolder = fx->root;
    fx->profile.destinationFolder = fx->root + QStringLiteral("/sorted");
    fx->profile.includeSubfolders = true;
    g_fixture = fx;
    return *fx;
}

qint64 timeScanMs()
{
    QElapsedTimer timer;
    timer.start();
    const QList<WatchScanFile> files = WatchScanWorker::collectFiles(fixture().profile, nullptr, nullptr);
    if (files.size() != kFiles)
        std::abort();
    return timer.nsecsElapsed();
}

qint64 timeFindMs()
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {fixture().root, QStringLiteral("-name"), QStringLiteral("*.ts"),
                                        QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\\n")});
    if (!find.waitForFinished(600000))
        std::abort();
    return timer.nsecsElapsed();
}

void BM_ScanWorker(benchmark::State &state)
{
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(WatchScanWorker::collectFiles(fixture().profile, nullptr, nullptr));
}

void BM_Find(benchmark::State &state)
{
    fixture();
    for (auto _ : state)
        timeFindMs();
}

WatchCandidateStore foldedStore(const QList<WatchScanFile> &files)
{
    WatchCandidateStore store;
    store.applyScannedFiles(fixture().profile.id, files, WatchScanKind::IncludeExisting, false, false,
                            WatchExecutionMode::Move);
    return store;
}

void BM_ApplyScanResult(benchmark::State &state)
{
    const QList<WatchScanFile> files = WatchScanWorker::collectFiles(fixture().profile, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(foldedStore(files).count());
}

void BM_SerializeStreaming(benchmark::State &state)
{
    const WatchCandidateStore store =
        foldedStore(WatchScanWorker::collectFiles(fixture().profile, nullptr, nullptr));
    for (auto _ : state)
        benchmark::DoNotOptimize(WatchStateStore::serialize(store));
}

void BM_SerializeQJsonTree(benchmark::State &state)
{
    const WatchCandidateStore store =
        foldedStore(WatchScanWorker::collectFiles(fixture().profile, nullptr, nullptr));
    for (auto _ : state) {
        QJsonObject object = store.toJson();
        object.insert(QStringLiteral("schemaVersion"), 1);
        object.insert(QStringLiteral("firstRunCompleted"), true);
        benchmark::DoNotOptimize(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
}

void BM_SaveState(benchmark::State &state)
{
    const WatchCandidateStore store =
        foldedStore(WatchScanWorker::collectFiles(fixture().profile, nullptr, nullptr));
    WatchStateStore::setFilePathOverrideForTests(fixture().root + QStringLiteral("/watch_state.json"));
    for (auto _ : state) {
        if (!WatchStateStore::save(store))
            std::abort();
    }
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void printScanAgainstFind()
{
    fixture();
    timeScanMs(); // warm the cache for both
    timeFindMs();
    QList<double> ratios;
    for (int round = 0; round < 7; ++round) {
        // Alternate which goes first so neither always meets a warmer cache.
        qint64 scan, find;
        if (round % 2 == 0) {
            scan = timeScanMs();
            find = timeFindMs();
        } else {
            find = timeFindMs();
            scan = timeScanMs();
        }
        ratios.append(double(scan) / double(find));
        std::printf("round %d: scan %.1f ms, find %.1f ms, ratio %.2f\n", round, scan / 1e6, find / 1e6,
                    ratios.last());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median scan/find ratio: %.2f (goal <= 2.00)\n", ratios.at(ratios.size() / 2));
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_ScanWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyScanResult)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerializeStreaming)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerializeQJsonTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printScanAgainstFind();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_fixture; // removes the scratch tree
    return 0;
}
