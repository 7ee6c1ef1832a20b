// Speed of the search engines against the standard tools, in the same run,
// over the same trees:
//   - name search over 200,000 files against
//     find ROOT -iname '*TEXT*' -printf '%s %T@ %p\0';
//   - extension, date, and combined (name, extension and date) searches
//     against the same find with -iname '*.mp4', -newermt DATE or all three
//     (target for all four: median ratio at most 1.0);
//   - duplicate-file scan of 20,000 files (a quarter of them copies, many
//     more of equal size but other content) against jdupes -r, warm (files in
//     the page cache) and cold (pages evicted with posix_fadvise before every
//     run); the groups of both must be the same;
//   - the duplicate-folder grouping of 5,000 and 20,000 folder names, timed
//     per phase (listing and exact grouping, fuzzy grouping).
// The search engine lists folders on up to four threads unless the disk
// reports itself as spinning (see StorageMedium); its hits still come in the
// order of a walk on one thread. A round times the engine and the tool once
// each, alternating which goes first; printed per case: time ratio engine / tool as median (below 1: the
// engine is faster) and the median times.
//
// jdupes comes from Debian ("apt-get install jdupes"); without it the
// duplicate cases are skipped. PELMORA_BENCH_ROUNDS sets the rounds (default
// 5); PELMORA_BENCH_DIR chooses the folder (default: the system temp folder,
// which should be on a disk for the cold case).

#include "BenchDuplicateScan.h"
#include "BenchFiles.h"
#include "BenchStats.h"
#include "platform/NativePath.h"
#include "search/DuplicateFileScanner.h"
#include "search/FolderDuplicateNameRules.h"
#include "search/FolderDuplicateSearchService.h"
#include "search/SearchWorker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_nameTree;
QString g_dupTree;
QStringList g_dupFiles;
int g_rounds = 5;

using PelmoraBench::median;

// Runs a command with its output into a file (or /dev/null); milliseconds.
double runTool(const std::vector<std::string> &args, const char *outputPath = "/dev/null")
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return timer.nsecsElapsed() / 1e6;
}

