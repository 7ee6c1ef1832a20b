// What the real program costs while nothing is asked of it: one local watch
// profile, the window shown (offscreen platform, a fresh data folder that is
// also the home folder, so the panels show a folder below the system's
// temporary folder). Measured as the child's user + system CPU time
// (/proc/<pid>/stat) over PELMORA_BENCH_SECONDS (60), as a share of one core:
//   - quiet: nothing changes anywhere;
//   - busy temp folder: another program makes and removes about 500 names a
//     second in the temporary folder, above every folder the program watches;
//   - a filed recording: the CPU from a recording written into the watch
//     folder until it lies filed in the destination, less what the quiet
//     program costs over as long.
// At most 0.05 % of a core idle is wanted, busy temporary folder or not.
//
//     build/benchmarks/bench_idlecost
//
// PELMORA_BENCH_PROGRAM names another build's program (a side-by-side
// figure); its libraries are found through LD_LIBRARY_PATH when it sits
// apart from its build.

#include "DistributionTestRules.h"
#include "WatchQuickProfile.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "watch/WatchProfile.h"
#include "watch/WatchProfileStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString programPath()
{
    const QString chosen = qEnvironmentVariable("PELMORA_BENCH_PROGRAM");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absoluteFilePath(QStringLiteral("pelmora"));
}

