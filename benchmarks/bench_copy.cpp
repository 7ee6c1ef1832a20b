// Copy speed of the local engine against cp(1) on the same machine, in the
// same run: one large file (1 GiB by default) and 10,000 small files. The
// engine writes through partial files, claims each destination, checks for
// cancellation between 4 MiB chunks and reports progress; cp does none of
// that, so the ratio shows what those guarantees cost.
//
// PELMORA_BENCH_LARGE_MB and PELMORA_BENCH_SMALL_FILES change the sizes;
// PELMORA_BENCH_DIR chooses the folder (default: the system temp folder).

#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString largeFile;
    QString smallTree;
    qint64 largeBytes = 0;
    int smallFiles = 0;
};

Fixture *g_fixture = nullptr;

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

bool prepare(Fixture &f)
{
    if (!f.dir.isValid())
        return false;
    f.largeBytes = qint64(envInt("PELMORA_BENCH_LARGE_MB", 1024)) * 1024 * 1024;
    f.smallFiles = envInt("PELMORA_BENCH_SMALL_FILES", 10000);

    f.largeFile = f.dir.filePath(QStringLiteral("large.ts"));
    QFile large(f.largeFile);
    if (!large.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 7919) % 253);
    for (qint64 written = 0; written < f.largeBytes; written += block.size())
        if (large.write(block.constData(), std::min<qint64>(block.size(), f.largeBytes - written)) < 0)
            return false;
    large.close();

    f.smallTree = f.dir.filePath(QStringLiteral("small"));
    for (int i = 0; i < f.smallFiles; ++i) {
        const QString folder = f.smallTree + QStringLiteral("/d%1").arg(i / 500);
        if (i % 500 == 0)
            QDir().mkpath(folder);
        QFile small(folder + QStringLiteral("/f%1.txt").arg(i));
        if (!small.open(QIODevice::WriteOnly))
            return false;
        small.write(block.constData(), 1024 + (i % 16) * 512);
    }
    return true;
}

QString freshTarget(const char *name)
{
    const QString target = g_fixture->dir.filePath(QString::fromLatin1(name));
    TransferCommon::deletePath(target);
    return target;
}

void copyWithEngine(benchmark::State &state, const QString &source, qint64 bytes)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = freshTarget("engine-out");
        state.ResumeTiming();
        TransferOperationContext ctx;
        ctx.options.overwrite = true;
        ctx.executionId = QStringLiteral("bench");
        QString error;
        if (!CopyOperation::runFile(ctx, source, target, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    TransferCommon::deletePath(freshTarget("engine-out"));
}

void copyWithCp(benchmark::State &state, const QString &source, qint64 bytes)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = freshTarget("cp-out");
        state.ResumeTiming();
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, target}) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    TransferCommon::deletePath(freshTarget("cp-out"));
}

void BM_LargeFile_Engine(benchmark::State &state)
{
    copyWithEngine(state, g_fixture->largeFile, g_fixture->largeBytes);
}
void BM_LargeFile_Cp(benchmark::State &state)
{
    copyWithCp(state, g_fixture->largeFile, g_fixture->largeBytes);
}
void BM_SmallFiles_Engine(benchmark::State &state)
{
    copyWithEngine(state, g_fixture->smallTree, TransferCommon::byteSizeForPath(g_fixture->smallTree));
}
void BM_SmallFiles_Cp(benchmark::State &state)
{
    copyWithCp(state, g_fixture->smallTree, TransferCommon::byteSizeForPath(g_fixture->smallTree));
}

BENCHMARK(BM_LargeFile_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LargeFile_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallFiles_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallFiles_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the usual table and remembers each run's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                times[QString::fromStdString(run.benchmark_name())] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    QMap<QString, double> times;
};

void printRatio(const RatioReporter &reporter, const char *what, const char *engine, const char *cp)
{
    const double e = reporter.times.value(QString::fromLatin1(engine), 0);
    const double c = reporter.times.value(QString::fromLatin1(cp), 0);
    if (e > 0 && c > 0)
        std::printf("%s: engine %.1f ms, cp %.1f ms, ratio engine/cp %.2f\n", what, e, c, e / c);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    Fixture fixture;
    if (!prepare(fixture)) {
        std::fprintf(stderr, "cannot prepare the benchmark files\n");
        return 1;
    }
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    printRatio(reporter, "one large file", "BM_LargeFile_Engine/iterations:3/real_time", "BM_LargeFile_Cp/iterations:3/real_time");
    printRatio(reporter, "small files", "BM_SmallFiles_Engine/iterations:3/real_time", "BM_SmallFiles_Cp/iterations:3/real_time");
    return 0;
}
