// The LAN service seen from the GUI thread, in a private data folder:
//   - the cost of one auto-connect tick with 50 trusted peers that are all
//     offline (127.0.0.1 on closed ports), once their probes have failed and
//     every peer waits out its back-off;
//   - the GUI thread's longest stall while those 50 probes fail on the LAN
//     thread (goal: under 50 ms);
//   - moving one 1 GiB file and 10,000 files of 4-64 KiB from this process
//     through the manager to the service-mode test peer (this program
//     started again as a child with its own data folder, listening on
//     127.0.0.1), in rounds alternating with `rsync --fsync` in daemon mode
//     on 127.0.0.1 when rsync is installed: throughput, the GUI thread's
//     longest stall during the transfer (goal: under 50 ms) and the
//     manager's progress signals per second (goal: at most 20); the same
//     trees pulled back from the peer's share of them.
// PELMORA_BENCH_BIG_MB and PELMORA_BENCH_FILES make the transfer smaller,
// PELMORA_BENCH_ROUNDS sets the rounds (3), PELMORA_BENCH_DIR the folder the
// files go to (a temporary folder).

#include "lan/service/LanEngineLink.h"
#include "BenchStats.h"
#include "BenchPeerProcess.h"
#include "LanTestPeer.h"
#include "LanTestTree.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// ---- The transfer half ---------------------------------------------------

// The service-mode test peer, this program run again with --lan-peer.
struct BenchLanServicePeer : PelmoraBench::JsonLinesProcess
{
    QString deviceId;
    quint16 port = 0;
};

int benchLanServiceEnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Writes `size` bytes that do not compress.
bool benchLanServiceWriteFile(const QString &path, qint64 size, quint64 seed)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<quint64> chunk(512 * 1024); // 4 MiB
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    bool ok = true;
    for (qint64 left = size; left > 0 && ok;) {
        for (quint64 &word : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const size_t n = size_t(qMin<qint64>(left, qint64(chunk.size() * sizeof(quint64))));
        ok = ::write(fd, chunk.data(), n) == ssize_t(n);
        left -= qint64(n);
    }
    return ::close(fd) == 0 && ok;
}

struct BenchLanServiceRound
{
    bool ok = false;
    QString message;
    double seconds = 0;
    qint64 stallMs = 0;
    int progressSignals = 0;
    int peakProgressPerSecond = 0; // in any one-second window
};

struct BenchLanServiceFigures
{
    std::vector<double> managerSeconds;
    std::vector<double> rsyncSeconds;
    qint64 longestStallMs = 0;
    QStringList stallsMs; // per round
    double worstProgressPerSecond = 0; // signals / transfer seconds, worst round
    int peakProgressPerSecond = 0;
    int failures = 0;
    QString lastFailure;
};

class BenchLanServiceTransfers
{
public:
    qint64 bigBytes = 0;
    int smallFiles = 0;
    qint64 smallBytes = 0;
    QList<TransferItem> bigItems;
    QList<TransferItem> smallItems;
    BenchLanServiceFigures big;
    BenchLanServiceFigures small;
    BenchLanServiceFigures bigPull;
    BenchLanServiceFigures smallPull;
    QString rsyncPath;
    QString rsyncProblem; // why rsync rounds did not run
    QString setupError;

