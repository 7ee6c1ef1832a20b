// The pending remote deletes of one collection run, written as the
// collection service writes them: every verified file of a move run goes to
// the state file in one write before the first remote delete is sent. The
// target is 5,000 records in under 2 s, into a state file that already holds
// the owed deletes of earlier runs (PELMORA_BENCH_EXISTING, default 5,000).
// The elapsed time of each round (a fresh file each time) is printed, with
// the median at the end.

#include "BenchStats.h"

#include "collection/CollectionPendingDelete.h"
#include "collection/CollectionStateStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

QList<CollectionPendingDelete> pendingRecords(const QString &profileId, int count, const QString &prefix)
{
    QList<CollectionPendingDelete> records;
    records.reserve(count);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        CollectionPendingDelete record;
        record.profileId = profileId;
        record.executionId = QStringLiteral("run-%1").arg(prefix);
        record.peerDeviceId = QStringLiteral("peer-device");
        record.shareId = QStringLiteral("recorder");
        record.remoteRelativePath = QStringLiteral("録画/%1/番組 第%2話 ハイビジョン.ts").arg(prefix).arg(i);
        record.localAbsolutePath = QStringLiteral("/srv/library/%1/番組 第%2話 ハイビジョン.ts").arg(prefix).arg(i);
        record.remoteSize = 6LL * 1024 * 1024 * 1024 + i;
        record.remoteMtimeMs = 1700000000000LL + i;
        record.createdAt = now;
        records.append(record);
    }
    return records;
}

void BM_PendingDeletesOfOneRun(benchmark::State &state)
{
    QTemporaryDir dir;
    const int setExisting = qEnvironmentVariableIntValue("PELMORA_BENCH_EXISTING");
    const int existing = setExisting > 0 ? setExisting : 5000;
    const QList<CollectionPendingDelete> earlier = pendingRecords(QStringLiteral("profile-a"), existing, QStringLiteral("old"));
    const QList<CollectionPendingDelete> run = pendingRecords(QStringLiteral("profile-b"), 5000, QStringLiteral("new"));
    std::vector<double> seconds;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("state-%1.json").arg(round++));
        CollectionStateStore::setFilePathOverrideForTests(path);
        CollectionStateStore::save(earlier);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = CollectionStateStore::appendPendingDeletes(run);
        seconds.push_back(PelmoraBench::secondsSince(start));
        if (!ok)
            state.SkipWithError("the state file was not written");
        std::printf("round %d: %.3f s\n", round, seconds.back());
    }
    std::printf("median: %.3f s for 5000 records (target < 2 s)\n", PelmoraBench::median(seconds));
    CollectionStateStore::setFilePathOverrideForTests(QString());
}

} // namespace

BENCHMARK(BM_PendingDeletesOfOneRun)->Unit(benchmark::kMillisecond)->Iterations(PelmoraBench::rounds(5));

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
