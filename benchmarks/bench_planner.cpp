// Distribution planning at library scale, side by side with find(1) on the
// same tree in the same run: 100,000 files in 4,000 folders.
//
// Scenarios:
//   library        20 rule sets of 200 patterns, four dictionaries of 500
//                  entries, every fourth set gated by extension; no rule reads
//                  file times, so the scan is compared with `find -type f`.
//   library+dates  the same with every fourth set gated by a date instead; the
//                  scan reads sizes and times, so it is compared with
//                  `find -type f -printf '%s %T@\n'`.
//   200 patterns   one set of 200 keyword patterns, no dictionaries.
//
// Every round runs find and the plan over the same tree, alternating which
// goes first; the destination is emptied between rounds (not timed), so each
// round creates its folders. Printed per scenario, as medians over the rounds
// with their range: scan, the ratio scan / find (below 1 is faster than find),
// decide per file, the stat of the planned files, ordering, folder creation
// and the whole plan. Where no rule reads times the scan itself stats
// nothing and the planned files are stat'ed afterwards; that pair is also
// compared with `find -printf '%s %T@'`, which stats every file.
//
// The planner writes one "[Sort] Dictionary matched" line per dictionary hit;
// here a message handler counts them instead of printing them, so the figures
// hold the cost of making each line but not of a terminal showing it.
//
// PELMORA_BENCH_PLANNER_FILES changes the number of files (default 100000),
// PELMORA_BENCH_ROUNDS the rounds (default 5) and PELMORA_BENCH_DIR the folder.

#include "distribution/SortDistributionEngine.h"
#include "distribution/TransferPlanningContext.h"
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFilesPerFolder = 25;
constexpr int kSets = 20;
constexpr int kPatternsPerSet = 200;
constexpr int kDictionaries = 4;
constexpr int kDictionaryEntries = 500;

std::atomic<qint64> g_logLines{0};

void countLogLines(QtMsgType, const QMessageLogContext &, const QString &)
{
    g_logLines.fetch_add(1, std::memory_order_relaxed);
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

QString keyword(int set, int pattern)
{
    return QStringLiteral("show%1x%2").arg(set).arg(pattern);
}

enum class Gate { Extension, Date };

QList<SortRuleSet> librarySets(Gate gate)
{
    QList<SortRuleSet> sets;
    for (int s = 0; s < kSets; ++s) {
        SortRuleSet set;
        set.id = set.name = QStringLiteral("Set %1").arg(s);
        for (int p = 0; p < kPatternsPerSet; ++p) {
            SortRuleSetCondition pattern;
            pattern.fileNameTabEnabled = true;
            pattern.fileNameCondition.firstCandidate = keyword(s, p);
            if (p % 3 == 1) {
                pattern.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
                pattern.fileNameCondition.dictionaryId = QStringLiteral("dict%1").arg(p % kDictionaries);
            } else if (p % 3 == 2) {
                pattern.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
                pattern.fileNameCondition.subFolderEnabled = true;
                pattern.fileNameCondition.subFolders = {QStringLiteral("ep1"), QStringLiteral("ep2"),
                                                        QStringLiteral("ep10")};
            }
            if (s % 4 == 3) {
                if (gate == Gate::Extension) {
                    pattern.extensionTabEnabled = true;
                    pattern.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QString()}};
                } else {
                    pattern.dateTabEnabled = true;
                    pattern.dateCondition.compareType = DateCompareType::After;
                    pattern.dateCondition.date = QDate(2020, 1, 1);
                }
            }
            set.conditions.append(pattern);
        }
        sets.append(set);
    }
    return sets;
}

QList<SortRuleSet> twoHundredPatterns()
{
    // show<s>x<p> for p < 10 occurs in about half of the library's names
    // (show3x1 also in show3x17 and show3x150).
    SortRuleSet set;
    set.id = set.name = QStringLiteral("Two hundred");
    for (int i = 0; i < 200; ++i) {
        SortRuleSetCondition pattern;
        pattern.fileNameTabEnabled = true;
        pattern.fileNameCondition.firstCandidate = keyword(i % kSets, i / kSets);
        if (i % 3 == 2) {
            pattern.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
            pattern.fileNameCondition.subFolderEnabled = true;
            pattern.fileNameCondition.subFolders = {QStringLiteral("ep1"), QStringLiteral("ep2"), QStringLiteral("ep10")};
        }
        set.conditions.append(pattern);
    }
    return {set};
}

QList<SubfolderDictionarySet> libraryDictionaries()
{
    QList<SubfolderDictionarySet> dictionaries;
    for (int d = 0; d < kDictionaries; ++d) {
        SubfolderDictionarySet dictionary;
        dictionary.id = QStringLiteral("dict%1").arg(d);
        dictionary.name = dictionary.id;
        for (int e = 0; e < kDictionaryEntries; ++e)
            dictionary.entries.append(SubfolderDictionaryEntry::create(
                QStringLiteral("City %1").arg(e), {QStringLiteral("city%1").arg(e), QStringLiteral("town%1").arg(e)}));
        dictionaries.append(dictionary);
    }
    return dictionaries;
}

