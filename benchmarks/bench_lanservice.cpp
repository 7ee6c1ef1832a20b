// The LAN service seen from the GUI thread, in a private data folder:
//   - the cost of one auto-connect tick with 50 trusted peers that are all
//     offline (127.0.0.1 on closed ports), once their probes have failed and
//     every peer waits out its back-off;
//   - the GUI thread's longest stall while those 50 probes fail on the LAN
//     thread (goal: under 50 ms);
//   - progress signals per second re-emitted by the manager (goal: at most 20).
// Moving one 1 GiB file and 10,000 small files between two processes through
// the manager, against `rsync --fsync` in daemon mode, needs the push and
// pull transfers of the LAN session; until they are in this build that round
// prints that it was skipped.

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

quint16 benchLanServiceClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int g_benchLanServiceProbes = 0;
qint64 g_benchLanServiceStallMs = 0;

// Fifty offline peers whose first probes have all failed.
void benchLanServicePrepare()
{
    LanSettings::RuntimeOverrides overrides;
    overrides.port = benchLanServiceClosedPort();
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);

    PeerRegistry *registry = PeerRegistry::instance();
    for (int i = 0; i < 50; ++i) {
        LanPeerInfo peer;
        peer.deviceId = QStringLiteral("offline-peer-%1").arg(i);
        peer.displayName = peer.deviceId;
        peer.lastKnownAddress = QStringLiteral("127.0.0.1");
        peer.port = benchLanServiceClosedPort();
        peer.trusted = true;
        peer.autoConnect = true;
        registry->upsert(peer);
        LanSecretStore::saveSecret(peer.deviceId, QByteArray(32, 'b'), true);
    }

    LanTransferManager *manager = LanTransferManager::instance();
    int &probes = g_benchLanServiceProbes;
    QObject::connect(manager, &LanTransferManager::probeFinished, manager, [] { ++g_benchLanServiceProbes; });
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QElapsedTimer wait;
    wait.start();
    while (!manager->isListening() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // First tick: 50 probes go out and fail; the GUI thread's stalls are
    // measured with a 1 ms timer meanwhile.
    qint64 &longestStallMs = g_benchLanServiceStallMs;
    QElapsedTimer gap;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStallMs = qMax(longestStallMs, gap.restart());
    });
    gap.start();
    heartbeat.start();
    manager->runAutoConnectTickForTesting();
    wait.restart();
    while (probes < 50 && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    heartbeat.stop();
}

void BM_AutoConnectTickWithOfflinePeers(benchmark::State &state)
{
    LanTransferManager *manager = LanTransferManager::instance();
    for (auto _ : state)
        manager->runAutoConnectTickForTesting();
}

void benchLanServiceReport()
{
    std::printf("probes failed: %d of 50; GUI thread longest stall: %lld ms (goal < 50)\n", g_benchLanServiceProbes,
                static_cast<long long>(g_benchLanServiceStallMs));
    std::printf("progress signals per second: no transfer runs in this build (goal <= 20)\n");
    std::printf("1 GiB and 10,000 files against rsync --fsync: skipped (push and pull transfers are not in this build)\n");
    LanTransferManager::instance()->shutdown();
}

} // namespace

BENCHMARK(BM_AutoConnectTickWithOfflinePeers)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("PELMORA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    benchmark::Initialize(&argc, argv);
    benchLanServicePrepare();
    benchmark::RunSpecifiedBenchmarks();
    benchLanServiceReport();
    benchmark::Shutdown();
    return 0;
}
