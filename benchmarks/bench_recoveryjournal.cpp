// Partial-file clean-up after a crash against find(1) on the same tree, in
// the same run. TransferRecoveryJournal::removeOwnedPartials walks every
// destination folder of the interrupted run (dot files included, links not
// followed) and deletes the run's own partial files; find only lists names
// that look like partial files, so the ratio shows what the walk and its
// checks cost over a bare directory scan.
//
// The tree holds PELMORA_BENCH_FILES files (default 1,000,000) in folders of
// 1,000: recordings, hidden files and other runs' partial files. Before each
// clean-up round 100 partial files of the run are put back (not timed). The
// rounds of both sides alternate; the median of the per-round ratios is
// printed at the end. PELMORA_BENCH_ROUNDS sets the number of rounds (default
// 7), PELMORA_BENCH_DIR the folder (default: the system temp folder).

#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativePath.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kRunId = QStringLiteral("0b9d6c1e-5a7f-4c3b-8e21-6f4d2a9c0b17");
const QString kOtherRunId = QStringLiteral("7e3a1f90-2c4d-4b8e-9a6f-1d0c3b5e7a42");
constexpr int kFilesPerFolder = 1000;
constexpr int kOwnPerRound = 100;

struct Fixture
{
    QTemporaryDir dir;
    QString root;
    int files = 0;
    TransferRecoveryState state;
};

Fixture *g_fixture = nullptr;

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

bool touch(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString folderOf(int index)
{
    return g_fixture->root + QStringLiteral("/season%1/disc%2").arg(index / (kFilesPerFolder * 50)).arg(index / kFilesPerFolder);
}

bool prepare(Fixture &f)
{
    if (!f.dir.isValid())
        return false;
    f.root = f.dir.filePath(QStringLiteral("destination"));
    f.files = envInt("PELMORA_BENCH_FILES", 1000000);
    g_fixture = &f;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < f.files; ++i) {
        const QString folder = folderOf(i);
        if (i % kFilesPerFolder == 0 && !QDir().mkpath(folder))
            return false;
        QString name;
        if (i % 97 == 0)
            name = QStringLiteral("rec%1.ts.pelmora-partial.%2").arg(i).arg(kOtherRunId);
        else if (i % 13 == 0)
            name = QStringLiteral(".rec%1.ts").arg(i);
        else
            name = QStringLiteral("番組 %1 第%2話.ts").arg(i).arg(i % 24);
        if (!touch(NativePath::encode(folder + QLatin1Char('/') + name)))
            return false;
    }
    std::fprintf(stderr, "prepared %d files in %.1f s\n", f.files, timer.elapsed() / 1000.0);
    TransferReservationItem item;
    item.sourcePaths = {QStringLiteral("/nonexistent/source.ts")};
    item.destinationDir = f.root;
    f.state.executionId = kRunId;
    f.state.items = {item};
    return true;
}

void putOwnPartialsBack()
{
    const int step = std::max(1, g_fixture->files / kOwnPerRound);
    for (int k = 0; k < kOwnPerRound; ++k) {
        const int index = std::min(g_fixture->files - 1, k * step);
        touch(NativePath::encode(folderOf(index) + QStringLiteral("/own%1.ts.pelmora-partial.").arg(k) + kRunId));
    }
}

void BM_Find(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"), {g_fixture->root, QStringLiteral("-name"), QStringLiteral("*.pelmora-partial.*")});
        if (!find.waitForFinished(-1) || find.exitCode() != 0) {
            state.SkipWithError("find failed");
            break;
        }
    }
}

void BM_RemoveOwnedPartials(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        putOwnPartialsBack();
        state.ResumeTiming();
        const int removed = TransferRecoveryJournal::removeOwnedPartials(g_fixture->state);
        if (removed != kOwnPerRound) {
            state.SkipWithError("unexpected number of removed files");
            break;
        }
    }
}

// Prints the usual table and remembers each run's real time.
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    // The clean-up logs one line per round; keep the table readable.
    qputenv("QT_LOGGING_RULES", "*.info=false");
    Fixture fixture;
    if (!prepare(fixture)) {
        std::fprintf(stderr, "cannot prepare the benchmark tree\n");
        return 1;
    }
    // One untimed pass of each warms the folder caches for both sides alike.
    putOwnPartialsBack();
    TransferRecoveryJournal::removeOwnedPartials(fixture.state);
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"),
                                             QStringLiteral("find \"$0\" -name '*.pelmora-partial.*' >/dev/null"), fixture.root});

    const int rounds = envInt("PELMORA_BENCH_ROUNDS", 7);
    for (int r = 0; r < rounds; ++r) {
        benchmark::RegisterBenchmark(QStringLiteral("find/round:%1").arg(r).toStdString().c_str(), BM_Find)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RegisterBenchmark(QStringLiteral("removeOwnedPartials/round:%1").arg(r).toStdString().c_str(),
                                     BM_RemoveOwnedPartials)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double f = reporter.times.value(QStringLiteral("find/round:%1/iterations:1/real_time").arg(r), 0);
        const double j = reporter.times.value(QStringLiteral("removeOwnedPartials/round:%1/iterations:1/real_time").arg(r), 0);
        if (f > 0 && j > 0)
            ratios.push_back(j / f);
    }
    if (ratios.empty()) {
        std::printf("\nno complete round\n");
        return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf("\n%d files, %zu rounds: median ratio removeOwnedPartials/find %.2f (min %.2f, max %.2f)\n",
                fixture.files, ratios.size(), median, ratios.front(), ratios.back());
    std::fflush(stdout);
    std::fprintf(stderr, "removing the benchmark tree...\n");
    return 0;
}
