// Start-up of the real program against a bare Qt Widgets window: both are
// spawned the same way (offscreen platform, empty data folder) and timed from
// spawn to their first shown window. The program's own timing scopes give
// the breakdown. The first spawn of each warms the caches and is not timed.
//
//     build/benchmarks/bench_mainwindowstartup
//
// The bare window is this program started again with "--bare-window".
#include <benchmark/benchmark.h>

#include "lan/service/LanEngineLink.h"
#include "app/AppSettingsStore.h"
#include "platform/NativePath.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {
QString g_selfPath;

QString pelmoraPath()
{
    return QDir(QFileInfo(g_selfPath).absolutePath() + QStringLiteral("/..")).absoluteFilePath(QStringLiteral("pelmora"));
}

int runBareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    LanEngineLink::install();
    QWidget window;
    window.resize(1400, 860);
    window.show();
    std::printf("shown\n");
    std::fflush(stdout);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

QProcessEnvironment childEnvironment(const QString &dataDir, const QString &perfLog)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("HOME"), dataDir);
    if (!perfLog.isEmpty()) {
        env.insert(QStringLiteral("PELMORA_PERF"), QStringLiteral("1"));
        env.insert(QStringLiteral("PELMORA_PERF_LOG"), perfLog);
    }
    return env;
}

// Milliseconds from spawn until `shown` answers true; -1 on a timeout.
template <typename Shown>
double spawnUntilShown(QProcess &process, const QString &program, const QStringList &arguments, Shown shown)
{
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    while (timer.elapsed() < 20000) {
        if (shown())
            return double(timer.nsecsElapsed()) / 1e6;
        process.waitForReadyRead(1);
    }
    return -1;
}

void finish(QProcess &process)
{
    process.kill();
    process.waitForFinished(10000);
}

QMap<QString, double> perfLines(const QString &path)
{
    QFile file(path);
    QMap<QString, double> values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    static const QRegularExpression line(QStringLiteral("^\\[Perf\\] (.+): (\\d+) ms"));
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (m.hasMatch())
            values.insert(m.captured(1), m.captured(2).toDouble());
    }
    return values;
}

// Spawns the program on the data folder `data` and times it to its first
// shown window.
void timePelmoraStart(benchmark::State &state, const QTemporaryDir &data)
{
    const QString log = data.filePath(QStringLiteral("perf.log"));
    const QProcessEnvironment env = childEnvironment(data.path(), log);
    const auto shownInLog = [&log]() {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("MainWindow first show");
    };
    {
        QProcess warm;
        warm.setProcessEnvironment(env);
        spawnUntilShown(warm, pelmoraPath(), {QStringLiteral("--smoke-test")}, shownInLog);
        finish(warm);
    }
    QMap<QString, double> sums;
    int runs = 0;
    for (auto _ : state) {
        QFile::remove(log);
        QProcess process;
        process.setProcessEnvironment(env);
        const double ms = spawnUntilShown(process, pelmoraPath(), {QStringLiteral("--smoke-test")}, shownInLog);
        finish(process);
        if (ms < 0) {
            state.SkipWithError("pelmora never showed its window");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        const QMap<QString, double> scopes = perfLines(log);
        for (auto it = scopes.cbegin(); it != scopes.cend(); ++it)
            sums[it.key()] += it.value();
        ++runs;
    }
    for (const char *scope : {"MainWindow ctor body", "FilePanel initializeDefaultPanels", "session restore",
                              "MainWindow constructed", "MainWindow first show"})
        state.counters[scope] = runs ? sums.value(QString::fromLatin1(scope)) / runs : 0;
}

void BM_PelmoraSpawnToFirstShow(benchmark::State &state)
{
    QTemporaryDir data;
    timePelmoraStart(state, data);
}
BENCHMARK(BM_PelmoraSpawnToFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same start restoring a session of eight panels, each on its own
// folder, and a stored layout (stacked panels, wide sidebar, open log).
void BM_PelmoraSpawnWithEightPanelSession(benchmark::State &state)
{
    QTemporaryDir data;
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        const QString folder = data.filePath(QStringLiteral("panel%1").arg(i));
        QDir().mkpath(folder);
        for (int f = 0; f < 20; ++f) {
            QFile file(folder + QStringLiteral("/recording%1.ts").arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write("ts");
        }
        paths << folder;
    }
    // The store is written through the program's own code, on the data
    // folder the child will use.
    qputenv("PELMORA_DATA_DIR", NativePath::encode(data.path()));
    qputenv("HOME", NativePath::encode(data.path()));
    AppSettingsStore::ensureInitialized();
    AppSettingsStore::reload();
    AppSettingsStore::setValue(QStringLiteral("startup/restoreLastSession"), true);
    AppSettingsStore::setValue(QStringLiteral("session/paths"), paths);
    AppSettingsStore::setValue(QStringLiteral("session/activeIndex"), 5);
    AppSettingsStore::setValue(QStringLiteral("ui/layoutVersion"), 3);
    AppSettingsStore::setValue(QStringLiteral("ui/panelLayoutMode"), 2);
    AppSettingsStore::setValue(QStringLiteral("ui/sidebarWidth"), 300);
    AppSettingsStore::setValue(QStringLiteral("ui/logExpanded"), true);
    AppSettingsStore::setValue(QStringLiteral("ui/logHeight"), 200);
    if (!AppSettingsStore::save()) {
        state.SkipWithError("the settings could not be written");
        return;
    }
    timePelmoraStart(state, data);
}
BENCHMARK(BM_PelmoraSpawnWithEightPanelSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareWindowSpawnToFirstShow(benchmark::State &state)
{
    QTemporaryDir data;
    const QProcessEnvironment env = childEnvironment(data.path(), QString());
    const auto run = [&env](QProcess &process) {
        process.setProcessEnvironment(env);
        return spawnUntilShown(process, g_selfPath, {QStringLiteral("--bare-window")},
                               [&process]() { return process.readAllStandardOutput().contains("shown"); });
    };
    {
        QProcess warm;
        run(warm);
        finish(warm);
    }
    for (auto _ : state) {
        QProcess process;
        const double ms = run(process);
        finish(process);
        if (ms < 0) {
            state.SkipWithError("the bare window never showed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_BareWindowSpawnToFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bare-window") == 0)
            return runBareWindow(argc, argv);
    }
    QCoreApplication app(argc, argv);
    LanEngineLink::install();
    g_selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