    bool setUp()
    {
        if (m_ready || !setupError.isEmpty())
            return m_ready;
        bigBytes = qint64(benchLanServiceEnvInt("PELMORA_BENCH_BIG_MB", 1024)) * 1024 * 1024;
        smallFiles = benchLanServiceEnvInt("PELMORA_BENCH_FILES", 10000);
        const QString base = qEnvironmentVariable("PELMORA_BENCH_DIR");
        m_root = std::make_unique<QTemporaryDir>(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/pelmora-bench-XXXXXX")
                                                                : base + QStringLiteral("/pelmora-bench-XXXXXX"));
        if (!m_root->isValid())
            return fail(QStringLiteral("no work folder"));
        const QString source = m_root->filePath(QStringLiteral("source"));
        m_inbox = m_root->filePath(QStringLiteral("inbox"));
        m_pulled = m_root->filePath(QStringLiteral("pulled"));
        QDir().mkpath(m_pulled);
        m_rsyncInbox = m_root->filePath(QStringLiteral("rsync-inbox"));
        QDir().mkpath(source + QStringLiteral("/big"));
        QDir().mkpath(m_inbox);
        QDir().mkpath(m_rsyncInbox);
        if (!benchLanServiceWriteFile(source + QStringLiteral("/big/recording.ts"), bigBytes, 1))
            return fail(QStringLiteral("cannot write the big file"));
        quint64 x = 0x2545F4914F6CDD1Dull;
        for (int i = 0; i < smallFiles; ++i) {
            const QString folder = source + QStringLiteral("/small/d%1").arg(i / 100, 3, 10, QLatin1Char('0'));
            if (i % 100 == 0)
                QDir().mkpath(folder);
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const qint64 size = 4096 + qint64(x % (60 * 1024 + 1)); // 4..64 KiB
            smallBytes += size;
            if (!benchLanServiceWriteFile(folder + QStringLiteral("/f%1.bin").arg(i, 5, 10, QLatin1Char('0')), size,
                                          quint64(i) + 7))
                return fail(QStringLiteral("cannot write the small files"));
        }
        ::sync();
        QString error;
        if (!LanItemEnumerator::enumerate({ source + QStringLiteral("/big") }, nullptr, &bigItems, &error)
            || !LanItemEnumerator::enumerate({ source + QStringLiteral("/small") }, nullptr, &smallItems, &error))
            return fail(QStringLiteral("enumeration failed: %1").arg(error));
        m_source = source;
        if (!startPeer())
            return false;
        startRsync();
        m_ready = true;
        return true;
    }

