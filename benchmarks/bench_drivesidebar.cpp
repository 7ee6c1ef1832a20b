// The drive sidebar building its whole tree (quick access, every drive of this
// machine's mount table with names and readiness, network drives) measured
// against `df -P` over the same mount points in the same run. Goal: one full
// build takes at most twice as long as df.

#include "panels/DriveSidebar.h"
#include "platform/DriveList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QStringList mountPoints()
{
    QStringList out;
    for (const DriveList::Drive &drive : DriveList::drives())
        out << drive.rootPath;
    return out;
}

void BM_DfOverTheDrives(benchmark::State &state)
{
    const QStringList points = mountPoints();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess df;
        df.start(QStringLiteral("df"), QStringList{QStringLiteral("-P")} + points);
        df.waitForFinished(-1);
        benchmark::DoNotOptimize(df.readAllStandardOutput().size());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["mounts"] = double(points.size());
}
BENCHMARK(BM_DfOverTheDrives)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SidebarFullBuild(benchmark::State &state)
{
    auto sidebar = std::make_unique<DriveSidebar>();
    // The first deferred build and its network pass.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sidebar->refreshDrives();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        rows = 0;
        for (QTreeWidgetItemIterator it(sidebar->tree()); *it; ++it)
            ++rows;
        // Let the detection each build starts come back before the next one.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SidebarFullBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
