// Archive speed of ArchiveService against running 7-Zip directly, in the same
// run, over the same files:
//   - one file of 256 MiB (random bytes: 7-Zip's own work is the same for
//     both, so the difference is the service's overhead: the listing check,
//     the partial file and its fsync, the staging folder and the moves);
//   - 10,000 small files of 1-8 KiB in folders of 500.
// Each case compresses to ZIP and extracts that ZIP. A round times the
// service and 7-Zip once each, alternating which goes first; outputs are
// removed before every timed run. Printed per case: the time ratio
// service / 7-Zip (goal: at most 1.2) as median over the rounds.
//
// PELMORA_BENCH_LARGE_MB, PELMORA_BENCH_SMALL_FILES and PELMORA_BENCH_ROUNDS
// change the sizes; PELMORA_BENCH_DIR chooses the folder.

#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveExtractionStaging.h"
#include "archive/ArchiveService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString program;
    QString largeFile;
    QString smallTree;
    int rounds = 3;
};

Fixture *g_fixture = nullptr;

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool writeBytes(const QString &path, qint64 size, std::mt19937_64 &random)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        for (qint64 i = 0; i < n; i += 8) {
            const quint64 v = random();
            std::memcpy(block.data() + i, &v, size_t(std::min<qint64>(8, n - i)));
        }
        if (file.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

bool prepare(Fixture &f)
{
    f.program = ArchiveBackendCatalog::findSevenZip();
    if (f.program.isEmpty() || !f.dir.isValid())
        return false;
    f.rounds = envInt("PELMORA_BENCH_ROUNDS", 3);
    std::mt19937_64 random(20261214);
    f.largeFile = f.dir.filePath(QStringLiteral("large/recording.ts"));
    QDir().mkpath(f.dir.filePath(QStringLiteral("large")));
    if (!writeBytes(f.largeFile, qint64(envInt("PELMORA_BENCH_LARGE_MB", 256)) << 20, random))
        return false;
    f.smallTree = f.dir.filePath(QStringLiteral("small/tree"));
    const int count = envInt("PELMORA_BENCH_SMALL_FILES", 10000);
    std::uniform_int_distribution<int> size(1024, 8192);
    for (int i = 0; i < count; ++i) {
        const QString folder = f.smallTree + QStringLiteral("/d%1").arg(i / 500, 3, 10, QLatin1Char('0'));
        if (i % 500 == 0)
            QDir().mkpath(folder);
        if (!writeBytes(folder + QStringLiteral("/f%1.txt").arg(i), size(random), random))
            return false;
    }
    return true;
}

double runDirect(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(g_fixture->program, arguments);
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

double runService(const std::function<void(ArchiveService &)> &start)
{
    ArchiveService service;
    service.setProgram(g_fixture->program);
    QEventLoop loop;
    QObject::connect(&service, &ArchiveService::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    start(service);
    if (service.isRunning())
        loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

void clearOutputs(const QString &folder)
{
    ArchiveExtractionStaging::removeTree(folder);
    QDir().mkpath(folder);
}

// Times service and 7-Zip alternately; reports the median ratio.
void compare(benchmark::State &state, const char *label, const QString &source, bool extract)
{
    const QString out = g_fixture->dir.filePath(QStringLiteral("out"));
    const QString zip = g_fixture->dir.filePath(QStringLiteral("input.zip"));
    if (extract) {
        QFile::remove(zip);
        runDirect({QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"), zip, source});
    }
    for (auto _ : state) {
        std::vector<double> ratios;
        double serviceTotal = 0;
        for (int round = 0; round < g_fixture->rounds; ++round) {
            double serviceTime = 0;
            double directTime = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool serviceTurn = (turn == 0) == (round % 2 == 0);
                clearOutputs(out);
                if (serviceTurn) {
                    serviceTime = runService([&](ArchiveService &service) {
                        if (extract)
                            service.extractArchive(zip, out);
                        else
                            service.compressToArchive({source}, out + QStringLiteral("/a.zip"), QStringLiteral("zip"));
                    });
                } else if (extract) {
                    directTime = runDirect({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + out,
                                            QStringLiteral("--"), zip});
                } else {
                    directTime = runDirect({QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"),
                                            out + QStringLiteral("/a.zip"), source});
                }
            }
            ratios.push_back(serviceTime / directTime);
            serviceTotal += serviceTime;
        }
        std::sort(ratios.begin(), ratios.end());
        state.SetIterationTime(serviceTotal / g_fixture->rounds);
        state.counters["service_over_7z"] = ratios[ratios.size() / 2];
        std::printf("%s: service / 7z median %.3f (goal <= 1.2), range %.3f-%.3f\n", label,
                    ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
}

void BM_CompressLargeFile(benchmark::State &state)
{
    compare(state, "compress 256 MiB file", g_fixture->largeFile, false);
}
void BM_ExtractLargeFile(benchmark::State &state)
{
    compare(state, "extract 256 MiB file", g_fixture->largeFile, true);
}
void BM_CompressSmallFiles(benchmark::State &state)
{
    compare(state, "compress small files", g_fixture->smallTree, false);
}
void BM_ExtractSmallFiles(benchmark::State &state)
{
    compare(state, "extract small files", g_fixture->smallTree, true);
}

BENCHMARK(BM_CompressLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExtractLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CompressSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExtractSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    Fixture fixture;
    qputenv("PELMORA_DATA_DIR", fixture.dir.filePath(QStringLiteral("data")).toUtf8());
    if (!prepare(fixture)) {
        std::fprintf(stderr, "cannot prepare the benchmark files (is 7-Zip installed?)\n");
        return 1;
    }
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
