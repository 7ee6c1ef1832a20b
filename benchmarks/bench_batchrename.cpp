// Batch rename over 10,000 files in one folder, against the usual tools:
//   - one recomputation of the preview after addRule (aim: under 100 ms);
//   - a prefix insert ("pre_" in front of every name) by the engine, by
//     Debian's rename (file-rename 's/^/pre_/' over the shell's glob) and by a
//     shell loop of mv -n;
//   - a renumbering shift ("ep_00000.ts".."ep_09999.ts" to "ep_10000.ts"..
//     "ep_19999.ts") by the engine (delete the number, insert a sequence) and
//     by mmv ('ep_0*' to 'ep_1#1').
// The engine's time is what a user waits for: listing the folder, loading
// the rows, the rule with its preview, and the run (renameat2 with
// RENAME_NOREPLACE per file, the folder synced at the end). Each round
// builds a fresh folder per tool and runs the tools in turn, the order
// rotating from round to round; sync(2) runs before each timed run.
//
// Printed: the time of each tool per round and the ratio engine / tool as
// median and range (below 1: the engine is faster). Targets: at most 1.5x
// rename's time and 2x mmv's. A tool that is not installed is skipped with a
// message.
//
// PELMORA_BENCH_FILES (10000), PELMORA_BENCH_ROUNDS (3) and PELMORA_BENCH_DIR
// (the system temp folder) change the set-up.

#include "BenchStats.h"
#include "platform/NativePath.h"
#include "tools/BatchRenameModel.h"
#include "transfer/engine/TransferCommon.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

int envInt(const char *name, int fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

int fileCount()
{
    return envInt("PELMORA_BENCH_FILES", 10000);
}

int rounds()
{
    return envInt("PELMORA_BENCH_ROUNDS", 3);
}

QString benchRoot()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("PELMORA_BENCH_DIR"));
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

