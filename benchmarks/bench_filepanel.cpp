// A file panel listing a folder of 100,000 entries, measured against
// `find DIR -maxdepth 1` on the same folder in the same run: the first full
// listing (directoryLoaded and every row in the model) should take at most
// twice as long as find. Also printed: the longest stall of the GUI thread
// while the panel lists (until sizes and times are in as well), the time
// until they are, the reader and its sort alone, and select-all with its
// status update.

#include "panels/FilePanel.h"
#include "panels/FolderListing.h"
#include "panels/LocalFolderModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
constexpr int EntryCount = 100000;

const QString &folder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->path();
        const QByteArray base = path.toUtf8();
        for (int i = 0; i < EntryCount; ++i) {
            const QByteArray name = base + "/recording " + QByteArray::number(i) + ".ts";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return path;
}

double findSeconds()
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {folder(), QStringLiteral("-maxdepth"), QStringLiteral("1")});
    find.waitForFinished(-1);
    const QByteArray output = find.readAllStandardOutput();
    benchmark::DoNotOptimize(output.size());
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Listing
{
    double seconds = 0;         // directoryLoaded and every row
    double detailsSeconds = 0;  // sizes and times too
    double longestStallMs = 0;
};

// Lists the folder in a fresh panel and waits for the model to hold every row.
Listing listOnce(std::unique_ptr<FilePanel> *keep = nullptr)
{
    auto panel = std::make_unique<FilePanel>();
    panel->resize(900, 600);
    panel->show();
    QApplication::processEvents();
    LocalFolderModel *model = panel->findChild<LocalFolderModel *>();
    bool loaded = false;
    bool detailed = false;
    QObject::connect(model, &LocalFolderModel::directoryLoaded, panel.get(),
                     [&loaded](const QString &path) { loaded = loaded || path == folder(); });
    QObject::connect(model, &LocalFolderModel::detailsLoaded, panel.get(),
                     [&detailed](const QString &path) { detailed = detailed || path == folder(); });

    // A heartbeat on the GUI thread: the longest gap between its ticks is
    // the longest time the thread did not get back to its event loop.
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer heart;
    heart.setInterval(0);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.nsecsElapsed());
        beat.restart();
    });

    QElapsedTimer clock;
    clock.start();
    beat.start();
    heart.start();
    panel->applyRootPath(folder(), true, false);
    while (!loaded || panel->itemCount() < EntryCount)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Listing result;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    // Sizes and times follow the rows; the stall counts until they are in.
    while (!detailed)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    result.detailsSeconds = double(clock.nsecsElapsed()) / 1e9;
    heart.stop();
    result.longestStallMs = double(longest) / 1e6;
    if (keep)
        *keep = std::move(panel);
    return result;
}

void BM_FindMaxDepth1(benchmark::State &state)
{
    folder();
    for (auto _ : state)
        state.SetIterationTime(findSeconds());
    state.counters["entries"] = EntryCount;
}
BENCHMARK(BM_FindMaxDepth1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstFullListing(benchmark::State &state)
{
    folder();
    double worstStall = 0;
    double ratio = 0;
    double details = 0;
    double detailsRatio = 0;
    for (auto _ : state) {
        const double find = findSeconds(); // in the same run, right before
        const Listing listing = listOnce();
        state.SetIterationTime(listing.seconds);
        worstStall = std::max(worstStall, listing.longestStallMs);
        ratio = std::max(ratio, listing.seconds / find);
        details = std::max(details, listing.detailsSeconds * 1000);
        detailsRatio = std::max(detailsRatio, listing.detailsSeconds / find);
    }
    state.counters["entries"] = EntryCount;
    state.counters["longest_gui_stall_ms"] = worstStall;
    state.counters["worst_ratio_to_find"] = ratio;
    state.counters["with_sizes_and_times_ms"] = details;
    state.counters["worst_ratio_with_sizes_and_times"] = detailsRatio;
    std::printf("first full listing: worst ratio to find %.2f (target <= 2), with sizes and times %.2f, "
                "longest GUI stall %.1f ms\n",
                ratio, detailsRatio, worstStall);
}
BENCHMARK(BM_FirstFullListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same listing through a bare LocalFolderModel without any view: how
// much of the panel's time is the folder model's own.
void BM_BareModelListing(benchmark::State &state)
{
    folder();
    double worstStall = 0;
    for (auto _ : state) {
        LocalFolderModel model;
        bool loaded = false;
        QObject::connect(&model, &LocalFolderModel::directoryLoaded,
                         [&loaded](const QString &path) { loaded = loaded || path == folder(); });
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer heart;
        heart.setInterval(0);
        QObject::connect(&heart, &QTimer::timeout, [&] {
            longest = std::max(longest, beat.nsecsElapsed());
            beat.restart();
        });
        QElapsedTimer clock;
        clock.start();
        beat.start();
        heart.start();
        const QModelIndex root = model.setRootPath(folder());
        while (!loaded || model.rowCount(root) < EntryCount)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, double(longest) / 1e6);
    }
    state.counters["longest_gui_stall_ms"] = worstStall;
}
BENCHMARK(BM_BareModelListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The reader alone on the calling thread, and its sort: the part of the
// listing that runs on the thread pool.
void BM_FolderListingRead(benchmark::State &state)
{
    folder();
    for (auto _ : state) {
        FolderListing::Result result = FolderListing::read(folder(), false, nullptr, state.range(0) != 0);
        benchmark::DoNotOptimize(result.entries.size());
    }
}
BENCHMARK(BM_FolderListingRead)->ArgName("withFacts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FolderListingSort(benchmark::State &state)
{
    folder();
    const FolderListing::Result result = FolderListing::read(folder(), false);
    for (auto _ : state) {
        QList<FolderEntry> entries = result.entries;
        FolderListing::sort(entries, FolderListing::ByName, Qt::AscendingOrder);
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(BM_FolderListingSort)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelectAllWithStatus(benchmark::State &state)
{
    std::unique_ptr<FilePanel> panel;
    listOnce(&panel);
    int reported = -1;
    QObject::connect(panel.get(), &FilePanel::statusInfoChanged,
                     [&reported](int, int selected) { reported = selected; });
    int selected = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        panel->selectAllItems();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        selected = reported;
        if (QAbstractItemView *view = panel->currentItemView())
            view->clearSelection();
    }
    // The status update is part of the timed call: selectionChanged reports synchronously.
    state.counters["selected_reported"] = selected;
}
BENCHMARK(BM_SelectAllWithStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