struct Fixture
{
    QTemporaryDir dir;
    QString source;
    QString destination;
    int files = 0;

    Fixture()
        : dir(qEnvironmentVariableIsEmpty("PELMORA_BENCH_DIR")
                  ? QDir::tempPath() + QStringLiteral("/bench_planner-XXXXXX")
                  : qEnvironmentVariable("PELMORA_BENCH_DIR") + QStringLiteral("/bench_planner-XXXXXX"))
    {
        files = envInt("PELMORA_BENCH_PLANNER_FILES", 100000);
        source = dir.filePath(QStringLiteral("library"));
        destination = dir.filePath(QStringLiteral("sorted"));
        QRandomGenerator random(42);
        const int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        int made = 0;
        for (int folder = 0; folder < folders; ++folder) {
            const QString path = source + QStringLiteral("/%1/%2").arg(folder / 100).arg(folder);
            QDir().mkpath(path);
            const QByteArray folderBytes = NativePath::encode(path) + '/';
            for (int file = 0; file < kFilesPerFolder && made < files; ++file, ++made) {
                // Most names hit a pattern somewhere in the list, many in
                // late sets; most hit a dictionary keyword, some nothing.
                const int set = int(random.bounded(kSets + 2));
                const int pattern = int(random.bounded(kPatternsPerSet));
                const QString city = QStringLiteral("city%1").arg(random.bounded(kDictionaryEntries));
                const QString name = set < kSets
                                         ? QStringLiteral("%1 %2 ep%3.ts").arg(keyword(set, pattern), city).arg(file)
                                         : QStringLiteral("unknown %1 %2.mp4").arg(folder).arg(file);
                const QByteArray bytes = folderBytes + NativePath::encode(name);
                const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    const QByteArray content(int(random.bounded(64)), 'x');
                    if (::write(fd, content.constData(), size_t(content.size())) < 0)
                        std::perror("write");
                    ::close(fd);
                }
                // Times across the last ten years, so date gates split the library.
                const qint64 t = now - qint64(random.bounded(10 * 365)) * 86400;
                const struct timespec times[2] = {{time_t(t), 0}, {time_t(t), 0}};
                utimensat(AT_FDCWD, bytes.constData(), times, 0);
            }
        }
        sync();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

double findMs(const QString &root, bool printTimes)
{
    QStringList arguments{root, QStringLiteral("-type"), QStringLiteral("f")};
    if (printTimes)
        arguments << QStringLiteral("-printf") << QStringLiteral("%s %T@\\n");
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), arguments);
    find.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e6;
}

struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

