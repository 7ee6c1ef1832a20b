// LAN jobs through the LAN user interface controller against the LAN
// transfer manager alone. This program pairs with a second copy of itself
// (started with "--peer", its own data folder, a read-write share) over
// 127.0.0.1 and uploads into the share:
//   - one large file (PELMORA_BENCH_LANJOBS_BIG_MB, default 1024 MiB) and
//   - many small files (PELMORA_BENCH_LANJOBS_FILES, default 10,000 files of
//     PELMORA_BENCH_LANJOBS_FILE_BYTES, default 4096 bytes),
// each through the controller with its progress window shown, through the
// controller with the window kept hidden, and through the manager alone.
// The three ways alternate inside every round (PELMORA_BENCH_ROUNDS,
// default 3), so drifts of the machine hit all of them alike.
// Goals: the window costs at most 10 % over the manager alone, and the GUI
// thread never stalls over 100 ms (a 1 ms heartbeat measures the longest
// gap while the controller runs).

#include "lan/service/LanEngineLink.h"
#include "BenchStats.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanTransferUiController.h"
#include "orchestration/TransferProgressWindow.h"
#include "platform/NativePath.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <QFile>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

constexpr int kBenchLanJobsWaitMs = 30 * 60 * 1000;

quint16 benchLanJobsFreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void benchLanJobsUseLoopback(quint16 port)
{
    LanSettings::RuntimeOverrides overrides;
    overrides.port = port;
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
}

int benchLanJobsEnvInt(const char *name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

bool benchLanJobsWrite(const QString &path, qint64 size, char seed)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(seed + i * 31 + i / 4093);
    qint64 left = size;
    bool ok = true;
    while (ok && left > 0) {
        const qint64 n = qMin<qint64>(left, block.size());
        ok = ::write(fd, block.constData(), size_t(n)) == n;
        left -= n;
    }
    return ::close(fd) == 0 && ok;
}

// ---- the peer ------------------------------------------------------------------------------

int benchLanJobsPeerMain(int argc, char **argv, const QString &shareDir)
{
    QCoreApplication app(argc, argv);
    LanEngineLink::install();
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    benchLanJobsUseLoopback(0);
    LanShare share;
    share.displayName = QStringLiteral("Bench");
    share.localPath = shareDir;
    share.id = makeLanShareId(share.displayName, {});
    share.permissions = LanSharePermission::ReadWrite;
    LanShareRegistry::instance()->upsert(share);
    LanTransferManager *manager = LanTransferManager::instance();
    QObject::connect(manager, &LanTransferManager::pairingPrompt, manager, [manager](const LanPairingPrompt &prompt) {
        manager->completePairing(prompt.connectionId, true, true);
    });
    QObject::connect(manager, &LanTransferManager::serverStateChanged, manager,
                     [share](bool listening, quint16 port, const QString &) {
                         if (!listening)
                             return;
                         std::printf("ready %s %d %s\n", qPrintable(LanSettings::deviceId()), int(port),
                                     qPrintable(share.id));
                         std::fflush(stdout);
                     });
    manager->initialize();
    return app.exec();
}

// ---- this side -----------------------------------------------------------------------------

enum class BenchLanJobsWay { WindowShown, WindowHidden, ManagerAlone };

const char *benchLanJobsWayName(BenchLanJobsWay way)
{
    switch (way) {
    case BenchLanJobsWay::WindowShown:
        return "controller, window shown";
    case BenchLanJobsWay::WindowHidden:
        return "controller, window hidden";
    default:
        return "manager alone";
    }
}

struct BenchLanJobsSetup
{
    QTemporaryDir data;
    QTemporaryDir peerData;
    QTemporaryDir share;
    QTemporaryDir source;
    QProcess peer;
    QString peerId;
    QString shareId;
    std::unique_ptr<QWidget> host;
    LanTransferUiController *controller = nullptr;
    bool ready = false;
};

BenchLanJobsSetup *g_benchLanJobs = nullptr;
// Seconds per payload and way, and the longest GUI stall per way.
std::map<QString, std::map<int, std::vector<double>>> g_benchLanJobsSeconds;
std::map<int, qint64> g_benchLanJobsStallMs;

