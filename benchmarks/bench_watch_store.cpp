// The watch candidate store at the size of a busy recorder folder: 50,000
// candidates and 50,000 baseline entries, all naming real files. Each of
// these must stay well under 100 ms:
//
// - an unchanged rescan of all 100,000 files through applyScannedFiles, and
//   the search for entries whose files are gone that follows it
//   (WatchVanishedEntries::goneAfterScan);
// - the same search over every entry at start (dropGone: each file looked
//   up once, on the loading thread), and the saving thread's digest of the
//   state, which decides whether a save writes anything;
// - the compact text of the store (toCompactJson, the streaming writer the
//   state file uses; the same bytes as toJson written compact by Qt);
// - reading that text back into a fresh store (loadFromJsonBytes, the
//   streaming reader the state file uses; paths are taken as written),
//   compared in the same run with
//   `jq -c . FILE > /dev/null` on the same file;
// - for comparison, the same round trip through a QJsonObject tree
//   (toJson + QJsonDocument compact, QJsonDocument::fromJson + loadFromJson)
//   and a breakdown of its steps.
//
// - the state file itself: WatchStateStore::save (streamed into the atomic
//   save's temporary file, committed) and WatchStateStore::load, each under
//   100 ms; and what a save costs the GUI thread when the watch service
//   hands it to its saving thread (the copy, and the first change after it
//   that makes the store's data its own again), under 16 ms.
//
// Before those, in rounds (PELMORA_BENCH_ROUNDS, default 9) with the median
// printed: the state file's save and load on their own (goal: under 100 ms
// each), the text alone both ways, and the GUI thread's worst stall while the
// watch's saving thread writes the file and its loading thread reads it (a
// 1 ms timer on the GUI thread; its worst gap on an idle loop of the same
// length is printed beside it, since a loaded machine stalls every thread).
// Goal: no stall over 16 ms. PELMORA_BENCH_ROUNDS_ONLY=1 skips the rest.
//
// PELMORA_BENCH_DIR sets the scratch folder (default: system temp).

#include "BenchStats.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchStateLoader.h"
#include "watch/WatchStateSaver.h"
#include "watch/WatchStateStore.h"
#include "watch/WatchVanishedEntries.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kCandidates = 50000;
constexpr int kBaseline = 50000;
constexpr int kPerFolder = 500;

struct Fixture
{
    std::unique_ptr<QTemporaryDir> dir;
    QList<WatchScanFile> scan;
    WatchCandidateStore store;
    QByteArray compact;
    QString stateFile;
    QString root;
};

QString scratchBase()
{
    const QByteArray env = qgetenv("PELMORA_BENCH_DIR");
    return env.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(env);
}

bool touch(const QString &path, qint64 size)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

Fixture *g_fixture = nullptr;

Fixture &fixture()
{
    if (g_fixture)
        return *g_fixture;
    g_fixture = [] {
        auto *fx = new Fixture;
        fx->dir = std::make_unique<QTemporaryDir>(scratchBase() + QStringLiteral("/bench-watch-store-XXXXXX"));
        const QString root = watchCanonicalPath(fx->dir->path());
        fx->root = root;
        const WatchCandidateState states[] = {WatchCandidateState::WaitingStable, WatchCandidateState::Ready,
                                              WatchCandidateState::Failed, WatchCandidateState::Ignored,
                                              WatchCandidateState::PreviewCompleted};
        for (int i = 0; i < kCandidates + kBaseline; ++i) {
            const QString folder = root + QStringLiteral("/ch%1").arg(i / kPerFolder, 3, 10, QLatin1Char('0'));
            if (i % kPerFolder == 0)
                QDir().mkpath(folder);
            const QString path = folder + QStringLiteral("/番組タイトル 第%1回 2026-12-14 21-00.ts").arg(i);
            const qint64 size = 1000 + i;
            if (!touch(path, size))
                std::abort();
            const NativeStat st = NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime);
            fx->scan.append({path, st.size, st.modifiedMs});
            if (i < kCandidates) {
                WatchCandidate c;
                c.path = path;
                c.profileId = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab");
                c.state = states[i % 5];
                c.size = st.size;
                c.mtimeMs = st.modifiedMs;
                c.stableHits = i % 4;
                c.lastChangeMs = st.modifiedMs;
                c.lastSampleMs = st.modifiedMs + 30000;
                c.lastSource = WatchEventSource::Scan;
                fx->store.upsert(c);
            } else {
                fx->store.markBaseline(path, QString(), st.size, st.modifiedMs);
            }
        }
        fx->compact = QJsonDocument(fx->store.toJson()).toJson(QJsonDocument::Compact);
        fx->stateFile = root + QStringLiteral("/watch_state.json");
        QFile out(fx->stateFile);
        if (!out.open(QIODevice::WriteOnly) || out.write(fx->compact) != fx->compact.size())
            std::abort();
        return fx;
    }();
    return *g_fixture;
}

