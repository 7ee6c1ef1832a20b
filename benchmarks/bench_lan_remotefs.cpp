// The share host's listing and enumeration against the system's own tools
// over the same trees:
//   - enumerateFiles over 100,000 files in 2,000 folders against
//     `find <root> -type f -printf '%s %T@\n'`;
//   - listDirectory of one 50,000-entry folder against `ls -lU <folder>`.
// Every round runs the tool and then ours, alternating, so both see the
// same cache state. Printed: seconds per round and the median ratio.
// Goals: at most 1.5x each.
//
// PELMORA_BENCH_ROUNDS (5) changes the number of rounds.

#include "BenchStats.h"
#include "lan/protocol/LanRemoteFs.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/NativePath.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

using PelmoraBench::secondsSince;

using PelmoraBench::median;

using PelmoraBench::rounds;

void makeFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::write(fd, "x", 1);
        ::close(fd);
    }
}

// Seconds the tool takes, its output thrown away; negative when it cannot run.
double runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(600000))
        return -1.0;
    return secondsSince(start);
}

struct Trees
{
    QTemporaryDir dir;
    QString share;
    bool ok = false;

    Trees()
    {
        qputenv("PELMORA_DATA_DIR", (dir.path() + QStringLiteral("/data")).toUtf8());
        share = dir.path() + QStringLiteral("/share");
        for (int folder = 0; folder < 2000; ++folder) {
            const QString path = share + QStringLiteral("/tree/f%1").arg(folder);
            QDir().mkpath(path);
            for (int file = 0; file < 50; ++file)
                makeFile(path + QStringLiteral("/file %1.ts").arg(file));
        }
        QDir().mkpath(share + QStringLiteral("/wide"));
        for (int file = 0; file < 50000; ++file)
            makeFile(share + QStringLiteral("/wide/entry %1.ts").arg(file));
        LanShareRegistry::instance()->load();
        LanShare record;
        record.id = QStringLiteral("bench");
        record.displayName = QStringLiteral("Bench");
        record.localPath = share;
        record.permissions = LanSharePermission::ReadWrite;
        ok = LanShareRegistry::instance()->upsert(record);
    }
};

void BM_AgainstSystemTools(benchmark::State &state)
{
    Trees trees;
    if (!trees.ok) {
        state.SkipWithError("cannot build the trees");
        return;
    }
    for (auto _ : state) {
        std::vector<double> find;
        std::vector<double> enumerate;
        std::vector<double> ls;
        std::vector<double> list;
        for (int round = 0; round < rounds(); ++round) {
            const double findSeconds =
                runTool(QStringLiteral("find"), {trees.share + QStringLiteral("/tree"), QStringLiteral("-type"),
                                                 QStringLiteral("f"), QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
            Clock::time_point start = Clock::now();
            QList<RemoteFileEntry> entries;
            QString error;
            LanRemoteFs::enumerateFiles(QStringLiteral("bench"), {QStringLiteral("tree")}, &entries, nullptr, &error);
            const double enumerateSeconds = secondsSince(start);
            const qsizetype enumerated = entries.size();

            const double lsSeconds = runTool(QStringLiteral("ls"), {QStringLiteral("-lU"), trees.share + QStringLiteral("/wide")});
            start = Clock::now();
            qint64 freeBytes = 0;
            bool writable = false;
            LanRemoteFs::listDirectory(QStringLiteral("bench"), QStringLiteral("wide"), &entries, &freeBytes, &writable, &error);
            const double listSeconds = secondsSince(start);

            std::printf("round %d: find %.3f s | enumerate %.3f s (%lld files) | ls -lU %.3f s | list %.3f s (%lld entries)\n",
                        round + 1, findSeconds, enumerateSeconds, static_cast<long long>(enumerated), lsSeconds,
                        listSeconds, static_cast<long long>(entries.size()));
            if (findSeconds > 0) {
                find.push_back(findSeconds);
                enumerate.push_back(enumerateSeconds);
            }
            if (lsSeconds > 0) {
                ls.push_back(lsSeconds);
                list.push_back(listSeconds);
            }
        }
        const double enumerateRatio = median(find) > 0 ? median(enumerate) / median(find) : 0.0;
        const double listRatio = median(ls) > 0 ? median(list) / median(ls) : 0.0;
        std::printf("median find %.3f s, enumerate %.3f s, ratio %.2f (goal <= 1.5) %s\n", median(find), median(enumerate),
                    enumerateRatio, enumerateRatio <= 1.5 ? "met" : "MISSED");
        std::printf("median ls -lU %.3f s, list %.3f s, ratio %.2f (goal <= 1.5) %s\n", median(ls), median(list), listRatio,
                    listRatio <= 1.5 ? "met" : "MISSED");
        state.counters["ratio_enumerate_to_find"] = enumerateRatio;
        state.counters["ratio_list_to_ls"] = listRatio;
    }
}
} // namespace

BENCHMARK(BM_AgainstSystemTools)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