int seconds()
{
    const int s = qEnvironmentVariableIntValue("PELMORA_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

// The process's user + system CPU time in milliseconds; -1 when unreadable.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the name, which may hold spaces and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// A fresh data folder with one local move profile filing by one rule set.
struct Site
{
    QTemporaryDir data;
    QString watch;
    QString destination;
    QString log;

    bool prepare()
    {
        if (!data.isValid())
            return false;
        watch = data.filePath(QStringLiteral("recordings"));
        destination = data.filePath(QStringLiteral("library"));
        log = data.filePath(QStringLiteral("perf.log"));
        if (!QDir().mkpath(watch) || !QDir().mkpath(destination))
            return false;
        // The rule store and the profiles are written where the child reads them.
        qputenv("PELMORA_DATA_DIR", QFile::encodeName(data.path()));
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(QStringLiteral("drama"));
        if (ruleSetId.isEmpty())
            return false;
        WatchProfile p = WatchTest::quickMoveProfile(QStringLiteral("11111111-0000-0000-0000-00000000c0de"),
                                                     QStringLiteral("idle"), watch, destination, ruleSetId);
        // Rescanned as a user's profile is, not as often as a test's.
        p.rescanIntervalSeconds = WatchProfileStore::makeDefaultProfile().rescanIntervalSeconds;
        QJsonObject root;
        root.insert(QStringLiteral("schemaVersion"), WatchProfileStore::kSchemaVersion);
        root.insert(QStringLiteral("paused"), false);
        root.insert(QStringLiteral("profiles"), QJsonArray{p.toJson()});
        AppDataPaths::ensureDataDirectoryExists();
        return JsonFileIO::save(AppDataPaths::watchProfilesFilePath(), QJsonDocument(root));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
        env.insert(QStringLiteral("PELMORA_DATA_DIR"), data.path());
        env.insert(QStringLiteral("HOME"), data.path());
        env.insert(QStringLiteral("PELMORA_PERF"), QStringLiteral("1"));
        env.insert(QStringLiteral("PELMORA_PERF_LOG"), log);
        return env;
    }
};

// Starts the program and waits for its window and then for its first
// scans to settle; false when it never showed.
bool startProgram(QProcess &process, const Site &site)
{
    process.setProcessEnvironment(site.environment());
    process.setProgram(programPath());
    process.start();
    if (!process.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QFile file(site.log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("MainWindow first show"))
            break;
        if (clock.elapsed() > 30000 || process.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    QThread::sleep(15);
    return process.state() == QProcess::Running;
}

// Whether a file of that name lies anywhere below the folder, whatever
// subfolder its rules chose.
bool filedBelow(const QString &folder, const QString &name)
{
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

void finish(QProcess &process)
{
    process.kill();
    process.waitForFinished(10000);
}

// Prepares the site, starts the program on it and waits for its window and
// then for its first scans to settle; false (the benchmark skipped) when
// either fails.
bool startSettled(benchmark::State &state, Site &site, QProcess &process)
{
    if (!site.prepare()) {
        state.SkipWithError("the data folder could not be made");
        return false;
    }
    if (!startProgram(process, site)) {
        finish(process);
        state.SkipWithError("the program never showed its window");
        return false;
    }
    return true;
}

// Makes and removes names in the temporary folder until told to stop.
class TempFolderChurn
{
public:
    TempFolderChurn()
        : m_thread([this] { run(); })
    {
    }
    ~TempFolderChurn()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        const QByteArray prefix = QFile::encodeName(QDir::tempPath()) + "/pelmora-idle-churn-"
                                  + QByteArray::number(qint64(::getpid())) + '-';
        for (quint64 n = 0; !m_stop; ++n) {
            const QByteArray name = prefix + QByteArray::number(n % 64);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            ::unlink(name.constData());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void measureIdle(benchmark::State &state, bool busyTemp)
{
    Site site;
    QProcess process;
    if (!startSettled(state, site, process))
        return;
    double percent = 0;
    for (auto _ : state) {
        std::unique_ptr<TempFolderChurn> churn;
        if (busyTemp)
            churn = std::make_unique<TempFolderChurn>();
        const double before = cpuMs(process.processId());
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(unsigned(seconds()));
        const double spent = cpuMs(process.processId()) - before;
        const double wallMs = double(clock.elapsed());
        percent = 100.0 * spent / wallMs;
        state.SetIterationTime(wallMs / 1000.0);
    }
    finish(process);
    state.counters["core_percent"] = percent;
    std::printf("%s: %.3f %% of a core\n", busyTemp ? "busy temporary folder" : "quiet", percent);
}

void BM_IdleQuiet(benchmark::State &state)
{
    measureIdle(state, false);
}
BENCHMARK(BM_IdleQuiet)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdleBusyTempFolder(benchmark::State &state)
{
    measureIdle(state, true);
}
BENCHMARK(BM_IdleBusyTempFolder)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The CPU one recording costs from its arrival until it is filed, less
// the quiet program's cost over as long.
void BM_FiledRecordingCpu(benchmark::State &state)
{
    Site site;
    QProcess process;
    if (!startSettled(state, site, process))
        return;
    // The quiet cost first, over 20 s.
    const double quietBefore = cpuMs(process.processId());
    QElapsedTimer quiet;
    quiet.start();
    QThread::sleep(20);
    const double quietPerMs = (cpuMs(process.processId()) - quietBefore) / double(quiet.elapsed());
    double costMs = 0;
    double tookMs = 0;
    int round = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("drama episode %1.ts").arg(++round);
        const double before = cpuMs(process.processId());
        QElapsedTimer clock;
        clock.start();
        QFile recording(site.watch + QLatin1Char('/') + name);
        if (!recording.open(QIODevice::WriteOnly) || recording.write(QByteArray(4 << 20, 'r')) != (4 << 20)) {
            state.SkipWithError("the recording could not be written");
            break;
        }
        recording.close();
        while (!filedBelow(site.destination, name) && clock.elapsed() < 120000)
            QThread::msleep(20);
        if (!filedBelow(site.destination, name)) {
            std::fprintf(stderr, "%s\n", process.readAllStandardError().right(4000).constData());
            state.SkipWithError("the recording was not filed within 120 s");
            break;
        }
        const double wall = double(clock.elapsed());
        const double spent = cpuMs(process.processId()) - before;
        costMs += spent - quietPerMs * wall;
        tookMs += wall;
        state.SetIterationTime(wall / 1000.0);
    }
    finish(process);
    if (round > 0) {
        state.counters["cpu_ms"] = costMs / round;
        state.counters["quiet_core_percent"] = quietPerMs * 100.0;
        std::printf("a filed recording: %.1f ms of CPU (filed after %.1f s)\n", costMs / round, tookMs / round / 1000.0);
    }
}
BENCHMARK(BM_FiledRecordingCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