void runScenario(benchmark::State &state, const char *title, const QList<SortRuleSet> &sets,
                 const QList<SubfolderDictionarySet> &dictionaries, double scanTarget, double decideTargetUs)
{
    Fixture &f = fixture();
    const int rounds = envInt("PELMORA_BENCH_ROUNDS", 5);
    Figures scan, find, ratio, decideUs, stat, order, folders, whole;
    Figures findPrintf, withStatRatio;  // without time rules: scan + stat of the planned files
    qsizetype tasks = 0;
    qsizetype folderCount = 0;
    bool scanReadTimes = false;
    const QtMessageHandler previous = qInstallMessageHandler(countLogLines);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            QDir(f.destination).removeRecursively();
            QDir().mkpath(f.destination);
            const bool findFirst = round % 2 == 0;
            double findTime = 0;

            DistributionPlanInput input;
            input.sources = {f.source};
            input.destinationRoot = f.destination;
            input.ruleSets = sets;
            input.dictionaries = dictionaries;
            TransferPlanningContext context;  // the 150 ms throttle of every caller
            qint64 reports = 0;
            context.progressCallback = [&](const TransferPlanningProgress &) { ++reports; };
            input.context = &context;

            bool timesNeeded = false;
            for (const SortRuleSet &set : sets)
                timesNeeded = timesNeeded || set.hasDateConditions();
            double findPrintfTime = 0;
            if (findFirst) {
                findTime = findMs(f.source, timesNeeded);
                if (!timesNeeded)
                    findPrintfTime = findMs(f.source, true);
            }
            DistributionPlanTimings timings;
            QElapsedTimer timer;
            timer.start();
            const DistributionPlanResult result = SortDistributionEngine::plan(input, &timings);
            const double wholeMs = timer.nsecsElapsed() / 1e6;
            if (!findFirst) {
                findTime = findMs(f.source, timesNeeded);
                if (!timesNeeded)
                    findPrintfTime = findMs(f.source, true);
            }
            if (!result.ok) {
                state.SkipWithError(result.message.toStdString().c_str());
                break;
            }
            tasks = result.tasks.size();
            folderCount = result.targetFolders.size();
            scanReadTimes = timings.scanReadTimes;
            scan.add(timings.scanNs / 1e6);
            find.add(findTime);
            ratio.add(timings.scanNs / 1e6 / findTime);
            decideUs.add(timings.decideNs / 1e3 / double(timings.files));
            stat.add(timings.statNs / 1e6);
            order.add(timings.orderNs / 1e6);
            folders.add(timings.foldersNs / 1e6);
            whole.add(wholeMs);
            if (!timesNeeded) {
                findPrintf.add(findPrintfTime);
                withStatRatio.add((timings.scanNs + timings.statNs) / 1e6 / findPrintfTime);
            }
        }
    }
    qInstallMessageHandler(previous);

    const char *findName = scanReadTimes ? "find -type f -printf '%s %T@'" : "find -type f";
    std::printf("\n== %s: %d files, %lld tasks, %lld folders, %d rounds\n", title, f.files,
                static_cast<long long>(tasks), static_cast<long long>(folderCount), rounds);
    std::printf("  scan         %8.1f ms  (%.1f-%.1f)%s\n", scan.median(), scan.low(), scan.high(),
                scanReadTimes ? "  with a statx per file" : "");
    std::printf("  %-28s %8.1f ms  (%.1f-%.1f)\n", findName, find.median(), find.low(), find.high());
    std::printf("  scan / find  %8.2f     (%.2f-%.2f)  target <= %.1f\n", ratio.median(), ratio.low(), ratio.high(),
                scanTarget);
    if (!scanReadTimes) {
        std::printf("  find -type f -printf '%%s %%T@' %8.1f ms  (%.1f-%.1f)\n", findPrintf.median(), findPrintf.low(),
                    findPrintf.high());
        std::printf("  (scan + stat planned) / find -printf %5.2f (%.2f-%.2f)\n", withStatRatio.median(),
                    withStatRatio.low(), withStatRatio.high());
    }
    std::printf("  decide       %8.2f us/file (%.2f-%.2f)  target <= %.0f\n", decideUs.median(), decideUs.low(),
                decideUs.high(), decideTargetUs);
    std::printf("  stat planned %8.1f ms  (%.1f-%.1f)%s\n", stat.median(), stat.low(), stat.high(),
                scanReadTimes ? "  (done in the scan)" : "");
    std::printf("  order        %8.1f ms  (%.1f-%.1f)\n", order.median(), order.low(), order.high());
    std::printf("  folders      %8.1f ms  (%.1f-%.1f)\n", folders.median(), folders.low(), folders.high());
    std::printf("  whole plan   %8.1f ms  (%.1f-%.1f)  target < 2000\n", whole.median(), whole.low(), whole.high());
    std::fflush(stdout);

    state.counters["scan_ms"] = scan.median();
    state.counters["find_ms"] = find.median();
    state.counters["scan_vs_find"] = ratio.median();
    state.counters["decide_us_per_file"] = decideUs.median();
    state.counters["stat_ms"] = stat.median();
    state.counters["order_ms"] = order.median();
    state.counters["folders_ms"] = folders.median();
    state.counters["plan_ms"] = whole.median();
    state.counters["tasks"] = double(tasks);
}

void BM_Library(benchmark::State &state)
{
    runScenario(state, "library (20 sets x 200 patterns, 4 x 500 dictionary entries, extension gates)",
                librarySets(Gate::Extension), libraryDictionaries(), 1.5, 15);
}
BENCHMARK(BM_Library)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibraryWithDates(benchmark::State &state)
{
    runScenario(state, "library+dates (date gates: the scan reads sizes and times)", librarySets(Gate::Date),
                libraryDictionaries(), 1.2, 15);
}
BENCHMARK(BM_LibraryWithDates)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwoHundredPatterns(benchmark::State &state)
{
    runScenario(state, "200 patterns (one set, no dictionaries)", twoHundredPatterns(), {}, 1.5, 3);
}
BENCHMARK(BM_TwoHundredPatterns)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FindTargetPath(benchmark::State &state)
{
    DistributionKeywordRule rule;
    rule.setName = QStringLiteral("Set");
    rule.keyword = QStringLiteral("show7x123");
    rule.subfolderMode = SubfolderMode::Fixed;
    rule.subFolderEnabled = true;
    rule.subFolders = {QStringLiteral("ep1"), QStringLiteral("ep2"), QStringLiteral("ep10")};
    const QString name = QStringLiteral("show7x123 city42 ep10.ts");
    for (auto _ : state)
        benchmark::DoNotOptimize(SortDistributionEngine::findTargetPath(name, rule, nullptr));
}
BENCHMARK(BM_FindTargetPath);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
