// Distribution planning at library scale: 50,000 files in 2,000 folders,
// 20 rule sets of 200 patterns each and dictionaries of 500 entries.
// Prints the scan, decide and order times of one plan and compares the scan
// with `find` walking the same tree.

#include "distribution/SortDistributionEngine.h"
#include "distribution/TransferPlanningContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 25;  // 50,000 files
constexpr int kSets = 20;
constexpr int kPatternsPerSet = 200;
constexpr int kDictionaries = 4;
constexpr int kDictionaryEntries = 500;

QString keyword(int set, int pattern)
{
    return QStringLiteral("show%1x%2").arg(set).arg(pattern);
}

struct Fixture
{
    QTemporaryDir dir;
    QString source;
    QString destination;
    QList<SortRuleSet> sets;
    QList<SubfolderDictionarySet> dictionaries;

    Fixture()
    {
        source = dir.filePath(QStringLiteral("library"));
        destination = dir.filePath(QStringLiteral("sorted"));
        QDir().mkpath(destination);
        QRandomGenerator random(42);
        for (int folder = 0; folder < kFolders; ++folder) {
            const QString path = source + QStringLiteral("/%1/%2").arg(folder / 100).arg(folder);
            QDir().mkpath(path);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                // Most names hit a pattern somewhere in the list, many in
                // late sets; some hit a dictionary keyword, some nothing.
                const int set = int(random.bounded(kSets + 2));
                const int pattern = int(random.bounded(kPatternsPerSet));
                const QString city = QStringLiteral("city%1").arg(random.bounded(kDictionaryEntries));
                const QString name = set < kSets
                                         ? QStringLiteral("%1 %2 ep%3.ts").arg(keyword(set, pattern), city).arg(file)
                                         : QStringLiteral("unknown %1 %2.mp4").arg(folder).arg(file);
                QFile(path + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
            }
        }

        for (int d = 0; d < kDictionaries; ++d) {
            SubfolderDictionarySet dictionary;
            dictionary.id = QStringLiteral("dict%1").arg(d);
            dictionary.name = dictionary.id;
            for (int e = 0; e < kDictionaryEntries; ++e)
                dictionary.entries.append(SubfolderDictionaryEntry::create(
                    QStringLiteral("City %1").arg(e), {QStringLiteral("city%1").arg(e), QStringLiteral("town%1").arg(e)}));
            dictionaries.append(dictionary);
        }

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
                    // Every fourth set is gated by extension.
                    pattern.extensionTabEnabled = true;
                    pattern.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QString()}};
                }
                set.conditions.append(pattern);
            }
            sets.append(set);
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

qint64 findMilliseconds(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    find.waitForFinished(-1);
    return timer.elapsed();
}

void BM_PlanLibrary(benchmark::State &state)
{
    Fixture &f = fixture();
    const qint64 findMs = findMilliseconds(f.source);
    double scanMs = 0, decideMs = 0, orderMs = 0;
    qsizetype tasks = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        qint64 firstReport = -1;
        qint64 lastReport = -1;
        TransferPlanningContext context;
        context.minIntervalMs = 0;
        context.progressCallback = [&](const TransferPlanningProgress &) {
            const qint64 now = timer.nsecsElapsed();
            if (firstReport < 0)
                firstReport = now;
            lastReport = now;
        };
        DistributionPlanInput input;
        input.sources = {f.source};
        input.destinationRoot = f.destination;
        input.ruleSets = f.sets;
        input.dictionaries = f.dictionaries;
        input.context = &context;
        timer.start();
        const DistributionPlanResult result = SortDistributionEngine::plan(input);
        const qint64 end = timer.nsecsElapsed();
        if (!result.ok)
            state.SkipWithError(result.message.toStdString().c_str());
        tasks = result.tasks.size();
        scanMs = firstReport / 1e6;
        decideMs = (lastReport - firstReport) / 1e6;
        orderMs = (end - lastReport) / 1e6;  // last file, ordering and folder creation

        // Ordering alone, on the tasks in a shuffled order.
        QList<TransferTask> shuffled = result.tasks;
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        QElapsedTimer orderTimer;
        orderTimer.start();
        SortDistributionEngine::optimizeTaskOrder(shuffled, SortOptions());
        state.counters["sort_only_ms"] = orderTimer.nsecsElapsed() / 1e6;
    }
    state.counters["tasks"] = double(tasks);
    state.counters["scan_ms"] = scanMs;
    state.counters["decide_ms"] = decideMs;
    state.counters["order_ms"] = orderMs;
    state.counters["find_ms"] = double(findMs);
    state.counters["scan_vs_find"] = findMs > 0 ? scanMs / double(findMs) : 0.0;
    std::printf("scan %.1f ms, decide %.1f ms, order+folders %.1f ms, find %lld ms, scan/find %.2f, %lld tasks\n",
                scanMs, decideMs, orderMs, static_cast<long long>(findMs), findMs > 0 ? scanMs / double(findMs) : 0.0,
                static_cast<long long>(tasks));
}
BENCHMARK(BM_PlanLibrary)->Unit(benchmark::kMillisecond)->Iterations(2);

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
