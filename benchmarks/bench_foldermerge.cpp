// The folder tools against the usual tools:
//   - the same-name group walk over 50,000 folders (unlimited depth, one
//     root, the file panel's arguments) against `find ROOT -type d`;
//   - flattening 10,000 files from 1,000 folders into their top folder
//     against `find T -mindepth 2 -type f -exec mv -n -t T {} +`.
// The walk reads one tree built once (both sides warm); the flatten builds a
// fresh tree per tool and round. The folder tools also remove the 2,000
// emptied folders, which the bare command leaves: a third line times the
// command followed by `find -depth -type d -empty -delete` for a like-for-like
// figure. The removals cost what the file system makes them cost: on one
// ext4 root on a virtual disk 2,000 rmdir calls took some 250-350 ms, more
// than all the moves, against some 20 ms on a fresh ext4 image, so the file
// system and its options are printed with the figures (PELMORA_BENCH_DIR
// picks another one). A fourth line times the bare
// system calls in this process (one renameat2 per file, one rmdir per
// folder, by descriptor), the floor any program meets on that file system. The tools alternate, the order
// rotating from round to round; each round builds a fresh tree per tool and
// sync(2) runs before each timed flatten (metadata warm, nothing dirty).
//
// A third case flattens N files all named "same.ts", one per folder, where
// every file after the first needs a numbered name, against
// `find T -mindepth 2 -type f -exec mv --backup=numbered -t T {} +` (which
// numbers the files already there instead), at N = 2,000 and 20,000, with
// the emptied folders removed by both (target: at most 2.0x).
//
// Printed: each tool's time per round and the ratio folder tools / tool as
// median and range (below 1: the folder tools are faster). Targets: at most
// 1.5x for both.
//
// PELMORA_BENCH_ROUNDS (5) and PELMORA_BENCH_DIR (the system temp folder)
// change the set-up.

#include "BenchStats.h"
#include "platform/NativePath.h"
#include "tools/FolderMergeUtils.h"
#include "transfer/engine/TransferCommon.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

int rounds()
{
    bool ok = false;
    const int n = qgetenv("PELMORA_BENCH_ROUNDS").toInt(&ok);
    return ok && n > 0 ? n : 5;
}

QString benchRoot()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("PELMORA_BENCH_DIR"));
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

using PelmoraBench::median;

// Runs a shell line with "$1" = argument; seconds, ok on exit status 0.
double runShell(const QString &line, const QString &argument, bool *ok)
{
    QByteArray a0 = "sh", a1 = "-c", a2 = NativePath::encode(line), a3 = "sh", a4 = NativePath::encode(argument);
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        *ok = false;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return double(timer.nsecsElapsed()) / 1e9;
}