    // One push through the manager, or one pull of the same tree from the
    // peer's share of the source folder; the received tree is removed
    // afterwards.
    BenchLanServiceRound transferRound(bool pull, const QList<TransferItem> &items, const QString &topName)
    {
        BenchLanServiceRound round;
        LanTransferManager *manager = LanTransferManager::instance();
        const int peerFinishedBefore = m_peer.count("transferFinished");
        QList<qint64> stamps;
        QElapsedTimer clock;
        bool done = false;
        const QMetaObject::Connection progress = QObject::connect(
            manager, &LanTransferManager::progressUpdated, [&] { stamps << clock.elapsed(); });
        QEventLoop loop;
        const QMetaObject::Connection finished = QObject::connect(
            manager, &LanTransferManager::transferFinished,
            [&](bool ok, bool, const QString &message, const TransferProgressState &) {
                round.ok = ok;
                round.message = message;
                done = true;
                loop.quit();
            });
        // The GUI thread's stalls, seen by a 1 ms timer on it.
        QElapsedTimer gap;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { round.stallMs = qMax(round.stallMs, gap.restart()); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

        TransferRequest request;
        if (pull) {
            TransferItem folder;
            folder.relativePath = topName;
            folder.type = TransferItemType::Directory;
            request.items = { folder };
            request.destinationHint = m_pulled;
            request.extra.insert(QStringLiteral("shareId"), m_shareId);
        } else {
            request.items = items;
            request.targetDeviceId = m_peer.deviceId;
        }
        clock.start();
        gap.start();
        heartbeat.start();
        limit.start(60 * 60 * 1000);
        if (pull ? manager->submitDownloadRequest(request, m_peer.deviceId)
                 : manager->submitTransferRequest(request, m_peer.deviceId))
            loop.exec();
        else
            round.message = QStringLiteral("not submitted");
        round.seconds = double(clock.nsecsElapsed()) / 1e9;
        round.stallMs = qMax(round.stallMs, gap.elapsed());
        heartbeat.stop();
        QObject::disconnect(progress);
        QObject::disconnect(finished);
        if (!done)
            round.message = QStringLiteral("no end within the hour");
        if (round.ok) {
            for (const TransferFileOutcome &outcome : manager->lastFileOutcomes())
                if (outcome.status() != 0) {
                    round.ok = false;
                    round.message = QStringLiteral("file not done: %1").arg(outcome.relativePath);
                    break;
                }
        }
        round.progressSignals = int(stamps.size());
        for (int i = 0, j = 0; i < stamps.size(); ++i) {
            while (stamps.at(i) - stamps.at(j) >= 1000)
                ++j;
            round.peakProgressPerSecond = qMax(round.peakProgressPerSecond, i - j + 1);
        }
        // The receiver has ended its side too before the next round.
        PelmoraBench::waitForEvents([&] { return m_peer.count("transferFinished") > peerFinishedBefore; }, 120000);
        lanTestRemoveTree(AT_FDCWD, NativePath::encode((pull ? m_pulled : m_inbox) + QLatin1Char('/') + topName));
        return round;
    }

    // One rsync run into its daemon; -1 when it failed.
    double rsyncRound(const QString &topName)
    {
        QProcess rsync;
        rsync.setProgram(rsyncPath);
        rsync.setArguments({ QStringLiteral("-a"), QStringLiteral("--fsync"), QStringLiteral("--whole-file"),
                             m_source + QLatin1Char('/') + topName,
                             QStringLiteral("rsync://127.0.0.1:%1/bench/").arg(m_rsyncPort) });
        const auto start = std::chrono::steady_clock::now();
        rsync.start();
        const bool ok = rsync.waitForFinished(60 * 60 * 1000) && rsync.exitStatus() == QProcess::NormalExit
            && rsync.exitCode() == 0;
        const double seconds = PelmoraBench::secondsSince(start);
        if (!ok)
            rsyncProblem = QStringLiteral("rsync failed: %1").arg(QString::fromLocal8Bit(rsync.readAllStandardError()).trimmed());
        lanTestRemoveTree(AT_FDCWD, NativePath::encode(m_rsyncInbox + QLatin1Char('/') + topName));
        return ok ? seconds : -1;
    }

    bool rsyncRunning() const { return m_rsyncDaemon && m_rsyncDaemon->state() == QProcess::Running && rsyncProblem.isEmpty(); }

    void tearDown()
    {
        if (m_peer.process.state() != QProcess::NotRunning) {
            m_peer.process.kill();
            m_peer.process.waitForFinished(5000);
        }
        if (m_rsyncDaemon && m_rsyncDaemon->state() != QProcess::NotRunning) {
            m_rsyncDaemon->terminate();
            if (!m_rsyncDaemon->waitForFinished(5000))
                m_rsyncDaemon->kill();
            m_rsyncDaemon->waitForFinished(5000);
        }
        m_rsyncDaemon.reset();
    }

private:
    bool fail(const QString &why)
    {
        setupError = why;
        return false;
    }

    bool startPeer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString data = m_root->filePath(QStringLiteral("peer-data"));
        QDir().mkpath(data);
        env.insert(QStringLiteral("PELMORA_DATA_DIR"), data);
        m_peer.process.setProcessEnvironment(env);
        m_peer.process.setProgram(QCoreApplication::applicationFilePath());
        m_peer.process.setArguments({ QStringLiteral("--lan-peer"), QStringLiteral("--service"),
                                      QStringLiteral("--answer-offer"),
                                      QStringLiteral("accept:overwrite:%1").arg(m_inbox), QStringLiteral("--share"),
                                      QStringLiteral("Source:%1").arg(m_source) });
        m_peer.process.setProcessChannelMode(QProcess::SeparateChannels);
        m_peer.process.setStandardErrorFile(m_root->filePath(QStringLiteral("peer-stderr.log")));
        QObject::connect(&m_peer.process, &QProcess::readyReadStandardOutput, &m_peer.process, [this] { m_peer.read(); });
        m_peer.process.start();
        if (!m_peer.process.waitForStarted(10000)
            || !PelmoraBench::waitForEvents([this] { return m_peer.count("ready") > 0; }, 20000))
            return fail(QStringLiteral("the test peer did not start"));
        m_peer.deviceId = m_peer.last("ready").value(QStringLiteral("deviceId")).toString();
        m_shareId = m_peer.last("share").value(QStringLiteral("shareId")).toString();
        m_peer.port = quint16(m_peer.last("ready").value(QStringLiteral("port")).toInt());

        LanTransferManager *manager = LanTransferManager::instance();
        QList<LanPairingPrompt> prompts;
        int pairings = 0;
        bool paired = false;
        const QMetaObject::Connection a = QObject::connect(manager, &LanTransferManager::pairingPrompt,
                                                           [&](const LanPairingPrompt &p) { prompts << p; });
        const QMetaObject::Connection b = QObject::connect(manager, &LanTransferManager::pairingFinished,
                                                           [&](bool ok, const QString &, const LanPeerInfo &) {
                                                               ++pairings;
                                                               paired = ok;
                                                           });
        manager->connectAndPair(QStringLiteral("127.0.0.1"), m_peer.port);
        const bool prompted = PelmoraBench::waitForEvents([&] { return !prompts.isEmpty(); }, 20000);
        if (prompted)
            manager->completePairing(prompts.first().connectionId, true, true);
        PelmoraBench::waitForEvents([&] { return pairings > 0; }, 20000);
        QObject::disconnect(a);
        QObject::disconnect(b);
        return paired || fail(QStringLiteral("pairing with the test peer failed"));
    }