void BM_UnchangedRescan(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const int queued = f.store.applyScannedFiles(QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab"), f.scan,
                                                     WatchScanKind::Normal, false, false,
                                                     WatchExecutionMode::Preview);
        if (queued != 0)
            state.SkipWithError("an unchanged rescan queued files");
        benchmark::DoNotOptimize(queued);
    }
    state.counters["files"] = double(f.scan.size());
}

// What a rescan adds on the GUI thread to find entries whose files are gone:
// every entry is listed, so none is looked up on the file system.
void BM_VanishedAfterUnchangedRescan(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QStringList gone = WatchVanishedEntries({f.root}).goneAfterScan(f.store, f.root, f.scan, {});
        if (!gone.isEmpty())
            state.SkipWithError("an unchanged rescan found files gone");
        benchmark::DoNotOptimize(gone.size());
    }
}

// The state read at start: every entry's file looked up once.
void BM_VanishedAtLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        WatchCandidateStore store = f.store;
        const int dropped = WatchVanishedEntries({f.root}).dropGone(&store, QDateTime::currentMSecsSinceEpoch());
        if (dropped != 0)
            state.SkipWithError("files that are there were dropped");
        state.PauseTiming();
        store = WatchCandidateStore();
        state.ResumeTiming();
    }
}

// The saving thread's check before a save: is the state what it wrote last?
void BM_ContentDigest(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(WatchStateStore::contentDigest(f.store).size());
}

void BM_ToJsonCompact(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = f.store.toCompactJson();
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    if (f.store.toCompactJson() != f.compact)
        state.SkipWithError("the streamed text differs from the tree's");
    state.counters["bytes"] = double(bytes);
}

void BM_ParseAndLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    // The watch service loads into an empty store once; freeing the store of
    // the previous round is not part of the load and is left out.
    int candidates = 0;
    int baseline = 0;
    for (auto _ : state) {
        auto loaded = std::make_unique<WatchCandidateStore>();
        if (!loaded->loadFromJsonBytes(f.compact))
            state.SkipWithError("the text was refused");
        benchmark::DoNotOptimize(loaded->count());
        candidates = loaded->count();
        baseline = loaded->baselineCount();
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    if (candidates != f.store.count() || baseline != kBaseline)
        state.SkipWithError("the loaded store differs");
    state.counters["candidates"] = double(candidates);
    state.counters["baseline"] = double(baseline);
}

