// The recorder-hook road and the scan filter, measured against peers in the
// same run, rounds alternating:
//
// - helper: one `pelmora --recording-event ...` run beside a listening
//   instance (inbox file plus socket notice) against /bin/true started the
//   same way (posix_spawn and waitpid); median difference and the helper's
//   95th percentile.
// - notice: the instance's socket notice against `inotifywait -m` reporting
//   the same helper's inbox file (skipped when inotify-tools is missing);
//   positive means the socket notice came later.
// - consumeAll of 1,000 inbox files and of an empty inbox.
// - the prepared scan filter over 100,000 canonical paths in 1,000 folders
//   against find(1) walking that tree with the same predicates.
//
// PELMORA_BENCH_ROUNDS sets the rounds of the helper and notice comparisons
// (default 40); PELMORA_BENCH_DIR the scratch folder (default: system temp).

#include "platform/NativePath.h"
#include "watch/WatchEvent.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcServer.h"
#include "watch/WatchProfile.h"
#include "watch/WatchScanFilter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

QString g_exe;
QString g_inbox;
QString g_treeRoot;
QStringList g_treePaths;
int g_rounds = 40;

QMutex g_noticeMutex;
std::vector<Clock::time_point> g_notices;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t index = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[index];
}

pid_t spawn(const QList<QByteArray> &arguments)
{
    std::vector<QByteArray> storage(arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Milliseconds from spawn to exit, or -1.
double runOnce(const QList<QByteArray> &arguments, int *exitCode = nullptr)
{
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(arguments);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ms(Clock::now() - start);
}

QList<QByteArray> helperArguments(int n)
{
    return {NativePath::encode(g_exe), "--recording-event", "finished", "--source", "edcb", "--path",
            QByteArray("/srv/rec/番組 ") + QByteArray::number(n) + ".ts"};
}

size_t noticeCount()
{
    QMutexLocker lock(&g_noticeMutex);
    return g_notices.size();
}

void BM_HelperBesideInstance(benchmark::State &state)
{
    std::vector<double> helper, truth;
    int n = 0;
    for (auto _ : state) {
        for (int r = 0; r < g_rounds; ++r) {
            truth.push_back(runOnce({"/bin/true"}));
            int code = -1;
            helper.push_back(runOnce(helperArguments(++n), &code));
            if (code != 0) {
                state.SkipWithError("helper did not queue the event");
                return;
            }
            WatchInbox::consumeAll(); // keep the inbox small; not part of a run
        }
    }
    std::vector<double> diff;
    for (size_t i = 0; i < helper.size(); ++i)
        diff.push_back(helper[i] - truth[i]);
    state.counters["true_median_ms"] = percentile(truth, 0.5);
    state.counters["helper_median_ms"] = percentile(helper, 0.5);
    state.counters["helper_p95_ms"] = percentile(helper, 0.95);
    state.counters["diff_median_ms"] = percentile(diff, 0.5);
    std::printf("helper: median %.2f ms, p95 %.2f ms; /bin/true median %.2f ms; helper - true median %.2f ms "
                "(targets: <= 50 ms above, p95 < 100 ms)\n",
                percentile(helper, 0.5), percentile(helper, 0.95), percentile(truth, 0.5), percentile(diff, 0.5));
}

void BM_NoticeVsInotify(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("inotifywait")).isEmpty()) {
        state.SkipWithError("inotifywait not installed (inotify-tools)");
        return;
    }
    QProcess watcher;
    watcher.start(QStringLiteral("inotifywait"),
                  {QStringLiteral("-m"), QStringLiteral("-e"), QStringLiteral("moved_to"), QStringLiteral("-e"),
                   QStringLiteral("create"), QStringLiteral("--format"),
                   QStringLiteral("%f"), g_inbox});
    if (!watcher.waitForStarted(5000)) {
        state.SkipWithError("inotifywait did not start");
        return;
    }
    // inotifywait says on stderr when its watch is in place.
    QByteArray said;
    while (!said.contains("Watches established") && watcher.waitForReadyRead(5000))
        said += watcher.readAllStandardError();
    watcher.setReadChannel(QProcess::StandardOutput);

    std::vector<double> diffs;
    int n = 100000;
    for (auto _ : state) {
        for (int r = 0; r < g_rounds; ++r) {
            const size_t before = noticeCount();
            const pid_t pid = spawn(helperArguments(++n));
            // The event file appears under its final name (a rename, or a
            // link of an unnamed temporary file); claimed ".taken" names and
            // temporaries are not it.
            Clock::time_point inotified;
            bool seen = false;
            const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
            while (!seen && Clock::now() < giveUp) {
                if (!watcher.canReadLine() && !watcher.waitForReadyRead(1000))
                    continue;
                while (watcher.canReadLine()) {
                    const QByteArray line = watcher.readLine().trimmed();
                    if (!seen && line.endsWith(".json")) {
                        inotified = Clock::now();
                        seen = true;
                    }
                }
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (!seen) {
                state.SkipWithError("inotifywait reported no inbox file");
                return;
            }
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
            while (noticeCount() == before && Clock::now() < deadline)
                QThread::usleep(100);
            if (noticeCount() == before) {
                state.SkipWithError("no socket notice");
                return;
            }
            Clock::time_point noticed;
            {
                QMutexLocker lock(&g_noticeMutex);
                noticed = g_notices.back();
            }
            diffs.push_back(ms(noticed - inotified));
            WatchInbox::consumeAll();
        }
    }
    watcher.kill();
    watcher.waitForFinished(2000);
    state.counters["notice_minus_inotify_median_ms"] = percentile(diffs, 0.5);
    state.counters["notice_minus_inotify_max_ms"] = percentile(diffs, 1.0);
    std::printf("socket notice - inotify report: median %.2f ms, p95 %.2f ms, max %.2f ms (target: within 10 ms)\n",
                percentile(diffs, 0.5), percentile(diffs, 0.95), percentile(diffs, 1.0));
}

void BM_ConsumeAll1000(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        WatchEvent e;
        for (int i = 0; i < 1000; ++i) {
            e.path = QStringLiteral("/srv/rec/%1.ts").arg(i);
            WatchInbox::enqueue(e);
        }
        state.ResumeTiming();
        const QList<WatchEvent> taken = WatchInbox::consumeAll();
        if (taken.size() != 1000) {
            state.SkipWithError("not all events taken");
            return;
        }
    }
}