bool makeFolder(const QString &folder, const std::function<QString(int)> &name, int count)
{
    if (!TransferCommon::makePath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray path = NativePath::encode(folder + QLatin1Char('/') + name(i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

// The folder's names, sorted, as a file dialog or the shell's glob gives them.
QStringList folderPaths(const QString &folder)
{
    QList<TransferCommon::ListedEntry> entries;
    TransferCommon::listFolder(folder, false, &entries);
    QStringList paths;
    paths.reserve(entries.size());
    for (const auto &entry : std::as_const(entries))
        paths.append(folder + QLatin1Char('/') + entry.name);
    std::sort(paths.begin(), paths.end());
    return paths;
}

int countWithPrefix(const QString &folder, const QString &prefix)
{
    QList<TransferCommon::ListedEntry> entries;
    TransferCommon::listFolder(folder, true, &entries);
    int n = 0;
    for (const auto &entry : std::as_const(entries))
        n += entry.name.startsWith(prefix) ? 1 : 0;
    return n;
}

double runCommand(const QStringList &arguments, bool *ok)
{
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(NativePath::encode(argument));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        *ok = false;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return seconds;
}

BatchRenameRule prefixRule()
{
    BatchRenameRule rule;
    rule.type = BatchRenameRule::InsertAtStart;
    InsertPart part;
    part.text = QStringLiteral("pre_");
    rule.parts = {part};
    return rule;
}

QList<BatchRenameRule> shiftRules()
{
    BatchRenameRule cut;
    cut.type = BatchRenameRule::DeleteAtPosition;
    cut.position = 3;
    cut.count = 5;
    BatchRenameRule number;
    number.type = BatchRenameRule::InsertAtPosition;
    number.position = 3;
    InsertPart part;
    part.kind = 1;
    part.sequence.start = 10000;
    part.sequence.digits = 5;
    part.sequence.zeroPad = true;
    number.parts = {part};
    return {cut, number};
}

// The whole engine run: list, load, rules with their previews, rename.
double runEngine(const QString &folder, const QList<BatchRenameRule> &rules, int expected, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    BatchRenameModel model;
    const QStringList paths = folderPaths(folder);
    const qint64 t0 = timer.nsecsElapsed();
    model.setFiles(paths);
    const qint64 t1 = timer.nsecsElapsed();
    for (const BatchRenameRule &rule : rules)
        model.addRule(rule);
    const qint64 t2 = timer.nsecsElapsed();
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    if (qEnvironmentVariableIsSet("PELMORA_BENCH_BREAKDOWN"))
        std::printf("  engine: list %.1f ms, load %.1f ms, rules %.1f ms, run %.1f ms\n", t0 / 1e6, (t1 - t0) / 1e6,
                    (t2 - t1) / 1e6, (timer.nsecsElapsed() - t2) / 1e6);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *ok = outcome.renamedCount == expected && outcome.failedNames.isEmpty();
    return seconds;
}

using PelmoraBench::median;

struct Tool
{
    QString name;
    bool available = true;
    // Runs on a fresh folder; returns seconds, sets ok when the result is right.
    std::function<double(const QString &folder, bool *ok)> run;
    std::vector<double> times;
};

// Rounds of fresh folders; each tool once per round, the order rotating.
bool runRounds(const QString &label, std::vector<Tool> &tools, const std::function<QString(int)> &name,
               benchmark::State &state)
{
    const int count = fileCount();
    for (int round = 0; round < rounds(); ++round) {
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool &tool = tools[(k + size_t(round)) % tools.size()];
            if (!tool.available)
                continue;
            QTemporaryDir dir(benchRoot() + QStringLiteral("/pelmora-bench-rename-XXXXXX"));
            const QString folder = dir.path() + QStringLiteral("/files");
            if (!dir.isValid() || !makeFolder(folder, name, count)) {
                state.SkipWithError("cannot create the files");
                return false;
            }
            ::sync();
            bool ok = false;
            const double seconds = tool.run(folder, &ok);
            if (!ok) {
                std::printf("%s: %s gave a wrong result\n", qPrintable(label), qPrintable(tool.name));
                state.SkipWithError("a tool gave a wrong result");
                return false;
            }
            tool.times.push_back(seconds);
        }
    }
    std::printf("\n%s, %d files, %d rounds:\n", qPrintable(label), count, rounds());
    const Tool &engine = tools.front();
    for (const Tool &tool : tools) {
        if (!tool.available) {
            std::printf("  %-10s skipped: not installed\n", qPrintable(tool.name));
            continue;
        }
        std::printf("  %-10s median %8.1f ms  (", qPrintable(tool.name), median(tool.times) * 1000);
        for (double t : tool.times)
            std::printf(" %.1f", t * 1000);
        std::printf(" )\n");
    }
    for (size_t k = 1; k < tools.size(); ++k) {
        const Tool &tool = tools[k];
        if (!tool.available)
            continue;
        std::vector<double> ratios;
        for (size_t r = 0; r < tool.times.size(); ++r)
            ratios.push_back(engine.times[r] / tool.times[r]);
        std::printf("  engine / %-10s median %.3f  range %.3f..%.3f\n", qPrintable(tool.name), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        state.counters[("ratio_" + tool.name.toStdString())] = median(ratios);
    }
    std::fflush(stdout);
    state.SetIterationTime(median(engine.times));
    return true;
}

bool installed(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

void BM_RecomputeAfterAddRule(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + QStringLiteral("/pelmora-bench-rename-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/files");
    const int count = fileCount();
    if (!makeFolder(folder, [](int i) { return QStringLiteral("番組A 第%1話.ts").arg(i + 1); }, count)) {
        state.SkipWithError("cannot create the files");
        return;
    }
    BatchRenameModel model;
    model.setFiles(folderPaths(folder));
    BatchRenameRule rule = shiftRules().at(1);
    rule.type = BatchRenameRule::InsertAfterMatch;
    rule.text = QStringLiteral("第");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        model.addRule(rule);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        model.clearRules();
    }
    state.counters["rows"] = double(model.rowCount());
    const bool pending = model.rowCount() == count;
    if (!pending)
        state.SkipWithError("not every file was loaded");
}

// Loading the rows alone (one lstat each and the first preview).
void BM_LoadFolder(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + QStringLiteral("/pelmora-bench-rename-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/files");
    if (!makeFolder(folder, [](int i) { return QStringLiteral("番組A 第%1話.ts").arg(i + 1); }, fileCount())) {
        state.SkipWithError("cannot create the files");
        return;
    }
    const QStringList paths = folderPaths(folder);
    for (auto _ : state) {
        BatchRenameModel model;
        QElapsedTimer timer;
        timer.start();
        model.setFiles(paths);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_PrefixInsert(benchmark::State &state)
{
    const int count = fileCount();
    std::vector<Tool> tools;
    tools.push_back({QStringLiteral("engine"), true, [count](const QString &folder, bool *ok) {
                         const double s = runEngine(folder, {prefixRule()}, count, ok);
                         *ok = *ok && countWithPrefix(folder, QStringLiteral("pre_")) == count;
                         return s;
                     }, {}});
    tools.push_back({QStringLiteral("rename"), installed(QStringLiteral("file-rename")),
                     [count](const QString &folder, bool *ok) {
                         const double s = runCommand({QStringLiteral("sh"), QStringLiteral("-c"),
                                                      QStringLiteral("cd \"$1\" && exec file-rename 's/^/pre_/' *"),
                                                      QStringLiteral("sh"), folder},
                                                     ok);
                         *ok = *ok && countWithPrefix(folder, QStringLiteral("pre_")) == count;
                         return s;
                     }, {}});
    tools.push_back({QStringLiteral("mv -n"), installed(QStringLiteral("mv")), [count](const QString &folder, bool *ok) {
                         const double s = runCommand(
                             {QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("cd \"$1\" && for f in *; do mv -n -- \"$f\" \"pre_$f\" || exit 1; done"),
                              QStringLiteral("sh"), folder},
                             ok);
                         *ok = *ok && countWithPrefix(folder, QStringLiteral("pre_")) == count;
                         return s;
                     }, {}});
    for (auto _ : state) {
        if (!runRounds(QStringLiteral("Prefix insert"), tools,
                       [](int i) { return QStringLiteral("rec_%1.ts").arg(i, 5, 10, QLatin1Char('0')); }, state))
            return;
    }
}

void BM_RenumberShift(benchmark::State &state)
{
    const int count = std::min(fileCount(), 10000);
    std::vector<Tool> tools;
    tools.push_back({QStringLiteral("engine"), true, [count](const QString &folder, bool *ok) {
                         const double s = runEngine(folder, shiftRules(), count, ok);
                         *ok = *ok && countWithPrefix(folder, QStringLiteral("ep_1")) == count;
                         return s;
                     }, {}});
    tools.push_back({QStringLiteral("mmv"), installed(QStringLiteral("mmv")), [count](const QString &folder, bool *ok) {
                         const double s = runCommand({QStringLiteral("sh"), QStringLiteral("-c"),
                                                      QStringLiteral("cd \"$1\" && exec mmv 'ep_0*' 'ep_1#1'"),
                                                      QStringLiteral("sh"), folder},
                                                     ok);
                         *ok = *ok && countWithPrefix(folder, QStringLiteral("ep_1")) == count;
                         return s;
                     }, {}});
    for (auto _ : state) {
        if (!runRounds(QStringLiteral("Renumbering shift"), tools,
                       [](int i) { return QStringLiteral("ep_%1.ts").arg(i, 5, 10, QLatin1Char('0')); }, state))
            return;
    }
}

} // namespace

BENCHMARK(BM_RecomputeAfterAddRule)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_LoadFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_PrefixInsert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RenumberShift)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const char *tool : {"file-rename", "mmv"}) {
        if (!installed(QString::fromLatin1(tool)))
            std::printf("%s is not installed: its comparison is skipped (apt-get install %s)\n", tool,
                        tool == QByteArray("mmv") ? "mmv" : "rename");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
