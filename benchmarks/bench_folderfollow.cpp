// Panels following their folder through changes of its path: a folder above
// it deleted and the chain down to it made again at once, 12 and 40 levels
// deep, and a folder two levels up renamed away and the path made again;
// each round is followed by a plain delete and remake of the shown folder.
// Per kind: the time from the last change to every panel listing what is
// there (should stay well under a second), the rounds left stale (none
// wanted; 30 s is taken as stale for good), and the open files and inotify
// watches of the process before and after (flat wanted). A last benchmark
// remounts a drive on the shown folder of four panels 50 times and remakes
// it 200 times, in a mount namespace of this process's own. Run beside load
// (`stress-ng --cpu 16`) for the figures that matter; PELMORA_BENCH_ROUNDS
// sets the rounds (20).

#include "panels/FilePanel.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativePath.h"

#include "BenchStats.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>
#include <spawn.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
enum Kind { Chain12, Chain40, RenamedTwoUp };

bool mountNamespace = false;

QByteArray levelName(int level)
{
    return "level \x83\x5e " + QByteArray::number(level);
}

QList<QByteArray> chainBelow(const QByteArray &top, int depth)
{
    QList<QByteArray> chain;
    QByteArray path = top;
    for (int level = 1; level <= depth; ++level) {
        path += '/' + levelName(level);
        chain.append(path);
    }
    return chain;
}

bool makeAll(const QList<QByteArray> &folders)
{
    for (const QByteArray &folder : folders) {
        if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

QByteArray entry(const QByteArray &folder, int tag, int number)
{
    return folder + "/tag " + QByteArray::number(tag) + " entry " + QByteArray::number(number);
}

bool fill(const QByteArray &folder, int tag, int count)
{
    for (int i = 1; i <= count; ++i) {
        if (::mkdir(entry(folder, tag, i).constData(), 0755) != 0)
            return false;
    }
    return true;
}

// Runs `sh -c script` with byte arguments, as another program changes the
// folders, on a thread of its own while the panels go on handling events.
bool runShell(const QByteArray &script, const QList<QByteArray> &arguments)
{
    std::vector<QByteArray> words{"sh", "-c", script, "sh"};
    words.insert(words.end(), arguments.cbegin(), arguments.cend());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::atomic_bool done{false};
    bool ok = false;
    std::thread runner([&] {
        pid_t pid = -1;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        done = true;
    });
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    runner.join();
    return ok;
}

QList<QByteArray> entries(const QByteArray &folder, int tag, int count)
{
    QList<QByteArray> list;
    for (int i = 1; i <= count; ++i)
        list.append(entry(folder, tag, i));
    return list;
}

using Panels = std::vector<std::unique_ptr<FilePanel>>;

bool lists(const Panels &panels, const QByteArray &folder, int tag, int count)
{
    const QString last = NativePath::decode(entry(folder, tag, count));
    for (const auto &panel : panels) {
        auto *model = qobject_cast<LocalFolderModel *>(panel->currentItemView()->model());
        if (!model || panel->itemCount() != count || !model->index(last).isValid())
            return false;
    }
    return true;
}

// Milliseconds until every panel lists the folder's entries of `tag`; -1
// when they do not within 30 s.
double waitListed(const Panels &panels, const QByteArray &folder, int tag, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (!lists(panels, folder, tag, count)) {
        if (clock.elapsed() > 30000)
            return -1;
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Handles
{
    int files = 0;
    int watches = 0;
};

Handles handles()
{
    QThreadPool::globalInstance()->waitForDone();
    Handles result;
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        ++result.files;
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
        if (::readlink(link.constData(), target, sizeof target - 1) <= 0
            || std::strcmp(target, "anon_inode:inotify") != 0)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (info.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : info.readAll().split('\n'))
                result.watches += line.startsWith("inotify wd:") ? 1 : 0;
        }
    }
    return result;
}

Panels showPanels(int count, const QByteArray &folder)
{
    Panels panels;
    for (int i = 0; i < count; ++i) {
        panels.push_back(std::make_unique<FilePanel>());
        panels.back()->resize(600, 400);
        panels.back()->show();
        panels.back()->navigateTo(NativePath::decode(folder));
    }
    return panels;
}

void BM_PathChangeFollowed(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int depth = kind == Chain12 ? 12 : kind == Chain40 ? 40 : 2;
    QTemporaryDir dir;
    const QByteArray base = NativePath::encode(dir.path());
    const QByteArray top = base + "/top \x83";
    const QList<QByteArray> chain = chainBelow(top, depth);
    const QByteArray shown = chain.constLast();
    ::mkdir(top.constData(), 0755);
    makeAll(chain);
    fill(shown, 0, 3);
    Panels panels = showPanels(2, shown);
    if (waitListed(panels, shown, 0, 3) < 0) {
        state.SkipWithError("the first listing did not come");
        return;
    }
    const Handles before = handles();
    std::vector<double> changeMs;
    std::vector<double> remakeMs;
    int staleChanges = 0;
    int staleRemakes = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const int count = 2 + round % 4;
        const QByteArray away = base + "/away " + QByteArray::number(round);
        if (kind == RenamedTwoUp)
            runShell(R"(top=$1 away=$2 shown=$3; shift 3; mv -- "$top" "$away" && mkdir -p -- "$shown" && mkdir -- "$@")",
                     QList<QByteArray>{top, away, shown} + entries(shown, round, count));
        else
            runShell(R"(top=$1 shown=$2; shift 2; rm -rf -- "$top" && mkdir -p -- "$shown" && mkdir -- "$@")",
                     QList<QByteArray>{top, shown} + entries(shown, round, count));
        const double ms = waitListed(panels, shown, round, count);
        if (ms < 0)
            ++staleChanges;
        else
            changeMs.push_back(ms);
        state.SetIterationTime(ms < 0 ? 30.0 : ms / 1000.0);

        const int again = 6 + round % 3;
        runShell(R"(rm -rf -- "$1" && mkdir -- "$@")", QList<QByteArray>{shown} + entries(shown, 1000 + round, again));
        const double remake = waitListed(panels, shown, 1000 + round, again);
        if (remake < 0)
            ++staleRemakes;
        else
            remakeMs.push_back(remake);
        // Each round as it goes, for runs cut short.
        std::fprintf(stderr, "kind %d round %d: change %.1f ms, remake %.1f ms (-1: stale)\n", kind, round, ms,
                     remake);
    }
    const Handles after = handles();
    state.counters["stale_changes"] = staleChanges;
    state.counters["stale_remakes"] = staleRemakes;
    state.counters["change_median_ms"] = PelmoraBench::median(changeMs);
    state.counters["change_max_ms"] = changeMs.empty() ? 0 : *std::max_element(changeMs.begin(), changeMs.end());
    state.counters["remake_median_ms"] = PelmoraBench::median(remakeMs);
    state.counters["remake_max_ms"] = remakeMs.empty() ? 0 : *std::max_element(remakeMs.begin(), remakeMs.end());
    state.counters["files_before"] = before.files;
    state.counters["files_after"] = after.files;
    state.counters["watches_before"] = before.watches;
    state.counters["watches_after"] = after.watches;
    panels.clear();
    QThreadPool::globalInstance()->waitForDone();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(base.toStdString()), ignored);
}
BENCHMARK(BM_PathChangeFollowed)
    ->ArgName("kind")
    ->Arg(Chain12)
    ->Arg(Chain40)
    ->Arg(RenamedTwoUp)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(PelmoraBench::rounds(20));