void BM_ConsumeAllEmpty(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(WatchInbox::consumeAll());
    }
}

bool touch(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool prepareTree(const QString &root)
{
    static const char *names[] = {"番組 %1.ts", "番組 %1.TS", "rec %1.m2ts", "clip %1.mp4", "x %1.mkv",
                                  "a %1.ts.tmp", "a %1.partial", "b %1.pelmora-partial-1", "note %1.txt", "c %1"};
    if (!QDir().mkpath(root))
        return false;
    g_treeRoot = QFileInfo(root).canonicalFilePath();
    if (g_treeRoot.isEmpty() || g_treeRoot == QLatin1String("/"))
        return false;
    for (int folder = 0; folder < 1000; ++folder) {
        const QString dir = g_treeRoot + QStringLiteral("/f%1").arg(folder, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(dir))
            return false;
        for (int i = 0; i < 100; ++i) {
            const QString name = QString::fromUtf8(names[i % 10]).arg(folder * 100 + i);
            const QString path = dir + QLatin1Char('/') + name;
            if (!touch(NativePath::encode(path)))
                return false;
            g_treePaths.append(path);
        }
    }
    return true;
}

WatchProfile treeProfile()
{
    WatchProfile p;
    p.watchFolder = g_treeRoot;
    p.destinationFolder = g_treeRoot + QStringLiteral("/f0999");
    p.includeSubfolders = true;
    return p;
}

void BM_PreparedFilter(benchmark::State &state)
{
    int accepted = 0;
    for (auto _ : state) {
        const WatchScanFilter filter(treeProfile()); // prepared once per scan, as the scan does
        accepted = 0;
        for (const QString &path : std::as_const(g_treePaths))
            accepted += filter.accepts(path) ? 1 : 0;
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["accepted"] = accepted;
}

void BM_FindSamePredicates(benchmark::State &state)
{
    const QString script = QStringLiteral(
        "find \"$0\" -type f \\( -iname '*.ts' -o -iname '*.m2ts' -o -iname '*.mp4' -o -iname '*.mkv' \\) "
        "! -iname '*.tmp' ! -iname '*.partial' ! -iname '*.pelmora-partial*' ! -iname desktop.ini "
        "! -iname Thumbs.db ! -path \"$0/f0999/*\" > /dev/null");
    for (auto _ : state) {
        const int code = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script, g_treeRoot});
        if (code != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
}

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                times[QString::fromStdString(run.benchmark_name())].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    QMap<QString, std::vector<double>> times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray base = qgetenv("PELMORA_BENCH_DIR"); !base.isEmpty())
        qputenv("TMPDIR", base);
    bool ok = false;
    if (const int r = qEnvironmentVariableIntValue("PELMORA_BENCH_ROUNDS", &ok); ok && r > 0)
        g_rounds = r;

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/pelmora-bench-watch-XXXXXX"));
    if (!scratch.isValid())
        return 1;
    QDir().mkpath(scratch.filePath(QStringLiteral("run")));
    ::chmod(QFile::encodeName(scratch.filePath(QStringLiteral("run"))).constData(), 0700);
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.filePath(QStringLiteral("run"))));
    g_exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../pelmora");
    g_inbox = WatchInbox::directoryPath();

    // The listening instance: a server on a thread of its own.
    QThread serverThread;
    QObject context;
    context.moveToThread(&serverThread);
    serverThread.start();
    WatchIpcServer *server = nullptr;
    QMetaObject::invokeMethod(
        &context,
        [&server] {
            server = new WatchIpcServer;
            QObject::connect(server, &WatchIpcServer::eventReceived, server, [](const WatchEvent &) {
                QMutexLocker lock(&g_noticeMutex);
                g_notices.push_back(Clock::now());
            });
            server->start();
        },
        Qt::BlockingQueuedConnection);
    if (!server || !server->isListening()) {
        std::fprintf(stderr, "the listening instance did not start\n");
        return 1;
    }

    std::fprintf(stderr, "preparing 100,000 files in 1,000 folders...\n");
    if (!prepareTree(scratch.filePath(QStringLiteral("tree")))) {
        std::fprintf(stderr, "cannot prepare the tree\n");
        return 1;
    }
    // Warm the folder caches for both sides alike.
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("find \"$0\" > /dev/null"), g_treeRoot});

    benchmark::RegisterBenchmark("helper_vs_true", BM_HelperBesideInstance)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("socket_notice_vs_inotifywait", BM_NoticeVsInotify)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("consumeAll/1000", BM_ConsumeAll1000)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("consumeAll/empty", BM_ConsumeAllEmpty)->Unit(benchmark::kMicrosecond)->UseRealTime();
    const int filterRounds = 5;
    for (int r = 0; r < filterRounds; ++r) {
        benchmark::RegisterBenchmark(QStringLiteral("find/round:%1").arg(r).toStdString().c_str(), BM_FindSamePredicates)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RegisterBenchmark(QStringLiteral("preparedFilter/round:%1").arg(r).toStdString().c_str(),
                                     BM_PreparedFilter)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<double> ratios;
    for (int r = 0; r < filterRounds; ++r) {
        const auto f = reporter.times.value(QStringLiteral("find/round:%1/iterations:1/real_time").arg(r));
        const auto p = reporter.times.value(QStringLiteral("preparedFilter/round:%1/iterations:1/real_time").arg(r));
        if (!f.empty() && !p.empty() && f.front() > 0)
            ratios.push_back(p.front() / f.front());
    }
    if (!ratios.empty())
        std::printf("\nprepared filter / find over 100,000 files: median ratio %.3f (target: at most 0.2)\n",
                    percentile(ratios, 0.5));

    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(&context, [&context, &app] { context.moveToThread(app.thread()); },
                              Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