    void startRsync()
    {
        rsyncPath = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        if (rsyncPath.isEmpty()) {
            rsyncProblem = QStringLiteral("rsync is not installed");
            return;
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_rsyncPort = probe.serverPort();
        probe.close();
        const QString config = m_root->filePath(QStringLiteral("rsyncd.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            rsyncProblem = QStringLiteral("cannot write rsyncd.conf");
            return;
        }
        // The daemon keeps this user (as root it would switch to nobody,
        // who cannot write into the private work folder).
        file.write(QStringLiteral("use chroot = no\npid file = %1\nuid = %3\ngid = %4\n[bench]\npath = %2\nread only = no\n")
                       .arg(m_root->filePath(QStringLiteral("rsyncd.pid")), m_rsyncInbox)
                       .arg(::getuid())
                       .arg(::getgid())
                       .toUtf8());
        file.close();
        m_rsyncDaemon = std::make_unique<QProcess>();
        m_rsyncDaemon->setProgram(rsyncPath);
        m_rsyncDaemon->setArguments({ QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                                      QStringLiteral("--config=%1").arg(config), QStringLiteral("--address=127.0.0.1"),
                                      QStringLiteral("--port=%1").arg(m_rsyncPort) });
        m_rsyncDaemon->start();
        const bool listening = m_rsyncDaemon->waitForStarted(10000) && PelmoraBench::waitForEvents([this] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_rsyncPort);
            return socket.waitForConnected(200);
        }, 10000);
        if (!listening)
            rsyncProblem = QStringLiteral("the rsync daemon did not start");
    }

    bool m_ready = false;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_source;
    QString m_inbox;
    QString m_pulled;
    QString m_shareId;
    QString m_rsyncInbox;
    BenchLanServicePeer m_peer;
    std::unique_ptr<QProcess> m_rsyncDaemon;
    quint16 m_rsyncPort = 0;
};

BenchLanServiceTransfers &benchLanServiceTransfers()
{
    static BenchLanServiceTransfers transfers;
    return transfers;
}