// Four panels; a drive remounted on their folder 50 times, then the folder
// deleted and made again 200 times.
void BM_RemountsAndRemakesKeepHandlesFlat(benchmark::State &state)
{
    if (!mountNamespace) {
        state.SkipWithError("no mount namespace of its own");
        return;
    }
    QTemporaryDir dir;
    const QByteArray shown = NativePath::encode(dir.path()) + "/shown \x83";
    ::mkdir(shown.constData(), 0755);
    fill(shown, 0, 3);
    Panels panels = showPanels(4, shown);
    waitListed(panels, shown, 0, 3);
    const Handles before = handles();
    int stale = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 50; ++i) {
            ::umount2(shown.constData(), MNT_DETACH);
            ::mount("pelmora-bench", shown.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755");
            fill(shown, i, 2);
            stale += waitListed(panels, shown, i, 2) < 0 ? 1 : 0;
        }
        ::umount2(shown.constData(), MNT_DETACH);
        for (int i = 1; i <= 200; ++i) {
            runShell(R"(rm -rf -- "$1" && mkdir -- "$@")", QList<QByteArray>{shown} + entries(shown, 100 + i, 2));
            stale += waitListed(panels, shown, 100 + i, 2) < 0 ? 1 : 0;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    const Handles after = handles();
    state.counters["stale"] = stale;
    state.counters["files_before"] = before.files;
    state.counters["files_after"] = after.files;
    state.counters["watches_before"] = before.watches;
    state.counters["watches_after"] = after.watches;
    panels.clear();
    QThreadPool::globalInstance()->waitForDone();
    // Qt's removal skips names that are not valid UTF-8.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(shown.toStdString()), ignored);
}
BENCHMARK(BM_RemountsAndRemakesKeepHandlesFlat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    // Mounts are made where only this process sees them; before any thread
    // starts, as unshare() wants.
    mountNamespace = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
