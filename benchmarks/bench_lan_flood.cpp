// A paired PC at work while strangers flood the LAN service: the
// service-mode test peer (this program started again as a child, its own
// data folder, listening on 127.0.0.1) is the host; this process's manager
// is the paired PC; a thread of this process is the strangers: 96 loopback
// source addresses (127.0.0.10 and up), each reconnecting 11 times a second
// with an unfinished Hello at the pre-authentication cap or one announcing
// 16 MiB. While they press, the paired PC pushes a 6 MiB file 20 times, with
// a connection test and a share listing before every push. The flood comes
// three times in a row, each followed by a settling wait, so memory that a
// flood leaves behind adds up where it would in a long-running service; on
// request beside busy processes (this program started again with --busy,
// ended by their process ids), as on a machine whose cores are all taken.
//
// The host handles its log lines as the program does: diagnostic lines are
// appended to diagnostic.log, the others kept like a log panel's lines.
// Printed: pushes, connection tests and listings ok/failed (with the first
// failure texts), the strangers' connections made, the busy processes and
// the load average at each flood's end, the host's resident memory at the
// start (after a flood's worth of work without strangers), its peak during
// the floods and after the last (VmRSS from /proc, sampled every 50 ms,
// and the kernel's VmHWM, started again for each flood), the same for each
// flood, the allocator's figures, the host's log lines for the user's log
// and diagnostic lines, what it wrote to standard error, and whether
// diagnostic.log kept the lines from before the flood.
// Goals: 20 of 20 pushes in each flood, peak within +64 MiB of the start
// (also beside two busy processes per core), at most +8 MiB after the three
// floods, no user log line per stranger.
//
// PELMORA_BENCH_FLOOD_KIND what the strangers say (unfinished-hello, random-id-hello,
// random-id-auth, claimed-id-silent, claimed-id-wrong-proof; the claimed id is
// this PC's), PELMORA_BENCH_FLOOD_HUGE_KIB (1024) what those announcing 16 MiB send
// of it, PELMORA_BENCH_FLOOD_SECONDS (30) each flood's length, PELMORA_BENCH_FLOODS (3) the
// floods in a row, PELMORA_BENCH_FLOOD_BUSY_PER_CORE (0) busy processes per core beside
// them, PELMORA_BENCH_FLOOD_ADDRESSES (96, at most 16000: 127.0.0.10 up to 127.0.63.x)
// the source addresses, PELMORA_BENCH_FLOOD_RATE (11) reconnects per address and second,
// PELMORA_BENCH_FLOOD_RECONNECT_MS instead the time between one address's connections,
// PELMORA_BENCH_FLOOD_SUMMARY_MS the host's summary interval (10000; shorter, so that
// a flood of a minute or two spans as many intervals as an hour has, each with its
// budget of security.log lines), PELMORA_BENCH_FLOOD_ONE_ADDRESS=1 puts every
// source on 127.0.0.1 (the paired PC's own address), PELMORA_BENCH_PUSHES (20) per
// flood, PELMORA_BENCH_PUSH_KIB (6144) the pushed file, PELMORA_BENCH_SETTLE_SECONDS (10)
// the wait after each flood before its "after" figure.
// The start is measured after as many rounds of the paired PC's work
// without strangers as one flood has (PELMORA_BENCH_PUSHES).

#include "LanTestFlood.h"
#include "BenchPeerProcess.h"
#include "LanTestPeer.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanEngineLink.h"
#include "lan/service/LanTransferManager.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

