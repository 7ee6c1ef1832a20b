// The endpoint sort coordinator distributing 100,000 files of a peer's share
// into a local folder (BENCH_ENDPOINTSORT_FILES overrides the count): the
// peer is this program again, started as a child with its own data folder
// and running the real LAN service on 127.0.0.1. Printed: the time of each
// phase of the job as the coordinator reports it (listing on the peer, rule
// planning here, building the plan, the transfer with its manifest) and the
// whole job.

#include "lan/service/LanEngineLink.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int benchEndpointSortCount()
{
    const int count = qEnvironmentVariableIntValue("BENCH_ENDPOINTSORT_FILES");
    return count > 0 ? count : 100000;
}

quint16 benchEndpointSortFreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void benchEndpointSortLoopback(quint16 port)
{
    LanSettings::RuntimeOverrides overrides;
    overrides.port = port;
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
}

// The child: the LAN service with one share, accepting every pairing.
int benchEndpointSortPeer(const QString &sharePath)
{
    benchEndpointSortLoopback(benchEndpointSortFreePort());
    LanShare share;
    share.displayName = QStringLiteral("Rec");
    share.localPath = sharePath;
    share.id = makeLanShareId(share.displayName, {});
    share.permissions = LanSharePermission::ReadWrite;
    LanShareRegistry::instance()->upsert(share);
    LanTransferManager *manager = LanTransferManager::instance();
    QObject::connect(manager, &LanTransferManager::pairingPrompt, manager,
                     [manager](const LanPairingPrompt &prompt) { manager->completePairing(prompt.connectionId, true, true); });
    QObject::connect(manager, &LanTransferManager::serverStateChanged, manager,
                     [share](bool listening, quint16 port, const QString &) {
                         if (!listening)
                             return;
                         std::printf("ready %u %s %s\n", unsigned(port), qPrintable(LanSettings::deviceId()),
                                     qPrintable(share.id));
                         std::fflush(stdout);
                     });
    manager->initialize();
    const int code = QCoreApplication::exec();
    manager->shutdown();
    return code;
}

bool benchEndpointSortWrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QJsonArray benchEndpointSortRules()
{
    SortRuleSet set;
    set.id = QStringLiteral("bench");
    set.name = QStringLiteral("bench");
    for (int i = 0; i < 10; ++i) {
        SortRuleSetCondition pattern;
        pattern.id = QStringLiteral("c%1").arg(i);
        pattern.fileNameTabEnabled = true;
        pattern.fileNameCondition.fileNameSortMode = FileNameSortMode::NormalCandidates;
        pattern.fileNameCondition.firstCandidate = QStringLiteral("show%1_").arg(i);
        pattern.parentFolderName = QStringLiteral("Show %1").arg(i);
        set.conditions.append(pattern);
    }
    return QJsonArray{set.toJson()};
}

void BM_EndpointSortDistribution(benchmark::State &state)
{
    const int count = benchEndpointSortCount();
    QTemporaryDir work;
    const QString share = work.path() + QStringLiteral("/share");
    const QString dest = work.path() + QStringLiteral("/dest");
    QDir().mkpath(dest);
    for (int folder = 0; folder < 100; ++folder)
        QDir().mkpath(share + QStringLiteral("/in/f%1").arg(folder));
    for (int i = 0; i < count; ++i) {
        benchEndpointSortWrite(share + QStringLiteral("/in/f%1/show%2_ep%3.ts").arg(i % 100).arg(i % 10).arg(i),
                               QByteArray::number(i));
    }

    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), work.path() + QStringLiteral("/peer-data"));
    peer.setProcessEnvironment(env);
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--endpointsort-peer"), share});
    QString readyLine;
    QElapsedTimer wait;
    wait.start();
    while (readyLine.isEmpty() && wait.elapsed() < 20000) {
        peer.waitForReadyRead(200);
        readyLine = QString::fromUtf8(peer.readAllStandardOutput()).trimmed();
    }
    const QStringList ready = readyLine.split(QLatin1Char(' '));
    if (ready.size() < 4) {
        state.SkipWithError("the peer did not start");
        return;
    }
    const quint16 peerPort = quint16(ready.at(1).toUInt());
    const QString peerId = ready.at(2);
    const QString shareId = ready.at(3);

    benchEndpointSortLoopback(benchEndpointSortFreePort());
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    bool paired = false;
    QObject::connect(manager, &LanTransferManager::pairingPrompt, manager,
                     [manager](const LanPairingPrompt &prompt) { manager->completePairing(prompt.connectionId, true, true); });
    QObject::connect(manager, &LanTransferManager::pairingFinished, manager,
                     [&paired](bool success) { paired = success; });
    manager->connectAndPair(QStringLiteral("127.0.0.1"), peerPort);
    wait.restart();
    while (!paired && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!paired) {
        state.SkipWithError("pairing failed");
        return;
    }

    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 phaseStart[6] = {-1, -1, -1, -1, -1, -1};
        bool done = false;
        bool ok = false;
        QString message;
        QObject context;
        QObject::connect(coordinator, &EndpointSortCoordinator::progress, &context,
                         [&](const TransferProgressState &progress) {
                             const int phase = int(progress.phase);
                             if (phase >= 1 && phase <= 5 && phaseStart[phase] < 0)
                                 phaseStart[phase] = clock.elapsed();
                         });
        QObject::connect(manager, &LanTransferManager::progressUpdated, &context,
                         [&](const TransferProgressState &progress) {
                             if (progress.status == TransferSessionStatus::Transferring && phaseStart[5] < 0)
                                 phaseStart[5] = clock.elapsed();
                         });
        QObject::connect(coordinator, &EndpointSortCoordinator::finished, &context,
                         [&](const QString &, bool success, const QString &, const QString &text) {
                             done = true;
                             ok = success;
                             message = text;
                         });
        clock.start();
        coordinator->start({FileEndpointId::lan(peerId, shareId, QStringLiteral("in"))}, FileEndpointId::local(dest),
                           false, benchEndpointSortRules(), QJsonArray(), TransferConflictPolicy::Overwrite);
        // Waits in the event loop, not in a spin, so this process's own CPU
        // time is the job's.
        QEventLoop loop;
        QObject::connect(coordinator, &EndpointSortCoordinator::finished, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        const qint64 total = clock.elapsed();
        const char *names[6] = {"", "listing on the peer", "rule planning here", "building the plan",
                                "manifest and transfer", "transferring"};
        std::printf("distribution of %d remote files: %s (%s)\n", count, ok ? "ok" : "failed", qPrintable(message));
        for (int phase = 1; phase <= 5; ++phase) {
            if (phaseStart[phase] < 0)
                continue;
            qint64 end = total;
            for (int next = phase + 1; next <= 5; ++next) {
                if (phaseStart[next] >= 0) {
                    end = phaseStart[next];
                    break;
                }
            }
            std::printf("  phase %d %-22s %8lld ms\n", phase, names[phase], static_cast<long long>(end - phaseStart[phase]));
            state.counters[QStringLiteral("phase%1_ms").arg(phase).toStdString()] = double(end - phaseStart[phase]);
        }
        std::printf("  whole job %27lld ms\n", static_cast<long long>(total));
        state.counters["total_ms"] = double(total);
    }
    manager->shutdown();
    peer.kill();
    peer.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_EndpointSortDistribution)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    const bool peerMode = argc >= 3 && QByteArray(argv[1]) == "--endpointsort-peer";
    QTemporaryDir data;
    if (!peerMode)
        qputenv("PELMORA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    LanEngineLink::install();
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    if (peerMode)
        return benchEndpointSortPeer(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