void evict(const QStringList &files)
{
    for (const QString &f : files) {
        const int fd = ::open(NativePath::encode(f).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

void prepareNameTree()
{
    g_nameTree = g_dir->path() + QStringLiteral("/names");
    std::mt19937 rng(20261214);
    const char *exts[] = {".ts", ".mp4", ".txt", ".jpg", ".MP4"};
    int entries = 0;
    for (int top = 0; top < 20; ++top) {
        for (int mid = 0; mid < 50; ++mid) {
            const QString folder = g_nameTree + QStringLiteral("/t%1/m%2").arg(top).arg(mid);
            QDir().mkpath(folder);
            entries += 1;
            for (int i = 0; i < 200; ++i) {
                const bool hit = rng() % 100 == 0;
                const QString name = QStringLiteral("rec_%1_%2%3%4")
                                         .arg(mid)
                                         .arg(i)
                                         .arg(hit ? QStringLiteral("_News") : QString())
                                         .arg(QLatin1String(exts[rng() % 5]));
                const QString path = folder + QLatin1Char('/') + name;
                PelmoraBench::writeRawFile(path, {});
                struct timespec times[2];
                times[0].tv_sec = times[1].tv_sec = 1500000000 + qint64(rng() % 300000000);
                times[0].tv_nsec = times[1].tv_nsec = 0;
                ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0);
                ++entries;
            }
        }
        entries += 1;
    }
    std::fprintf(stderr, "name tree: %d entries\n", entries);
}

void prepareDupTree()
{
    g_dupTree = g_dir->path() + QStringLiteral("/dups");
    std::mt19937 rng(4711);
    QList<QByteArray> originals;
    for (int i = 0; i < 20000; ++i) {
        const QString folder = g_dupTree + QStringLiteral("/d%1").arg(i / 500);
        if (i % 500 == 0)
            QDir().mkpath(folder);
        QByteArray bytes;
        const unsigned pick = rng() % 100;
        if (pick < 25 && !originals.isEmpty()) {
            bytes = originals.at(int(rng() % originals.size())); // a copy
        } else {
            // Sizes from a few fixed values, so many files share a size.
            const int size = 1024 * (1 + int(rng() % 48));
            bytes.resize(size);
            for (int k = 0; k < size; k += 4) {
                const quint32 r = rng();
                std::memcpy(bytes.data() + k, &r, 4);
            }
            originals << bytes;
        }
        const QString path = folder + QStringLiteral("/f%1.bin").arg(i);
        PelmoraBench::writeRawFile(path, bytes);
        g_dupFiles << path;
    }
}

double timePelmoraSearch(const SearchCriteria &criteria, int *hits)
{
    SearchWorker worker;
    int count = 0;
    QObject::connect(&worker, &SearchWorker::finished, [&](int n, bool) { count = n; });
    QElapsedTimer timer;
    timer.start();
    worker.search(criteria);
    const double ms = timer.nsecsElapsed() / 1e6;
    *hits = count;
    return ms;
}

void compareSearch(benchmark::State &state, const SearchCriteria &criteria, const std::vector<std::string> &findArgs)
{
    std::vector<double> engine, tool, ratio;
    int hits = 0;
    for (auto _ : state) {
        for (int round = 0; round < g_rounds; ++round) {
            double e = 0, t = 0;
            if (round % 2 == 0) {
                e = timePelmoraSearch(criteria, &hits);
                t = runTool(findArgs);
            } else {
                t = runTool(findArgs);
                e = timePelmoraSearch(criteria, &hits);
            }
            engine.push_back(e);
            tool.push_back(t);
            ratio.push_back(e / t);
            state.SetIterationTime((e + t) / 1000);
        }
    }
    state.counters["hits"] = hits;
    state.counters["engine_ms"] = median(engine);
    state.counters["tool_ms"] = median(tool);
    state.counters["ratio_median"] = median(ratio);
}

void BM_NameSearch_vs_find(benchmark::State &state)
{
    SearchCriteria criteria;
    criteria.text = QStringLiteral("news");
    criteria.roots = {g_nameTree};
    const std::string root = g_nameTree.toStdString();
    compareSearch(state, criteria, {"find", root, "-iname", "*news*", "-printf", "%s %T@ %p\\0"});
}

void BM_ExtensionDateSearch_vs_find(benchmark::State &state)
{
    SearchCriteria criteria;
    criteria.extensions = {QStringLiteral(".mp4")};
    criteria.useDateFilter = true;
    criteria.dateFrom = QDate(2024, 1, 1);
    criteria.roots = {g_nameTree};
    const std::string root = g_nameTree.toStdString();
    compareSearch(state, criteria,
                  {"find", root, "-iname", "*.mp4", "-newermt", "2024-01-01 00:00:00", "-printf", "%s %T@ %p\\0"});
}

void BM_ExtensionSearch_vs_find(benchmark::State &state)
{
    SearchCriteria criteria;
    criteria.extensions = {QStringLiteral(".mp4")};
    criteria.roots = {g_nameTree};
    const std::string root = g_nameTree.toStdString();
    compareSearch(state, criteria, {"find", root, "-iname", "*.mp4", "-printf", "%s %T@ %p\\0"});
}

void BM_DateSearch_vs_find(benchmark::State &state)
{
    SearchCriteria criteria;
    criteria.useDateFilter = true;
    criteria.dateFrom = QDate(2024, 1, 1);
    criteria.roots = {g_nameTree};
    const std::string root = g_nameTree.toStdString();
    compareSearch(state, criteria,
                  {"find", root, "-type", "f", "-newermt", "2024-01-01 00:00:00", "-printf", "%s %T@ %p\\0"});
}

void BM_CombinedSearch_vs_find(benchmark::State &state)
{
    SearchCriteria criteria;
    criteria.text = QStringLiteral("rec_1");
    criteria.extensions = {QStringLiteral(".mp4")};
    criteria.useDateFilter = true;
    criteria.dateFrom = QDate(2020, 1, 1);
    criteria.roots = {g_nameTree};
    const std::string root = g_nameTree.toStdString();
    compareSearch(state, criteria,
                  {"find", root, "-iname", "*rec_1*", "-iname", "*.mp4", "-newermt", "2020-01-01 00:00:00", "-printf",
                   "%s %T@ %p\\0"});
}

QList<QStringList> jdupesGroups(const QString &outputFile)
{
    QFile f(outputFile);
    f.open(QIODevice::ReadOnly);
    QList<QStringList> groups;
    QStringList current;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty()) {
            if (current.size() >= 2) {
                current.sort();
                groups << current;
            }
            current.clear();
        } else {
            current << NativePath::decode(line);
        }
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

void compareDuplicates(benchmark::State &state, bool cold)
{
    if (::access("/usr/bin/jdupes", X_OK) != 0) {
        state.SkipWithError("jdupes is not installed (apt-get install jdupes)");
        return;
    }
    const QString out = g_dir->path() + QStringLiteral("/jdupes.txt");
    const std::string outPath = out.toStdString();
    const std::vector<std::string> args = {"jdupes", "-r", "-q", g_dupTree.toStdString()};
    std::vector<double> engine, tool, ratio;
    bool same = true;
    int groups = 0;
    for (auto _ : state) {
        for (int round = 0; round < g_rounds; ++round) {
            double e = 0, t = 0;
            QList<QStringList> ours;
            auto runEngine = [&] {
                if (cold)
                    evict(g_dupFiles);
                ours = PelmoraBench::scanDuplicateGroups(g_dupTree, &e);
            };
            auto runTool_ = [&] {
                if (cold)
                    evict(g_dupFiles);
                t = runTool(args, outPath.c_str());
            };
            if (round % 2 == 0) {
                runEngine();
                runTool_();
            } else {
                runTool_();
                runEngine();
            }
            const QList<QStringList> theirs = jdupesGroups(out);
            same = same && ours == theirs;
            groups = int(ours.size());
            engine.push_back(e);
            tool.push_back(t);
            ratio.push_back(e / t);
            state.SetIterationTime((e + t) / 1000);
        }
    }
    state.counters["groups"] = groups;
    state.counters["same_groups"] = same ? 1 : 0;
    state.counters["engine_ms"] = median(engine);
    state.counters["tool_ms"] = median(tool);
    state.counters["ratio_median"] = median(ratio);
}

void BM_DuplicateScan_vs_jdupes_Warm(benchmark::State &state)
{
    compareDuplicates(state, false);
}

void BM_DuplicateScan_vs_jdupes_Cold(benchmark::State &state)
{
    compareDuplicates(state, true);
}

// Folder names as a recorder leaves them: programme titles with episode
// numbers, broadcaster and copy endings, full-width and kana variants.
QStringList folderNames(int count)
{
    std::mt19937 rng(count);
    const QStringList words = {QStringLiteral("ニュース"), QStringLiteral("ドラマ"), QStringLiteral("アニメ"),
                               QStringLiteral("Documentary"), QStringLiteral("映画"), QStringLiteral("Ｓｐｏｒｔｓ"),
                               QStringLiteral("ばらえてぃ"), QStringLiteral("Music Station"), QStringLiteral("旅"),
                               QStringLiteral("料理")};
    QSet<QString> seen;
    QStringList names;
    while (names.size() < count) {
        QString name = words.at(int(rng() % words.size())) + QStringLiteral(" %1").arg(rng() % (count * 4));
        const unsigned variant = rng() % 10;
        if (variant == 0)
            name += QStringLiteral(" - コピー");
        else if (variant == 1)
            name.replace(QLatin1Char(' '), QLatin1Char('_')); // an exact twin of the plain name
        else if (variant == 2)
            name = name.toUpper();
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

void BM_FolderNameGrouping(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString root = g_dir->path() + QStringLiteral("/folders%1").arg(count);
    const QStringList names = folderNames(count);
    QDir().mkpath(root);
    for (const QString &n : names)
        QDir(root).mkpath(n);
    SearchCriteria exactOnly;
    exactOnly.roots = {root};
    exactOnly.showFuzzyCandidates = false;
    SearchCriteria withFuzzy = exactOnly;
    withFuzzy.showFuzzyCandidates = true;
    std::vector<double> exactMs, fuzzyMs, keyMs;
    int groups = 0;
    for (auto _ : state) {
        FolderDuplicateSearchService service;
        QObject::connect(&service, &FolderDuplicateSearchService::finished,
                         [&](const FolderDuplicateSearchStats &s, bool) { groups = s.exactGroupCount + s.fuzzyGroupCount; });
        QElapsedTimer timer;
        timer.start();
        int sink = 0;
        for (const QString &n : names)
            sink += int(normalizeFolderNameForDuplicate(n, false).size());
        benchmark::DoNotOptimize(sink);
        keyMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        service.search(exactOnly);
        exactMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        service.search(withFuzzy);
        fuzzyMs.push_back(timer.nsecsElapsed() / 1e6 - exactMs.back());
        state.SetIterationTime((keyMs.back() + exactMs.back() + fuzzyMs.back()) / 1000);
    }
    state.counters["groups"] = groups;
    state.counters["keys_ms"] = median(keyMs);
    state.counters["listing_exact_ms"] = median(exactMs);
    state.counters["fuzzy_ms"] = median(fuzzyMs);
}

} // namespace

BENCHMARK(BM_NameSearch_vs_find)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExtensionSearch_vs_find)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DateSearch_vs_find)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExtensionDateSearch_vs_find)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CombinedSearch_vs_find)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DuplicateScan_vs_jdupes_Warm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DuplicateScan_vs_jdupes_Cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FolderNameGrouping)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    if (const int rounds = qEnvironmentVariableIntValue("PELMORA_BENCH_ROUNDS"); rounds > 0)
        g_rounds = rounds;
    QTemporaryDir dir;
    g_dir = &dir;
    prepareNameTree();
    prepareDupTree();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