int benchFloodEnv(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 benchFloodStatusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

using BenchFloodPeer = PelmoraBench::JsonLinesProcess;

struct BenchFloodTally
{
    int ok = 0;
    int failed = 0;
    QStringList failures;
    void add(bool success, const QString &message)
    {
        if (success) {
            ++ok;
            return;
        }
        ++failed;
        if (failures.size() < 5)
            failures << message;
    }
    void merge(const BenchFloodTally &other)
    {
        ok += other.ok;
        failed += other.failed;
        for (const QString &failure : other.failures) {
            if (failures.size() < 5)
                failures << failure;
        }
    }
    QString text() const
    {
        QString t = QStringLiteral("%1 ok, %2 failed").arg(ok).arg(failed);
        if (!failures.isEmpty())
            t += QStringLiteral(" (%1)").arg(failures.join(QStringLiteral("; ")));
        return t;
    }
};

// What one flood left: the paired PC's work during it, the strangers'
// connections and the host's memory at its peak and after the settling.
struct BenchFloodResult
{
    BenchFloodTally pushes;
    BenchFloodTally probes;
    BenchFloodTally listings;
    qint64 attempts = 0;
    qint64 connected = 0;
    qint64 closedByPeer = 0;
    qint64 peakKiB = 0;
    qint64 afterKiB = 0;
    qint64 afterAnonKiB = 0;
    double endedAt = 0;
    bool outlasted = false;
    QString load;
};

// Starts VmHWM of the process again from its present size (Linux 4.0 and
// later); false when the kernel did not take it.
bool benchFloodResetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && clear.write("5") == 1;
}

// The 1-minute load average.
QString benchFloodLoad()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(loadavg.readAll().split(' ').value(0));
}

QString benchFloodLoads(const QList<BenchFloodResult> &results)
{
    QStringList loads;
    for (const BenchFloodResult &result : results)
        loads << result.load;
    return loads.join(QStringLiteral(", "));
}

// Processes that keep a core busy, beside the host: this program started
// again with --busy. Each ends by itself after its time limit or with this
// process (its parent); stop() ends them by their process ids.
class BenchFloodBusy
{
public:
    BenchFloodBusy() = default;
    BenchFloodBusy(const BenchFloodBusy &) = delete;
    BenchFloodBusy &operator=(const BenchFloodBusy &) = delete;
    ~BenchFloodBusy() { stop(); }

    bool start(int count, int limitSeconds)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProgram(QCoreApplication::applicationFilePath());
            process->setArguments({ QStringLiteral("--busy"), QString::number(limitSeconds) });
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            process->start();
            if (!process->waitForStarted(10000))
                return false;
            m_processes.push_back(std::move(process));
        }
        return true;
    }
    int running() const
    {
        int n = 0;
        for (const auto &process : m_processes)
            n += process->state() == QProcess::Running;
        return n;
    }
    void stop()
    {
        for (const auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        }
        for (const auto &process : m_processes)
            process->waitForFinished(5000);
        m_processes.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The child that keeps a core busy until its time is up or its parent goes.
int benchFloodBusyRun(int limitSeconds)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 0; // the parent is already gone
    QElapsedTimer clock;
    clock.start();
    volatile quint64 spin = 0;
    while (clock.elapsed() < qint64(limitSeconds) * 1000) {
        for (int i = 0; i < 1000000; ++i)
            spin = spin + quint64(i);
    }
    return 0;
}