bool benchLanJobsWaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool benchLanJobsPrepare(const QString &program)
{
    auto *setup = new BenchLanJobsSetup;
    g_benchLanJobs = setup;
    LanTransferManager *manager = LanTransferManager::instance();
    benchLanJobsUseLoopback(benchLanJobsFreePort());
    manager->initialize();
    if (!benchLanJobsWaitFor([manager] { return manager->isListening(); }, 10000))
        return false;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), setup->peerData.path());
    setup->peer.setProcessEnvironment(env);
    setup->peer.setProgram(program);
    setup->peer.setArguments({QStringLiteral("--peer"), setup->share.path()});
    setup->peer.start();
    QByteArray line;
    if (!benchLanJobsWaitFor(
            [&] {
                line += setup->peer.readAllStandardOutput();
                return line.contains('\n');
            },
            20000))
        return false;
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "ready")
        return false;
    setup->peerId = QString::fromUtf8(words.at(1));
    const quint16 peerPort = quint16(words.at(2).toInt());
    setup->shareId = QString::fromUtf8(words.at(3));

    bool paired = false;
    QObject::connect(manager, &LanTransferManager::pairingPrompt, manager, [manager](const LanPairingPrompt &prompt) {
        manager->completePairing(prompt.connectionId, true, true);
    });
    QObject::connect(manager, &LanTransferManager::pairingFinished, manager,
                     [&paired](bool success, const QString &, const LanPeerInfo &) { paired = success; });
    manager->connectAndPair(QStringLiteral("127.0.0.1"), peerPort);
    if (!benchLanJobsWaitFor([&paired] { return paired; }, 20000))
        return false;

    const int bigMb = benchLanJobsEnvInt("PELMORA_BENCH_LANJOBS_BIG_MB", 1024);
    const int files = benchLanJobsEnvInt("PELMORA_BENCH_LANJOBS_FILES", 10000);
    const int fileBytes = benchLanJobsEnvInt("PELMORA_BENCH_LANJOBS_FILE_BYTES", 4096);
    QDir().mkpath(setup->source.filePath(QStringLiteral("big")));
    if (!benchLanJobsWrite(setup->source.filePath(QStringLiteral("big/recording.ts")), qint64(bigMb) << 20, 7))
        return false;
    for (int i = 0; i < files; ++i) {
        const QString folder = setup->source.filePath(QStringLiteral("small/d%1").arg(i / 500));
        if (i % 500 == 0)
            QDir().mkpath(folder);
        if (!benchLanJobsWrite(folder + QStringLiteral("/f%1.bin").arg(i), fileBytes, char(i)))
            return false;
    }

    setup->host = std::make_unique<QWidget>();
    setup->host->resize(800, 600);
    setup->host->show();
    setup->controller = new LanTransferUiController(setup->host.get(), setup->host.get());
    setup->ready = true;
    std::printf("payloads: one file of %d MiB; %d files of %d bytes\n", bigMb, files, fileBytes);
    return true;
}

void benchLanJobsClearShare()
{
    const QString root = g_benchLanJobs->share.path();
    for (const QString &name : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QDir child(root + QLatin1Char('/') + name);
        if (child.exists())
            child.removeRecursively();
        else
            QFile::remove(root + QLatin1Char('/') + name);
    }
}

// One upload of `path` into the share root the given way; seconds, or -1.
double benchLanJobsRun(BenchLanJobsWay way, const QString &path)
{
    BenchLanJobsSetup *setup = g_benchLanJobs;
    LanTransferManager *manager = LanTransferManager::instance();
    bool finished = false;
    bool ok = false;
    const QMetaObject::Connection connection = QObject::connect(
        manager, &LanTransferManager::transferFinished, manager,
        [&](bool success, bool, const QString &, const TransferProgressState &) {
            finished = true;
            ok = success;
        });
    qint64 longestGapMs = 0;
    QElapsedTimer gap;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { longestGapMs = qMax(longestGapMs, gap.restart()); });

    const auto start = std::chrono::steady_clock::now();
    if (way == BenchLanJobsWay::ManagerAlone) {
        TransferRequest request;
        request.requestId = QUuid::createUuid();
        request.targetDeviceId = setup->peerId;
        QString error;
        LanItemEnumerator::enumerate({path}, nullptr, &request.items, &error);
        request.extra.insert(QStringLiteral("shareId"), setup->shareId);
        request.extra.insert(QStringLiteral("destinationRelativePath"), QString());
        request.extra.insert(QStringLiteral("direction"), QStringLiteral("upload"));
        request.extra.insert(QStringLiteral("conflictPolicy"), QStringLiteral("autoRename"));
        manager->submitTransferRequest(request, setup->peerId);
    } else {
        AppSettingsStore::setValue(QStringLiteral("transfer/autoShowProgressLan"),
                                   way == BenchLanJobsWay::WindowShown);
        if (way == BenchLanJobsWay::WindowHidden && setup->controller->progressWindow())
            setup->controller->progressWindow()->hide();
        gap.start();
        heartbeat.start();
        setup->controller->startUploadToShare({path}, FileEndpointId::lan(setup->peerId, setup->shareId, QString()),
                                              false);
    }
    const bool done = benchLanJobsWaitFor([&finished] { return finished; }, kBenchLanJobsWaitMs);
    const double seconds = PelmoraBench::secondsSince(start);
    heartbeat.stop();
    QObject::disconnect(connection);
    if (way != BenchLanJobsWay::ManagerAlone) {
        qint64 &stall = g_benchLanJobsStallMs[int(way)];
        stall = qMax(stall, longestGapMs);
        if (way == BenchLanJobsWay::WindowShown) {
            TransferProgressWindow *window = setup->controller->progressWindow();
            if (!window || !window->isVisible())
                std::printf("note: the progress window was not visible in a \"window shown\" round\n");
        }
    }
    benchLanJobsClearShare();
    return done && ok ? seconds : -1.0;
}