// Rounds alternate: the manager, then rsync (when it runs), and again.
void benchLanServiceTransferRounds(benchmark::State &state, bool bigFile, bool pull = false)
{
    BenchLanServiceTransfers &t = benchLanServiceTransfers();
    if (!t.setUp()) {
        state.SkipWithError(qPrintable(t.setupError));
        return;
    }
    BenchLanServiceFigures &figures = pull ? (bigFile ? t.bigPull : t.smallPull) : (bigFile ? t.big : t.small);
    const QList<TransferItem> &items = bigFile ? t.bigItems : t.smallItems;
    const QString top = bigFile ? QStringLiteral("big") : QStringLiteral("small");
    const qint64 bytes = bigFile ? t.bigBytes : t.smallBytes;
    const int files = bigFile ? 1 : t.smallFiles;
    for (auto _ : state) {
        const BenchLanServiceRound round = t.transferRound(pull, items, top);
        state.SetIterationTime(round.seconds);
        if (!round.ok) {
            ++figures.failures;
            figures.lastFailure = round.message;
        }
        figures.managerSeconds.push_back(round.seconds);
        figures.longestStallMs = qMax(figures.longestStallMs, round.stallMs);
        figures.stallsMs << QString::number(round.stallMs);
        figures.worstProgressPerSecond =
            qMax(figures.worstProgressPerSecond, round.progressSignals / qMax(round.seconds, 1e-9));
        figures.peakProgressPerSecond = qMax(figures.peakProgressPerSecond, round.peakProgressPerSecond);
        if (!pull && t.rsyncRunning()) {
            const double seconds = t.rsyncRound(top);
            if (seconds >= 0)
                figures.rsyncSeconds.push_back(seconds);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * files);
    state.counters["stall_ms"] = double(figures.longestStallMs);
    state.counters["progress_peak_per_s"] = double(figures.peakProgressPerSecond);
}

void BM_PushOneBigFileThroughManager(benchmark::State &state)
{
    benchLanServiceTransferRounds(state, true);
}

void BM_PushSmallFilesThroughManager(benchmark::State &state)
{
    benchLanServiceTransferRounds(state, false);
}

void BM_PullOneBigFileThroughManager(benchmark::State &state)
{
    benchLanServiceTransferRounds(state, true, true);
}

void BM_PullSmallFilesThroughManager(benchmark::State &state)
{
    benchLanServiceTransferRounds(state, false, true);
}

void benchLanServicePrintTransfer(const char *what, const BenchLanServiceFigures &f, qint64 bytes, int files,
                                  const BenchLanServiceTransfers &t)
{
    if (f.managerSeconds.empty()) {
        std::printf("%s: not run\n", what);
        return;
    }
    const double seconds = PelmoraBench::median(f.managerSeconds);
    const double mbps = double(bytes) / 1e6 / seconds;
    const bool pulled = &f == &t.bigPull || &f == &t.smallPull;
    std::printf("%s %s the manager: %zu rounds, median %.2f s, %.1f MB/s, %.1f files/s%s\n", what,
                pulled ? "pulled from the peer through" : "pushed through",
                f.managerSeconds.size(), seconds, mbps, double(files) / seconds,
                f.failures ? qPrintable(QStringLiteral(" (%1 rounds FAILED: %2)").arg(f.failures).arg(f.lastFailure)) : "");
    std::printf("  GUI thread longest stall during the transfer: %lld ms (goal < 50; rounds: %s ms)\n",
                static_cast<long long>(f.longestStallMs), qPrintable(f.stallsMs.join(QStringLiteral(", "))));
    std::printf("  progress signals: at most %d in any one-second window (goal <= 20); whole transfer %.1f per second "
                "(worst round, start-up states included)\n",
                f.peakProgressPerSecond, f.worstProgressPerSecond);
    if (pulled)
        return;
    if (f.rsyncSeconds.empty()) {
        std::printf("  rsync --fsync (daemon on 127.0.0.1): skipped (%s)\n", qPrintable(t.rsyncProblem));
        return;
    }
    const double rsyncSeconds = PelmoraBench::median(f.rsyncSeconds);
    std::printf("  rsync --fsync (daemon on 127.0.0.1): median %.2f s, %.1f MB/s, %.1f files/s; manager/rsync %.2fx\n",
                rsyncSeconds, double(bytes) / 1e6 / rsyncSeconds, double(files) / rsyncSeconds, rsyncSeconds / seconds);
}

void benchLanServiceReport()
{
    std::printf("probes failed: %d of 50; GUI thread longest stall: %lld ms (goal < 50)\n", g_benchLanServiceProbes,
                static_cast<long long>(g_benchLanServiceStallMs));
    BenchLanServiceTransfers &t = benchLanServiceTransfers();
    if (!t.setupError.isEmpty())
        std::printf("transfers: not run (%s)\n", qPrintable(t.setupError));
    benchLanServicePrintTransfer(qPrintable(QStringLiteral("one file of %1 MiB").arg(t.bigBytes / (1024 * 1024))), t.big,
                                 t.bigBytes, 1, t);

    const QString smallName = QStringLiteral("%1 files of 4-64 KiB (%2 MB)").arg(t.smallFiles).arg(t.smallBytes / 1000000);
    const QString bigName = QStringLiteral("one file of %1 MiB").arg(t.bigBytes / (1024 * 1024));
    benchLanServicePrintTransfer(qPrintable(smallName), t.small, t.smallBytes, t.smallFiles, t);
    benchLanServicePrintTransfer(qPrintable(bigName), t.bigPull, t.bigBytes, 1, t);
    benchLanServicePrintTransfer(qPrintable(smallName), t.smallPull, t.smallBytes, t.smallFiles, t);
    t.tearDown();
    LanTransferManager::instance()->shutdown();
}

} // namespace

BENCHMARK(BM_AutoConnectTickWithOfflinePeers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushOneBigFileThroughManager)
    ->Iterations(PelmoraBench::rounds(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushSmallFilesThroughManager)
    ->Iterations(PelmoraBench::rounds(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullOneBigFileThroughManager)
    ->Iterations(PelmoraBench::rounds(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullSmallFilesThroughManager)
    ->Iterations(PelmoraBench::rounds(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The child: the service-mode test peer with the data folder its parent chose.
    if (argc > 1 && std::strcmp(argv[1], "--lan-peer") == 0) {
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return LanTestPeer::run(arguments);
    }
    QTemporaryDir data;
    qputenv("PELMORA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    LanEngineLink::install();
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