int benchFloodRun()
{
    const int floodSeconds = benchFloodEnv("PELMORA_BENCH_FLOOD_SECONDS", 30);
    const int addresses = std::min(benchFloodEnv("PELMORA_BENCH_FLOOD_ADDRESSES", 96), 16000);
    const int rate = benchFloodEnv("PELMORA_BENCH_FLOOD_RATE", 11);
    const int reconnectMs = qMax(0, qEnvironmentVariableIntValue("PELMORA_BENCH_FLOOD_RECONNECT_MS"));
    const int summaryMs = qMax(0, qEnvironmentVariableIntValue("PELMORA_BENCH_FLOOD_SUMMARY_MS"));
    const int pushes = benchFloodEnv("PELMORA_BENCH_PUSHES", 20);
    const qint64 pushBytes = qint64(benchFloodEnv("PELMORA_BENCH_PUSH_KIB", 6144)) * 1024;
    const int settleSeconds = benchFloodEnv("PELMORA_BENCH_SETTLE_SECONDS", 10);
    const int floods = benchFloodEnv("PELMORA_BENCH_FLOODS", 3);
    const int busyPerCore = qMax(0, qEnvironmentVariableIntValue("PELMORA_BENCH_FLOOD_BUSY_PER_CORE"));

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/pelmora-bench-flood-XXXXXX"));
    if (!root.isValid()) {
        std::printf("no work folder\n");
        return 1;
    }
    const QString source = root.filePath(QStringLiteral("source"));
    const QString inbox = root.filePath(QStringLiteral("inbox"));
    const QString shared = root.filePath(QStringLiteral("shared"));
    QDir().mkpath(source);
    QDir().mkpath(inbox);
    QDir().mkpath(shared + QStringLiteral("/folder"));
    {
        QFile file(source + QStringLiteral("/payload.bin"));
        if (!file.open(QIODevice::WriteOnly)) {
            std::printf("cannot write the pushed file\n");
            return 1;
        }
        QByteArray block(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131 + 7) & 0xff);
        for (qint64 done = 0; done < pushBytes; done += block.size())
            file.write(block.constData(), qMin<qint64>(block.size(), pushBytes - done));
    }

    BenchFloodPeer peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString peerData = root.filePath(QStringLiteral("peer-data"));
    QDir().mkpath(peerData);
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), peerData);
    peer.process.setProcessEnvironment(env);
    peer.process.setProgram(QCoreApplication::applicationFilePath());
    QStringList peerArguments { QStringLiteral("--lan-peer"), QStringLiteral("--service"), QStringLiteral("--count-log"),
                                QStringLiteral("--write-diagnostics"),
                                QStringLiteral("--answer-offer"), QStringLiteral("accept:overwrite:%1").arg(inbox),
                                QStringLiteral("--share"), QStringLiteral("Shared:%1").arg(shared) };
    if (summaryMs > 0)
        peerArguments << QStringLiteral("--stranger-summary-ms") << QString::number(summaryMs);
    peer.process.setArguments(peerArguments);
    const QString stderrPath = root.filePath(QStringLiteral("peer-stderr.log"));
    peer.process.setStandardErrorFile(stderrPath);
    QObject::connect(&peer.process, &QProcess::readyReadStandardOutput, &peer.process, [&peer] { peer.read(); });
    peer.process.start();
    if (!peer.process.waitForStarted(10000) || !PelmoraBench::waitForEvents([&] { return peer.count("ready") > 0; }, 30000)) {
        std::printf("the test peer did not start\n");
        return 1;
    }
    const QString peerId = peer.last("ready").value(QStringLiteral("deviceId")).toString();
    const quint16 port = quint16(peer.last("ready").value(QStringLiteral("port")).toInt());
    const qint64 pid = peer.process.processId();

    LanTransferManager *manager = LanTransferManager::instance();
    {
        LanSettings::RuntimeOverrides overrides;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        overrides.port = probe.serverPort();
        probe.close();
        overrides.enabled = true;
        overrides.listenAddress = QStringLiteral("127.0.0.1");
        LanSettings::setRuntimeOverrides(overrides);
    }
    QList<LanPairingPrompt> prompts;
    bool paired = false;
    int pairings = 0;
    QObject::connect(manager, &LanTransferManager::pairingPrompt, [&](const LanPairingPrompt &p) { prompts << p; });
    QObject::connect(manager, &LanTransferManager::pairingFinished, [&](bool ok, const QString &, const LanPeerInfo &) {
        ++pairings;
        paired = ok;
    });
    manager->initialize();
    PelmoraBench::waitForEvents([manager] { return manager->isListening(); }, 20000);
    manager->connectAndPair(QStringLiteral("127.0.0.1"), port);
    if (PelmoraBench::waitForEvents([&] { return !prompts.isEmpty(); }, 20000))
        manager->completePairing(prompts.first().connectionId, true, true);
    PelmoraBench::waitForEvents([&] { return pairings > 0; }, 20000);
    if (!paired) {
        std::printf("pairing with the test peer failed\n");
        return 1;
    }

    QList<TransferItem> items;
    QString error;
    if (!LanItemEnumerator::enumerate({ source + QStringLiteral("/payload.bin") }, nullptr, &items, &error)) {
        std::printf("enumeration failed: %s\n", qPrintable(error));
        return 1;
    }

    // One round of the paired PC's work: a connection test, a share
    // listing over the browse session and a push.
    const auto round = [&](int i, BenchFloodTally &probeTally, BenchFloodTally &listTally, BenchFloodTally &pushTally) {
        // A connection test.
        {
            bool done = false;
            const auto c = QObject::connect(manager, &LanTransferManager::connectionTestFinished,
                                            [&](const QString &, bool ok, const QString &message) {
                                                probeTally.add(ok, message);
                                                done = true;
                                            });
            manager->testConnection(peerId);
            if (!PelmoraBench::waitForEvents([&] { return done; }, 60000))
                probeTally.add(false, QStringLiteral("no answer within 60 s"));
            QObject::disconnect(c);
        }
        // A share listing over the browse session.
        {
            bool done = false;
            const QString requestId = QStringLiteral("flood-shares-%1").arg(i);
            const auto c = QObject::connect(manager, &LanTransferManager::shareListReceived,
                                            [&](const LanShareListResult &result) {
                                                if (result.requestId != requestId)
                                                    return;
                                                listTally.add(result.ok, result.errorMessage);
                                                done = true;
                                            });
            QObject holder;
            manager->openBrowseSession(peerId, &holder);
            manager->requestShareList(peerId, requestId);
            if (!PelmoraBench::waitForEvents([&] { return done; }, 60000))
                listTally.add(false, QStringLiteral("no answer within 60 s"));
            QObject::disconnect(c);
        }
        // The push.
        {
            bool done = false;
            const auto c = QObject::connect(manager, &LanTransferManager::transferFinished,
                                            [&](bool ok, bool, const QString &message, const TransferProgressState &) {
                                                pushTally.add(ok, message);
                                                done = true;
                                            });
            TransferRequest request;
            request.items = items;
            request.targetDeviceId = peerId;
            if (!manager->submitTransferRequest(request, peerId)) {
                pushTally.add(false, QStringLiteral("not submitted"));
                done = true;
            }
            if (!PelmoraBench::waitForEvents([&] { return done; }, 120000))
                pushTally.add(false, QStringLiteral("no end within 120 s"));
            QObject::disconnect(c);
        }
    };

    // The host at rest after a flood's worth of the paired PC's work without
    // strangers: what that work itself keeps (the allocator holds on to
    // what its transfer buffers took, whose steady state one round does not
    // reach) is not the floods'. The figure after the first round is
    // printed too.
    qint64 oneRoundKiB = 0;
    for (int i = 0; i < pushes; ++i) {
        BenchFloodTally warmProbe;
        BenchFloodTally warmList;
        BenchFloodTally warmPush;
        round(-1 - i, warmProbe, warmList, warmPush);
        if (warmProbe.failed + warmList.failed + warmPush.failed > 0) {
            std::printf("the round without strangers failed: %s / %s / %s\n", qPrintable(warmProbe.text()),
                        qPrintable(warmList.text()), qPrintable(warmPush.text()));
            return 1;
        }
        if (i == 0) {
            PelmoraBench::waitForEvents([] { return false; }, 2000);
            oneRoundKiB = benchFloodStatusKiB(pid, "VmRSS");
        }
    }
    PelmoraBench::waitForEvents([] { return false; }, 2000);
    const qint64 startKiB = benchFloodStatusKiB(pid, "VmRSS");
    const qint64 startAnonKiB = benchFloodStatusKiB(pid, "RssAnon");
    const qint64 userLinesBefore = qint64(peer.last("logCounts").value(QStringLiteral("user")).toDouble());
    const qint64 diagnosticLinesBefore = qint64(peer.last("logCounts").value(QStringLiteral("diagnostic")).toDouble());
    const qint64 stderrBefore = QFileInfo(stderrPath).size();
    qint64 peakKiB = startKiB;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peakKiB = qMax(peakKiB, benchFloodStatusKiB(pid, "VmRSS")); });
    sampler.start(50);

    LanTestFlood::Config config;
    config.port = port;
    config.addresses = addresses;
    config.reconnectsPerSecond = rate;
    config.reconnectIntervalMs = reconnectMs;
    config.durationMs = floodSeconds * 1000;
    // What the strangers say; those claiming an id claim this PC's.
    const QString kindName = qEnvironmentVariable("PELMORA_BENCH_FLOOD_KIND", QStringLiteral("unfinished-hello"));
    bool kindKnown = false;
    for (const LanTestFlood::Kind kind : { LanTestFlood::Kind::UnfinishedHello, LanTestFlood::Kind::RandomIdHello,
                                           LanTestFlood::Kind::RandomIdAuth, LanTestFlood::Kind::ClaimedIdSilent,
                                           LanTestFlood::Kind::ClaimedIdWrongProof }) {
        if (kindName == QLatin1String(LanTestFlood::kindName(kind))) {
            config.kind = kind;
            kindKnown = true;
        }
    }
    if (!kindKnown) {
        std::printf("unknown PELMORA_BENCH_FLOOD_KIND %s\n", qPrintable(kindName));
        return 2;
    }
    config.claimedId = LanSettings::deviceId();
    config.hugeSendBytes = qint64(benchFloodEnv("PELMORA_BENCH_FLOOD_HUGE_KIB", 1024)) * 1024;
    // All sources on the paired PC's own address, when asked.
    config.oneAddress = qEnvironmentVariableIntValue("PELMORA_BENCH_FLOOD_ONE_ADDRESS") > 0;
    if (config.oneAddress)
        config.firstAddress = 1;

    // The busy processes beside the floods, when asked: from before the
    // first flood until the last one has settled.
    const int cores = std::max(1, QThread::idealThreadCount());
    const int busyCount = busyPerCore * cores;
    const int busyLimitSeconds = floods * (floodSeconds + settleSeconds + 120) + 60;
    BenchFloodBusy busy;
    if (busyCount > 0 && !busy.start(busyCount, busyLimitSeconds)) {
        std::printf("the busy processes did not start\n");
        return 1;
    }

    // security.log with its older files: what the floods add to it, and
    // whether the pairing's line written before them is still there.
    const auto securityLogBytes = [&peerData] {
        qint64 bytes = 0;
        for (QDirIterator it(peerData, { QStringLiteral("security.log*") }, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            bytes += QFileInfo(it.next()).size();
        return bytes;
    };
    const auto securityLogText = [&peerData] {
        QByteArray text;
        for (QDirIterator it(peerData, { QStringLiteral("security.log*") }, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    };
    const qint64 securityBytesBefore = securityLogBytes();
    const QByteArray securityBefore = securityLogText();
    // The events the summary lines counted instead of writing a line each.
    const auto summedUp = [](const QByteArray &text) {
        qint64 events = 0;
        for (const QByteArray &line : text.split('\n')) {
            const qsizetype at = line.indexOf(" Strangers count=");
            if (at >= 0)
                events += line.mid(at + 17).split(' ').value(0).toLongLong();
        }
        return events;
    };
    const QByteArray pairingLine = securityBefore.split('\n').value(0);

    const int spacingMs = std::max(0, (floodSeconds * 1000 - 2000) / std::max(1, pushes));
    QList<BenchFloodResult> results;
    for (int f = 0; f < floods; ++f) {
        BenchFloodResult result;
        // VmHWM from here on is this flood's peak: the kernel's own, which
        // sees what a sample every 50 ms of a busy machine may miss.
        const bool hwmReset = benchFloodResetPeak(pid);
        peakKiB = benchFloodStatusKiB(pid, "VmRSS");
        LanTestFlood::Runner flood;
        QElapsedTimer clock;
        clock.start();
        flood.start(config);
        PelmoraBench::waitForEvents([] { return false; }, 1000); // the flood is under way
        for (int i = 0; i < pushes; ++i) {
            const qint64 roundStart = clock.elapsed();
            round(f * pushes + i, result.probes, result.listings, result.pushes);
            // Spread over the flood; the next round starts at its time.
            const qint64 next = roundStart + spacingMs;
            PelmoraBench::waitForEvents([&] { return clock.elapsed() >= next; }, spacingMs + 1000);
        }
        result.outlasted = !flood.isFinished();
        PelmoraBench::waitForEvents([&] { return flood.isFinished(); }, floodSeconds * 1000 + 60000);
        flood.stop();
        result.endedAt = double(clock.elapsed()) / 1000.0;
        result.load = benchFloodLoad();
        result.attempts = flood.counts().attempts.load();
        result.connected = flood.counts().connected.load();
        result.closedByPeer = flood.counts().closedByPeer.load();
        result.peakKiB = qMax(peakKiB, benchFloodStatusKiB(pid, "VmRSS"));
        PelmoraBench::waitForEvents([] { return false; }, settleSeconds * 1000);
        result.afterKiB = benchFloodStatusKiB(pid, "VmRSS");
        result.afterAnonKiB = benchFloodStatusKiB(pid, "RssAnon");
        if (hwmReset)
            result.peakKiB = qMax(result.peakKiB, benchFloodStatusKiB(pid, "VmHWM"));
        results << result;
    }
    sampler.stop();
    const int busyRan = busy.running();
    busy.stop();
    const BenchFloodResult &first = results.first();
    const BenchFloodResult &last = results.last();
    const qint64 afterKiB = last.afterKiB;
    const qint64 hwmKiB = benchFloodStatusKiB(pid, "VmHWM");
    const qint64 afterAnonKiB = last.afterAnonKiB;
    qint64 duringPeakKiB = startKiB;
    BenchFloodTally pushTally;
    BenchFloodTally probeTally;
    BenchFloodTally listTally;
    qint64 attempts = 0;
    qint64 connected = 0;
    qint64 closedByPeer = 0;
    for (const BenchFloodResult &result : std::as_const(results)) {
        duringPeakKiB = qMax(duringPeakKiB, result.peakKiB);
        pushTally.merge(result.pushes);
        probeTally.merge(result.probes);
        listTally.merge(result.listings);
        attempts += result.attempts;
        connected += result.connected;
        closedByPeer += result.closedByPeer;
    }
    peer.read();
    const qint64 userLines = qint64(peer.last("logCounts").value(QStringLiteral("user")).toDouble()) - userLinesBefore;
    const qint64 diagnosticLines
        = qint64(peer.last("logCounts").value(QStringLiteral("diagnostic")).toDouble()) - diagnosticLinesBefore;
    const qint64 stderrBytes = QFileInfo(stderrPath).size() - stderrBefore;
    // Whether the diagnostics written before the flood are still there.
    QString diagnosticLog;
    for (QDirIterator it(peerData, { QStringLiteral("diagnostic.log") }, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        diagnosticLog = it.next();
    int rotated = 0;
    while (rotated < 9 && QFileInfo::exists(diagnosticLog + QStringLiteral(".%1").arg(rotated + 1)))
        ++rotated;
    QFile diagnostics(diagnosticLog);
    const bool pairingKept = diagnostics.open(QIODevice::ReadOnly) && diagnostics.readAll().contains("Pairing");

    const QByteArray pace = reconnectMs > 0 ? QStringLiteral("a connection every %1 ms each").arg(reconnectMs).toUtf8()
                                            : QStringLiteral("%1 reconnects/s").arg(rate).toUtf8();
    std::printf("flood: %d %s x %s for %d s, %d time%s in a row (the first ended at %.1f s%s)\n",
                addresses, config.oneAddress ? "sources all on 127.0.0.1, the paired PC's address," : "addresses",
                pace.constData(), floodSeconds, floods, floods == 1 ? "" : "s", first.endedAt,
                first.outlasted ? "" : ", after the paired PC's work had ended");
    if (busyCount > 0)
        std::printf("beside %d busy processes (%d per core, %d cores; %d still running at the end); load average "
                    "at the floods' ends: %s\n",
                    busyCount, busyPerCore, cores, busyRan, qPrintable(benchFloodLoads(results)));
    else
        std::printf("no busy processes started; load average at the floods' ends: %s\n",
                    qPrintable(benchFloodLoads(results)));
    std::printf("strangers: %s\n", qPrintable(kindName));
    const qint64 securityAdded = securityLogBytes() - securityBytesBefore;
    std::printf("host security.log: +%lld bytes in %d flood%s (goal: under 1 MiB per flood: %s)\n",
                static_cast<long long>(securityAdded), floods, floods == 1 ? "" : "s",
                securityAdded < qint64(floods) * 1024 * 1024 ? "met" : "MISSED");
    {
        const QByteArray after = securityLogText();
        const qint64 total = securityLogBytes();
        const bool kept = !pairingLine.isEmpty() && after.contains(pairingLine);
        std::printf("  security.log with .1 and .2: %lld bytes (goal: within 3 MiB: %s); the line written before the "
                    "floods (\"%s\") %s; %lld lines \"Auth failed\" and %lld lines \"Strangers\" (counting %lld "
                    "events) added; summary interval %d ms\n",
                    static_cast<long long>(total), total <= 3 * 1024 * 1024 ? "met" : "MISSED",
                    pairingLine.left(80).constData(), kept ? "is still there" : "is GONE",
                    static_cast<long long>(after.count(" Auth failed ") - securityBefore.count(" Auth failed ")),
                    static_cast<long long>(after.count(" Strangers ") - securityBefore.count(" Strangers ")),
                    static_cast<long long>(summedUp(after) - summedUp(securityBefore)), summaryMs > 0 ? summaryMs : 10000);
        const qsizetype summaryAt = after.lastIndexOf(" Strangers ");
        if (summaryAt >= 0) {
            const qsizetype lineStart = after.lastIndexOf('\n', summaryAt) + 1;
            std::printf("  the last summary: %s\n", after.mid(lineStart, after.indexOf('\n', summaryAt) - lineStart).constData());
        }
    }
    std::printf("stranger connections: %lld attempted, %lld connected, %lld closed by the host\n",
                static_cast<long long>(attempts), static_cast<long long>(connected),
                static_cast<long long>(closedByPeer));
    std::printf("pushes of %lld KiB: %s\n", static_cast<long long>(pushBytes / 1024), qPrintable(pushTally.text()));
    std::printf("connection tests: %s\n", qPrintable(probeTally.text()));
    std::printf("share listings: %s\n", qPrintable(listTally.text()));
    std::printf("host resident memory: start %.1f MiB, peak %.1f MiB (%+.1f, goal <= +64), after %d s %.1f MiB "
                "(%+.1f); VmHWM since the last flood began %.1f MiB\n",
                startKiB / 1024.0, duringPeakKiB / 1024.0, (duringPeakKiB - startKiB) / 1024.0, settleSeconds,
                afterKiB / 1024.0, (afterKiB - startKiB) / 1024.0, hwmKiB / 1024.0);
    std::printf("  of which anonymous (heap, stacks): start %.1f MiB, after %.1f MiB (%+.1f); the rest is program "
                "code and data read from files\n",
                startAnonKiB / 1024.0, afterAnonKiB / 1024.0, (afterAnonKiB - startAnonKiB) / 1024.0);
    std::printf("  the start is after %d rounds of the paired PC's work without strangers; after the first of "
                "them it was %.1f MiB\n",
                pushes, oneRoundKiB / 1024.0);
    for (int f = 0; f < results.size(); ++f) {
        const BenchFloodResult &result = results.at(f);
        std::printf("  flood %d: peak %.1f MiB (%+.1f), after %d s %.1f MiB (%+.1f); pushes %d/%d, connection tests "
                    "%d/%d, listings %d/%d; %lld strangers connected\n",
                    f + 1, result.peakKiB / 1024.0, (result.peakKiB - startKiB) / 1024.0, settleSeconds,
                    result.afterKiB / 1024.0, (result.afterKiB - startKiB) / 1024.0, result.pushes.ok, pushes,
                    result.probes.ok, pushes, result.listings.ok, pushes, static_cast<long long>(result.connected));
    }
    const double peakGrowth = (duringPeakKiB - startKiB) / 1024.0;
    const double finalGrowth = (afterKiB - startKiB) / 1024.0;
    const QByteArray beside
        = busyCount > 0 ? QStringLiteral(" beside %1 busy processes per core").arg(busyPerCore).toUtf8() : QByteArray();
    std::printf("goals: peak within +64 MiB of the start%s: %+.1f %s; after %d flood%s at most +8 MiB: %+.1f %s\n",
                beside.constData(), peakGrowth, peakGrowth <= 64.0 ? "met" : "MISSED", floods, floods == 1 ? "" : "s",
                finalGrowth, finalGrowth <= 8.0 ? "met" : "MISSED");
    std::printf("host log: %lld lines for the user's log, %lld diagnostic lines, %lld bytes on standard error\n",
                static_cast<long long>(userLines), static_cast<long long>(diagnosticLines),
                static_cast<long long>(stderrBytes));
    std::printf("host diagnostic.log: %d older files beside it; the pairing's lines before the flood %s\n", rotated,
                pairingKept ? "are still in it" : "are gone from it");
    qint64 heapPeakKiB = 0;
    qint64 freeHeldPeakKiB = 0;
    for (const QJsonObject &o : peer.lines) {
        if (o.value(QStringLiteral("event")).toString() != QLatin1String("heap"))
            continue;
        heapPeakKiB = qMax(heapPeakKiB, qint64(o.value(QStringLiteral("inUseKiB")).toDouble()));
        freeHeldPeakKiB = qMax(freeHeldPeakKiB, qint64(o.value(QStringLiteral("freeHeldKiB")).toDouble()));
    }
    const QJsonObject heapAfter = peer.last("heap");
    std::printf("host heap (malloc): in use peak %.1f MiB, after %.1f MiB; freed but held peak %.1f MiB, after %.1f MiB\n",
                heapPeakKiB / 1024.0, heapAfter.value(QStringLiteral("inUseKiB")).toDouble() / 1024.0,
                freeHeldPeakKiB / 1024.0, heapAfter.value(QStringLiteral("freeHeldKiB")).toDouble() / 1024.0);
    int summaryLines = 0;
    for (const QJsonObject &o : peer.lines) {
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("strangerSummary") && ++summaryLines <= 6)
            std::printf("  %s\n", qPrintable(o.value(QStringLiteral("line")).toString()));
    }
    peer.process.kill();
    peer.process.waitForFinished(5000);
    manager->shutdown();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A child that keeps a core busy beside the floods.
    if (argc > 2 && std::strcmp(argv[1], "--busy") == 0)
        return benchFloodBusyRun(std::max(1, std::atoi(argv[2])));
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
    return benchFloodRun();
}