void BM_LanJobsAlternatingRounds(benchmark::State &state)
{
    if (!g_benchLanJobs || !g_benchLanJobs->ready) {
        state.SkipWithError("the peer could not be set up");
        return;
    }
    const QList<QPair<QString, QString>> payloads{
        {QStringLiteral("1 large file"), g_benchLanJobs->source.filePath(QStringLiteral("big"))},
        {QStringLiteral("many small files"), g_benchLanJobs->source.filePath(QStringLiteral("small"))}};
    const BenchLanJobsWay ways[] = {BenchLanJobsWay::WindowShown, BenchLanJobsWay::WindowHidden,
                                    BenchLanJobsWay::ManagerAlone};
    const int rounds = PelmoraBench::rounds(3);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round) {
            for (const auto &payload : payloads) {
                // The order of the ways turns with every round.
                for (int i = 0; i < 3; ++i) {
                    const BenchLanJobsWay way = ways[(i + round) % 3];
                    const double seconds = benchLanJobsRun(way, payload.second);
                    if (seconds < 0) {
                        state.SkipWithError("a transfer failed");
                        return;
                    }
                    g_benchLanJobsSeconds[payload.first][int(way)].push_back(seconds);
                }
            }
        }
        state.SetIterationTime(PelmoraBench::secondsSince(start));
    }
    for (const auto &payload : g_benchLanJobsSeconds) {
        const double alone = PelmoraBench::median(payload.second.at(int(BenchLanJobsWay::ManagerAlone)));
        for (const BenchLanJobsWay way : ways) {
            const double median = PelmoraBench::median(payload.second.at(int(way)));
            const std::string key = payload.first.toStdString() + ", " + benchLanJobsWayName(way);
            state.counters[key + " s"] = median;
            if (way != BenchLanJobsWay::ManagerAlone && alone > 0)
                state.counters[key + " overhead %"] = (median - alone) * 100.0 / alone;
        }
    }
}

void benchLanJobsReport()
{
    bool within = true;
    for (const auto &payload : g_benchLanJobsSeconds) {
        const double alone = PelmoraBench::median(payload.second.at(int(BenchLanJobsWay::ManagerAlone)));
        for (const auto &entry : payload.second) {
            const double median = PelmoraBench::median(entry.second);
            const double overhead = alone > 0 ? (median - alone) * 100.0 / alone : 0.0;
            std::printf("%-18s %-27s median %8.3f s", qPrintable(payload.first),
                        benchLanJobsWayName(BenchLanJobsWay(entry.first)), median);
            if (entry.first != int(BenchLanJobsWay::ManagerAlone)) {
                std::printf("  overhead %+6.1f %% (goal <= 10 %%)", overhead);
                within = within && overhead <= 10.0;
            }
            std::printf("\n");
        }
    }
    for (const auto &stall : g_benchLanJobsStallMs) {
        std::printf("GUI thread longest stall, %s: %lld ms (goal <= 100)\n",
                    benchLanJobsWayName(BenchLanJobsWay(stall.first)), static_cast<long long>(stall.second));
        within = within && stall.second <= 100;
    }
    std::printf("%s\n", within ? "all goals met" : "a goal was missed");
}

} // namespace

BENCHMARK(BM_LanJobsAlternatingRounds)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--peer") == 0)
        return benchLanJobsPeerMain(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("PELMORA_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    LanEngineLink::install();
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    LanSettings::setIntroShown(true);
    benchmark::Initialize(&argc, argv);
    if (!benchLanJobsPrepare(QCoreApplication::applicationFilePath()))
        std::printf("setup failed: the peer did not start or pair\n");
    benchmark::RunSpecifiedBenchmarks();
    benchLanJobsReport();
    if (g_benchLanJobs) {
        delete g_benchLanJobs->controller;
        g_benchLanJobs->controller = nullptr;
        g_benchLanJobs->peer.kill();
        g_benchLanJobs->peer.waitForFinished(5000);
    }
    LanTransferManager::instance()->shutdown();
    delete g_benchLanJobs;
    benchmark::Shutdown();
    return 0;
}