bool touch(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// 50 series × 100 seasons × 10 parts, plus the levels above: 55,050 folders;
// every part name appears in every season in another letter case.
bool buildFolderTree(const QString &root)
{
    for (int s = 0; s < 50; ++s) {
        for (int season = 0; season < 100; ++season) {
            const QString base = root + QStringLiteral("/Series %1/Season %2").arg(s).arg(season);
            for (int part = 0; part < 10; ++part) {
                const QString name = (part + season) % 2 ? QStringLiteral("Part %1").arg(part)
                                                         : QStringLiteral("PART %1").arg(part);
                if (!TransferCommon::makePath(base + QLatin1Char('/') + name))
                    return false;
            }
        }
    }
    return true;
}

bool buildFlattenTree(const QString &target)
{
    for (int f = 0; f < 1000; ++f) {
        const QString folder = target + QStringLiteral("/dir%1/sub").arg(f, 4, 10, QLatin1Char('0'));
        if (!TransferCommon::makePath(folder))
            return false;
        for (int i = 0; i < 10; ++i) {
            if (!touch(folder + QStringLiteral("/file%1_%2.ts").arg(f).arg(i)))
                return false;
        }
    }
    return true;
}

// The file system holding path and its mount options, from /proc/mounts.
QString fileSystemOf(const QString &path)
{
    QFile mounts(QStringLiteral("/proc/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QString canonical = QDir(path).canonicalPath();
    QString best, result = QStringLiteral("unknown");
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 4)
            continue;
        const QString point = QString::fromLocal8Bit(fields.at(1)).replace(QStringLiteral("\\040"), QStringLiteral(" "));
        const bool inside = canonical == point
                            || canonical.startsWith(point.endsWith(QLatin1Char('/')) ? point : point + QLatin1Char('/'));
        if (inside && point.size() >= best.size()) {
            best = point;
            result = QStringLiteral("%1 on %2 (%3)")
                         .arg(QString::fromLocal8Bit(fields.at(2)), point, QString::fromLocal8Bit(fields.at(3)));
        }
    }
    return result;
}

// The least any flatten of the bench tree can do: each file renamed up by
// descriptor, then each folder removed. Seconds, or a negative on failure.
double flattenBySystemCalls(const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    const int top = ::open(NativePath::encode(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return -1;
    bool ok = true;
    for (int f = 0; f < 1000 && ok; ++f) {
        const QByteArray dir = QStringLiteral("dir%1").arg(f, 4, 10, QLatin1Char('0')).toLatin1();
        const int sub = ::openat(top, (dir + "/sub").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = sub >= 0;
        for (int i = 0; i < 10 && ok; ++i) {
            const QByteArray name = QStringLiteral("file%1_%2.ts").arg(f).arg(i).toLatin1();
            ok = TransferCommon::renameNoReplaceAt(sub, name, top, name) == 0;
        }
        if (sub >= 0)
            ::close(sub);
        ok = ok && ::unlinkat(top, (dir + "/sub").constData(), AT_REMOVEDIR) == 0
             && ::unlinkat(top, dir.constData(), AT_REMOVEDIR) == 0;
    }
    ::close(top);
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

int topLevelFiles(const QString &folder)
{
    QList<TransferCommon::ListedEntry> entries;
    TransferCommon::listFolder(folder, true, &entries);
    int n = 0;
    for (const auto &e : std::as_const(entries))
        n += e.kind == TransferCommon::EntryKind::File ? 1 : 0;
    return n;
}

void report(const char *label, const char *other, const std::vector<double> &ours, const std::vector<double> &theirs,
            benchmark::State &state, const char *counter = "ratio")
{
    std::printf("\n%s, %d rounds:\n  folder tools median %8.1f ms (", label, int(ours.size()), median(ours) * 1000);
    for (double t : ours)
        std::printf(" %.1f", t * 1000);
    std::printf(" )\n  %-12s median %8.1f ms (", other, median(theirs) * 1000);
    for (double t : theirs)
        std::printf(" %.1f", t * 1000);
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    std::printf(" )\n  ratio median %.3f  range %.3f..%.3f\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
    state.counters[counter] = median(ratios);
    state.SetIterationTime(median(ours));
}

bool buildSameNameTree(const QString &target, int count)
{
    for (int f = 0; f < count; ++f) {
        const QString folder = target + QStringLiteral("/d%1").arg(f, 5, 10, QLatin1Char('0'));
        if (!TransferCommon::makePath(folder) || !touch(folder + QStringLiteral("/same.ts")))
            return false;
    }
    return true;
}

void BM_FlattenSameName(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int roundCount = count > 5000 ? std::min(rounds(), 3) : rounds();
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int round = 0; round < roundCount; ++round) {
            for (int k = 0; k < 2; ++k) {
                QTemporaryDir dir(benchRoot() + QStringLiteral("/pelmora-bench-merge-XXXXXX"));
                const QString target = dir.path() + QStringLiteral("/T");
                if (!dir.isValid() || !buildSameNameTree(target, count)) {
                    state.SkipWithError("cannot create the files");
                    return;
                }
                ::sync();
                if ((k + round) % 2 == 0) {
                    QElapsedTimer timer;
                    timer.start();
                    const bool ok =
                        mergeDuplicateFoldersIntoTarget(target, {}, FolderMergeLayoutMode::FlattenToTarget);
                    ours.push_back(double(timer.nsecsElapsed()) / 1e9);
                    if (!ok || topLevelFiles(target) != count
                        || !TransferCommon::entryExists(target + QStringLiteral("/same (%1).ts").arg(count - 1))) {
                        state.SkipWithError("the folder tools gave a wrong result");
                        return;
                    }
                } else {
                    bool ok = false;
                    theirs.push_back(runShell(
                        QStringLiteral("find \"$1\" -mindepth 2 -type f -exec mv --backup=numbered -t \"$1\" {} + && "
                                       "find \"$1\" -mindepth 1 -depth -type d -empty -delete"),
                        target, &ok));
                    if (!ok || topLevelFiles(target) != count) {
                        state.SkipWithError("find/mv --backup=numbered gave a wrong result");
                        return;
                    }
                }
            }
        }
        const QByteArray label = QStringLiteral("Flattening %1 files all named same.ts").arg(count).toUtf8();
        report(label.constData(), "mv --backup", ours, theirs, state);
    }
}

void BM_GroupWalk(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + QStringLiteral("/pelmora-bench-merge-XXXXXX"));
    const QString root = dir.path() + QStringLiteral("/tree");
    if (!dir.isValid() || !buildFolderTree(root)) {
        state.SkipWithError("cannot create the folders");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        // One warm-up of each, untimed.
        collectDuplicateFolderGroupsForRoots({root}, -1, FolderGroupStrategy::Automatic);
        bool ok = false;
        runShell(QStringLiteral("find \"$1\" -type d > /dev/null"), root, &ok);
        for (int round = 0; round < rounds(); ++round) {
            for (int k = 0; k < 2; ++k) {
                if ((k + round) % 2 == 0) {
                    QElapsedTimer timer;
                    timer.start();
                    const QList<FolderMergeGroup> groups =
                        collectDuplicateFolderGroupsForRoots({root}, -1, FolderGroupStrategy::Automatic);
                    ours.push_back(double(timer.nsecsElapsed()) / 1e9);
                    if (groups.size() != 110) {
                        state.SkipWithError("wrong groups");
                        return;
                    }
                } else {
                    theirs.push_back(runShell(QStringLiteral("find \"$1\" -type d > /dev/null"), root, &ok));
                    if (!ok) {
                        state.SkipWithError("find failed");
                        return;
                    }
                }
            }
        }
        report("Group walk over 55,050 folders", "find -type d", ours, theirs, state);
    }
}

void BM_Flatten(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> ours, theirs, likeForLike, floor;
        for (int round = 0; round < rounds(); ++round) {
            for (int k = 0; k < 4; ++k) {
                QTemporaryDir dir(benchRoot() + QStringLiteral("/pelmora-bench-merge-XXXXXX"));
                const QString target = dir.path() + QStringLiteral("/T");
                if (!dir.isValid() || !buildFlattenTree(target)) {
                    state.SkipWithError("cannot create the files");
                    return;
                }
                ::sync();
                const int which = (k + round) % 4;
                if (which == 3) {
                    const double seconds = flattenBySystemCalls(target);
                    if (seconds < 0 || topLevelFiles(target) != 10000) {
                        state.SkipWithError("the bare system calls gave a wrong result");
                        return;
                    }
                    floor.push_back(seconds);
                } else if (which == 2) {
                    // The same command followed by removing the emptied
                    // folders, which the folder tools do as well.
                    bool ok = false;
                    likeForLike.push_back(runShell(
                        QStringLiteral("find \"$1\" -mindepth 2 -type f -exec mv -n -t \"$1\" {} + && "
                                       "find \"$1\" -mindepth 1 -depth -type d -empty -delete"),
                        target, &ok));
                    if (!ok || topLevelFiles(target) != 10000) {
                        state.SkipWithError("find/mv/rmdir gave a wrong result");
                        return;
                    }
                } else if (which == 0) {
                    QElapsedTimer timer;
                    timer.start();
                    const bool ok =
                        mergeDuplicateFoldersIntoTarget(target, {}, FolderMergeLayoutMode::FlattenToTarget);
                    ours.push_back(double(timer.nsecsElapsed()) / 1e9);
                    if (!ok || topLevelFiles(target) != 10000) {
                        state.SkipWithError("the folder tools gave a wrong result");
                        return;
                    }
                } else {
                    bool ok = false;
                    theirs.push_back(runShell(
                        QStringLiteral("find \"$1\" -mindepth 2 -type f -exec mv -n -t \"$1\" {} +"), target, &ok));
                    if (!ok || topLevelFiles(target) != 10000) {
                        state.SkipWithError("find/mv gave a wrong result");
                        return;
                    }
                }
            }
        }
        std::printf("\nFile system: %s\n", qPrintable(fileSystemOf(benchRoot())));
        report("Flattening 10,000 files from 1,000 folders", "find + mv -n", ours, theirs, state);
        report("The same, the emptied folders removed by both", "+ rmdir", ours, likeForLike, state,
               "ratio_with_rmdir");
        report("The same against the bare system calls in-process", "syscalls", ours, floor, state,
               "ratio_to_syscalls");
    }
}

} // namespace

BENCHMARK(BM_GroupWalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FlattenSameName)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