void BM_StateFileSave(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString path = f.dir->path() + QStringLiteral("/saved_state.json");
    WatchStateStore::setFilePathOverrideForTests(path);
    for (auto _ : state) {
        QString error;
        if (!WatchStateStore::save(f.store, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void BM_StateFileLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString path = f.dir->path() + QStringLiteral("/saved_state.json");
    WatchStateStore::setFilePathOverrideForTests(path);
    if (!WatchStateStore::save(f.store)) {
        state.SkipWithError("cannot write the state file");
        return;
    }
    int candidates = 0;
    for (auto _ : state) {
        auto loaded = std::make_unique<WatchCandidateStore>();
        bool firstRun = true;
        if (!WatchStateStore::load(loaded.get(), &firstRun) || firstRun)
            state.SkipWithError("the state file was refused");
        candidates = loaded->count();
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    if (candidates != f.store.count())
        state.SkipWithError("the loaded store differs");
    WatchStateStore::setFilePathOverrideForTests(QString());
}

// The GUI thread's share of a save through the saving thread: handing over
// a copy, then the first change to the store (which copies the shared data
// once). The write itself runs meanwhile on the saver's thread.
void BM_GuiThreadShareOfSave(benchmark::State &state)
{
    Fixture &f = fixture();
    WatchStateStore::setFilePathOverrideForTests(f.dir->path() + QStringLiteral("/saved_state.json"));
    WatchCandidateStore store = f.store;
    WatchStateSaver saver;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        saver.save(store);
        WatchCandidate c;
        c.path = f.scan.first().path;
        c.profileId = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab");
        store.upsert(c);
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        saver.waitForIdle();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void BM_TreeToJsonCompact(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QByteArray text = QJsonDocument(f.store.toJson()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(text.constData());
    }
}

void BM_TreeParseAndLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        auto loaded = std::make_unique<WatchCandidateStore>();
        const QJsonDocument doc = QJsonDocument::fromJson(f.compact);
        loaded->loadFromJson(doc.object());
        benchmark::DoNotOptimize(loaded->count());
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
}

void BM_JqCompact(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray command = "jq -c . '" + NativePath::encode(f.stateFile) + "' > /dev/null";
    if (std::system("command -v jq > /dev/null 2>&1") != 0) {
        state.SkipWithError("jq is not installed");
        return;
    }
    for (auto _ : state) {
        if (std::system(command.constData()) != 0)
            state.SkipWithError("jq failed");
    }
}

// Where the time of the two round trips goes.
void BM_BreakdownBuildObject(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QJsonObject o = f.store.toJson();
        benchmark::DoNotOptimize(o);
    }
}
void BM_BreakdownCompactText(benchmark::State &state)
{
    Fixture &f = fixture();
    const QJsonDocument doc(f.store.toJson());
    for (auto _ : state) {
        QByteArray b = doc.toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(b);
    }
}
void BM_BreakdownParse(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QJsonDocument d = QJsonDocument::fromJson(f.compact);
        benchmark::DoNotOptimize(d);
    }
}
void BM_BreakdownLoadFromParsed(benchmark::State &state)
{
    Fixture &f = fixture();
    const QJsonObject o = QJsonDocument::fromJson(f.compact).object();
    WatchCandidateStore loaded;
    for (auto _ : state) {
        loaded.loadFromJson(o);
    }
}
BENCHMARK(BM_BreakdownBuildObject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BreakdownCompactText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BreakdownParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BreakdownLoadFromParsed)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timed
{
    std::vector<double> wall;
    std::vector<double> cpu; // of the calling thread
    void print(const char *what) const
    {
        std::printf("%-44s median %8.1f ms  (min %7.1f, max %7.1f; thread CPU median %7.1f ms)\n", what,
                    PelmoraBench::median(wall), *std::min_element(wall.begin(), wall.end()),
                    *std::max_element(wall.begin(), wall.end()), PelmoraBench::median(cpu));
    }
};

void timeOnce(Timed &t, const std::function<void()> &work)
{
    QElapsedTimer timer;
    const double cpu0 = threadCpuMs();
    timer.start();
    work();
    t.wall.push_back(timer.nsecsElapsed() / 1e6);
    t.cpu.push_back(threadCpuMs() - cpu0);
}

// The GUI thread's loop with a 1 ms timer: the worst gap between two ticks
// while `until` is false, after `begin` ran inside the loop.
double worstGuiGapMs(const std::function<void()> &begin, const std::function<bool()> &until)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            worst = std::max(worst, now - last);
        last = now;
        if (until())
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(5, [&] {
        if (begin)
            begin();
    });
    ticker.start();
    QCoreApplication::exec();
    ticker.stop();
    return worst / 1e6;
}

void reportStateFileRounds()
{
    Fixture &f = fixture();
    const int rounds = PelmoraBench::rounds(9);
    const QString path = f.dir->path() + QStringLiteral("/rounds_state.json");
    WatchStateStore::setFilePathOverrideForTests(path);
    const QString profile = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab");
    std::printf("watch state: %d candidates, %d baseline entries, %d rounds\n", f.store.count(),
                f.store.baselineCount(), rounds);

    Timed save, load, text, parse, readOnly, guiSaveShare, guiLoadShare;
    std::vector<double> saveStall, loadStall, idleStall;
    qint64 bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        timeOnce(save, [&] {
            if (!WatchStateStore::save(f.store))
                std::abort();
        });
        bytes = QFileInfo(path).size();
        timeOnce(load, [&] {
            WatchCandidateStore back;
            bool firstRun = true;
            if (!WatchStateStore::load(&back, &firstRun) || firstRun || back.count() != f.store.count())
                std::abort();
        });
        timeOnce(readOnly, [&] {
            const JsonFileIO::LoadResult r = JsonFileIO::loadWith(
                path, [](const QByteArray &, QString *) { return JsonFileIO::LoadStatus::Ok; }, 512LL << 20);
            if (!r.ok())
                std::abort();
        });
        QByteArray compact;
        timeOnce(text, [&] { compact = WatchStateStore::serialize(f.store); });
        timeOnce(parse, [&] {
            WatchCandidateStore back;
            if (!back.loadFromJsonBytes(compact))
                std::abort();
        });

        // As the watch service does it: the save handed to the saving
        // thread, then a change to the store while it writes.
        {
            WatchCandidateStore store = f.store;
            WatchStateSaver saver;
            saveStall.push_back(worstGuiGapMs(
                [&] {
                    timeOnce(guiSaveShare, [&] {
                        saver.save(store);
                        WatchCandidate c;
                        c.path = f.scan.first().path;
                        c.profileId = profile;
                        store.upsert(c);
                    });
                },
                [&] { return saver.waitForIdle(0) && saver.completedSaves() > 0; }));
        }
        // The read at start: the loading thread, then the result taken over.
        {
            WatchCandidateStore live;
            WatchStateLoader loader;
            bool arrived = false;
            loadStall.push_back(worstGuiGapMs(
                [&] {
                    loader.start(nullptr, live, [&] {
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [&] {
                                timeOnce(guiLoadShare, [&] {
                                    std::optional<WatchStateLoader::Result> result = loader.take();
                                    if (!result || !result->ok)
                                        std::abort();
                                    live = std::move(result->store);
                                });
                                arrived = true;
                            },
                            Qt::QueuedConnection);
                    });
                },
                [&] { return arrived; }));
            if (live.count() != f.store.count())
                std::abort();
        }
        QElapsedTimer span;
        span.start();
        idleStall.push_back(worstGuiGapMs({}, [&] { return span.elapsed() >= 200; }));
    }
    std::printf("state file %lld bytes\n", static_cast<long long>(bytes));
    save.print("WatchStateStore::save (atomic, fsync)");
    load.print("WatchStateStore::load (guarded)");
    readOnly.print("  the file read alone (guarded, no parse)");
    text.print("  the text alone (serialize)");
    parse.print("  the text read alone (loadFromJsonBytes)");
    guiSaveShare.print("GUI thread: hand a save over + first change");
    guiLoadShare.print("GUI thread: take the loaded state over");
    std::printf("GUI thread worst stall during a save: median %.1f ms, max %.1f ms\n",
                PelmoraBench::median(saveStall), *std::max_element(saveStall.begin(), saveStall.end()));
    std::printf("GUI thread worst stall during a load: median %.1f ms, max %.1f ms\n",
                PelmoraBench::median(loadStall), *std::max_element(loadStall.begin(), loadStall.end()));
    std::printf("GUI thread worst stall, idle loop:     median %.1f ms, max %.1f ms\n",
                PelmoraBench::median(idleStall), *std::max_element(idleStall.begin(), idleStall.end()));
    std::fflush(stdout);
    WatchStateStore::setFilePathOverrideForTests(QString());
    QFile::remove(path);
}

} // namespace

BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VanishedAfterUnchangedRescan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VanishedAtLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ContentDigest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToJsonCompact)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ParseAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StateFileSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StateFileLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GuiThreadShareOfSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_JqCompact)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TreeToJsonCompact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeParseAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    reportStateFileRounds();
    if (qEnvironmentVariableIntValue("PELMORA_BENCH_ROUNDS_ONLY") == 1) {
        delete g_fixture;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_fixture; // removes the 100,000 scratch files
    return 0;
}
