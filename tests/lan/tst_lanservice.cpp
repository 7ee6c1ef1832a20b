#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestPeer.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanDiagnosticLog.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryProtocol.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QUuid>
#include <QNetworkDatagram>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// The test peer child with its own data folder; its JSON lines are collected.
class LanServicePeerProcess
{
public:
    QString dataDir;
    QList<QJsonObject> lines;
    QProcess process;
    QString deviceId;
    quint16 port = 0;

    bool start(const QString &dir, const QStringList &arguments)
    {
        dataDir = dir;
        QDir().mkpath(dataDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMORA_DATA_DIR"), dataDir);
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments(QStringList { QStringLiteral("tst_lanservice"), QStringLiteral("--test-helper") } + arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { read(); });
        process.start();
        if (!process.waitForStarted(60000))
            return false;
        // A peer that could not listen has ended: nothing to wait for.
        if (!QTest::qWaitFor([this] { return !first("ready").isEmpty() || process.state() == QProcess::NotRunning; },
                             60000)
            || first("ready").isEmpty())
            return false;
        const QJsonObject ready = first("ready");
        deviceId = ready.value(QStringLiteral("deviceId")).toString();
        port = quint16(ready.value(QStringLiteral("port")).toInt());
        return !deviceId.isEmpty() && port != 0;
    }
    ~LanServicePeerProcess() { stop(); }
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGCONT);
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void read()
    {
        m_buffer += process.readAllStandardOutput();
        int at = 0;
        while ((at = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(m_buffer.left(at)).object();
            m_buffer.remove(0, at + 1);
            if (!o.isEmpty())
                lines << o;
        }
    }
    QJsonObject first(const char *name) const
    {
        for (const QJsonObject &o : lines)
            if (o.value(QStringLiteral("event")).toString() == QLatin1String(name))
                return o;
        return QJsonObject();
    }

private:
    QByteArray m_buffer;
};

void lanServiceUseLoopback(quint16 port)
{
    LanSettings::RuntimeOverrides overrides;
    overrides.port = port;
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
}

LanPeerInfo lanServicePeer(const QString &id, quint16 port)
{
    LanPeerInfo peer;
    peer.deviceId = id;
    peer.displayName = QStringLiteral("相手PC");
    peer.lastKnownAddress = QStringLiteral("127.0.0.1");
    peer.port = port;
    peer.trusted = true;
    peer.autoConnect = true;
    return peer;
}

TransferProgressState lanServiceState(int direction, int status)
{
    TransferProgressState state;
    state.direction = TransferDirection(direction);
    state.status = TransferSessionStatus(status);
    return state;
}

const QString kLanServiceConnectFailed =
    QStringLiteral("接続に失敗しました。相手がオフラインか、IPが変わっている可能性があります。");

} // namespace

class TestLanService : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void kindNames();
    void serverStartRestartStop();
    void takenPortLeavesNothingListening();
    void twoPeersAcceptedInOneTurn();
    void closedPortFailsProbe();
    void requestsWithoutBrowseSession_data();
    void requestsWithoutBrowseSession();
    void pairBrowseAndCloseAgainstPeer();
    void pendingOperationsCancelPairing();

    void requestsWithoutWorkerAnswered();
    void progressAndBusyRules_data();
    void progressAndBusyRules();
    void backOffAfterFailedProbes();
    void pairingOpensBrowseAndHoldersShareIt();
    void shutdownWithStoppedPeerEndsThread();
    void forgottenTrustAsksOnce();
    void reconnectsAfterPeerRestart();
    void servicePeerAnswersDiscoveryAndPairs();

private:
    void pairThroughManager(LanServicePeerProcess &peer);
};

void TestLanService::init()
{
    lanTestFreshState(QStringLiteral("lanservice"));
    LanClock::useSystemTime();
}

void TestLanService::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    LanClock::useSystemTime();
    LanNetworkWorker::setRemovalDelayMsForTesting(0);
}

void TestLanService::kindNames()
{
    QCOMPARE(lanSessionKindName(LanSessionKind::Incoming), QStringLiteral("Incoming"));
    QCOMPARE(lanSessionKindName(LanSessionKind::OutgoingPair), QStringLiteral("OutgoingPair"));
    QCOMPARE(lanSessionKindName(LanSessionKind::OutgoingTransfer), QStringLiteral("OutgoingTransfer"));
    QCOMPARE(lanSessionKindName(LanSessionKind::OutgoingBrowse), QStringLiteral("OutgoingBrowse"));
    QCOMPARE(lanSessionKindName(LanSessionKind::OutgoingDownload), QStringLiteral("OutgoingDownload"));
    QCOMPARE(lanSessionKindName(LanSessionKind::OutgoingProbe), QStringLiteral("OutgoingProbe"));
    QCOMPARE(lanSessionKindName(LanSessionKind(9)), QStringLiteral("Unknown"));
}

void TestLanService::serverStartRestartStop()
{
    lanServiceUseLoopback(0);
    LanNetworkWorker worker;
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.stopServer();
    QCOMPARE(state.takeFirst(), (QList<QVariant> { false, quint16(0), QString() }));

    worker.startServer(0);
    QList<QVariant> started = state.takeFirst();
    QCOMPARE(started.at(0).toBool(), true);
    const quint16 port = started.at(1).value<quint16>();
    QVERIFY(port != 0);
    QCOMPARE(started.at(2).toString(), QString());

    worker.startServer(port);
    QCOMPARE(state.takeFirst(), (QList<QVariant> { true, port, QString() }));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    QTRY_COMPARE(worker.sessionCount(), 1);

    worker.stopServer();
    QCOMPARE(state.takeFirst(), (QList<QVariant> { false, quint16(0), QString() }));
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(2000));
}

void TestLanService::takenPortLeavesNothingListening()
{
    lanServiceUseLoopback(0);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    LanNetworkWorker worker;
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(0);
    const quint16 ownPort = state.takeFirst().at(1).value<quint16>();
    worker.startServer(holder.serverPort());
    const QList<QVariant> failed = state.takeFirst();
    QCOMPARE(failed.at(0).toBool(), false);
    QCOMPARE(failed.at(1).value<quint16>(), holder.serverPort());
    QVERIFY(!failed.at(2).toString().isEmpty());
    // The old listening socket went with the restart.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ownPort);
    QVERIFY(!client.waitForConnected(2000));
}

void TestLanService::twoPeersAcceptedInOneTurn()
{
    lanServiceUseLoopback(0);
    LanNetworkWorker worker;
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(0);
    const quint16 port = state.takeFirst().at(1).value<quint16>();
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, port);
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(first.waitForConnected(5000));
    QVERIFY(second.waitForConnected(5000));
    QTRY_COMPARE(worker.sessionCount(), 2);
    // Incoming sessions that carry no transfer are not cancelled.
    worker.cancelPendingOperations();
    QTest::qWait(50);
    QCOMPARE(worker.sessionCount(), 2);
}

void TestLanService::closedPortFailsProbe()
{
    const quint16 closed = lanTestFreePort();
    LanNetworkWorker worker;
    QSignalSpy probes(&worker, &LanNetworkWorker::probeFinished);
    QSignalSpy logs(&worker, &LanNetworkWorker::logLine);
    worker.connectForProbe(QStringLiteral("peer-a"), QStringLiteral("127.0.0.1"), closed);
    QTRY_COMPARE(probes.size(), 1);
    QCOMPARE(probes.at(0).at(0).toString(), QStringLiteral("peer-a"));
    QCOMPARE(probes.at(0).at(1).toBool(), false);
    QCOMPARE(probes.at(0).at(2).toString(), kLanServiceConnectFailed);
    QCOMPARE(worker.sessionCount(), 0); // removed at once
    QStringList lines;
    for (const auto &args : logs)
        lines << args.at(0).toString();
    // The failed attempt is a diagnostic line; a device the registry does
    // not know is no paired PC whose outage the user's log would tell.
    const QString failed = lines.filter(QStringLiteral("[LAN] Connect failed kind=OutgoingProbe")).value(0);
    QVERIFY2(failed.contains(QStringLiteral(" device=peer-a host=127.0.0.1:%1 error=").arg(closed)), qPrintable(failed));
    for (const QString &line : std::as_const(lines))
        QVERIFY2(LanDiagnosticLog::isDiagnostic(line), qPrintable(line));
    const QString connecting = lines.filter(QStringLiteral("[LAN] connecting kind=OutgoingProbe")).value(0);
    QVERIFY2(connecting.contains(QStringLiteral("host=127.0.0.1:%1 request=00000000-0000-0000-0000-000000000000 thread=").arg(closed)),
             qPrintable(connecting));
    QVERIFY(connecting.section(QStringLiteral("thread="), 1).contains(QRegularExpression(QStringLiteral("^[0-9a-f]+$"))));

    // After cancelAll the same probe ends silently.
    worker.cancelAll();
    worker.connectForProbe(QStringLiteral("peer-a"), QStringLiteral("127.0.0.1"), closed);
    QTRY_COMPARE(worker.sessionCount(), 0);
    QTest::qWait(0);
    QCOMPARE(probes.size(), 1);
}

void TestLanService::requestsWithoutBrowseSession_data()
{
    // Steps: "share <id>", "dir <id>", "enum <id>", "delete <id>", "fsop <id>",
    // "fsop-noid", "cancelAll". Expectations after the steps.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("listingQueued");
    QTest::addColumn<bool>("enumerationQueued");
    QTest::addColumn<QStringList>("answers"); // "<kind>:<request id>:<error code>"
    QTest::addColumn<QStringList>("logs");

    QTest::newRow("share list queued") << QStringList { QStringLiteral("share s1") } << true << false << QStringList()
        << QStringList { QStringLiteral("ShareList queued: browse session not ready device=dev id=s1") };
    // The queue holds one listing per device; the one replaced is answered.
    QTest::newRow("directory replaces share list") << QStringList { QStringLiteral("share s1"), QStringLiteral("dir d1") }
        << true << false << QStringList { QStringLiteral("share") }
        << QStringList { QStringLiteral("ShareList queued: browse session not ready device=dev id=s1"),
                         QStringLiteral("DirectoryList queued: browse session not ready device=dev share=share path=a/b id=d1") };
    QTest::newRow("enumeration has its own slot") << QStringList { QStringLiteral("dir d1"), QStringLiteral("enum e1") }
        << true << true << QStringList()
        << QStringList { QStringLiteral("DirectoryList queued: browse session not ready device=dev share=share path=a/b id=d1"),
                         QStringLiteral("EnumerateFiles queued: browse session not ready device=dev") };
    QTest::newRow("delete answered disconnected") << QStringList { QStringLiteral("delete x1") } << false << false
        << QStringList { QStringLiteral("delete:x1:disconnected") } << QStringList();
    QTest::newRow("file operation answered disconnected") << QStringList { QStringLiteral("fsop f1") } << false << false
        << QStringList { QStringLiteral("fsop:f1:disconnected") } << QStringList();
    QTest::newRow("file operation without id") << QStringList { QStringLiteral("fsop-noid") } << false << false
        << QStringList { QStringLiteral("fsop::disconnected") } << QStringList();
    QTest::newRow("after cancelAll still queued and refused")
        << QStringList { QStringLiteral("cancelAll"), QStringLiteral("share s2"), QStringLiteral("delete x2") } << true << false
        << QStringList { QStringLiteral("delete:x2:disconnected") }
        << QStringList { QStringLiteral("ShareList queued: browse session not ready device=dev id=s2") };
}

void TestLanService::requestsWithoutBrowseSession()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, listingQueued);
    QFETCH(bool, enumerationQueued);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, logs);

    LanNetworkWorker worker;
    QStringList gotAnswers;
    QStringList gotLogs;
    connect(&worker, &LanNetworkWorker::deleteFinished, this, [&](const LanDeleteResult &r) {
        QCOMPARE(r.errorMessage, QStringLiteral("接続が切れました。"));
        QVERIFY(!r.ok);
        gotAnswers << QStringLiteral("delete:%1:%2").arg(r.requestId, r.errorCode);
    });
    connect(&worker, &LanNetworkWorker::fsOpFinished, this, [&](const LanFsOpResult &r) {
        QCOMPARE(r.errorMessage, QStringLiteral("接続が切れました。"));
        QCOMPARE(r.deviceId, QStringLiteral("dev"));
        QCOMPARE(r.op, QStringLiteral("rename"));
        gotAnswers << QStringLiteral("fsop:%1:%2").arg(r.requestId, r.errorCode);
    });
    connect(&worker, &LanNetworkWorker::shareListReceived, this, [&](const LanShareListResult &) { gotAnswers << QStringLiteral("share"); });
    connect(&worker, &LanNetworkWorker::directoryListReceived, this, [&](const LanDirectoryListResult &) { gotAnswers << QStringLiteral("dir"); });
    connect(&worker, &LanNetworkWorker::logLine, this, [&](const QString &line) { gotLogs << line; });

    const QString device = QStringLiteral("dev");
    for (const QString &step : steps) {
        const QString word = step.section(QLatin1Char(' '), 0, 0);
        const QString id = step.section(QLatin1Char(' '), 1, 1);
        if (word == QLatin1String("share"))
            worker.requestShareList(device, id);
        else if (word == QLatin1String("dir"))
            worker.requestDirectoryList(device, id, QStringLiteral("share"), QStringLiteral("a/b"));
        else if (word == QLatin1String("enum"))
            worker.requestEnumerateFiles(device, QJsonObject { { QStringLiteral("requestId"), id } });
        else if (word == QLatin1String("delete"))
            worker.requestDelete(device, id, QStringLiteral("share"), QStringLiteral("a"));
        else if (word == QLatin1String("fsop"))
            worker.requestFsOp(device, QStringLiteral("rename"), QJsonObject { { QStringLiteral("requestId"), id } });
        else if (word == QLatin1String("fsop-noid"))
            worker.requestFsOp(device, QStringLiteral("rename"), QJsonObject());
        else if (word == QLatin1String("cancelAll"))
            worker.cancelAll();
    }
    QCOMPARE(worker.hasPendingListing(device), listingQueued);
    QCOMPARE(worker.hasPendingEnumeration(device), enumerationQueued);
    QCOMPARE(gotAnswers, answers);
    QCOMPARE(gotLogs, logs);
    // Closing a browse session that does not exist does nothing.
    worker.closeBrowse(device);
    QCOMPARE(worker.hasPendingListing(device), listingQueued);
}

void TestLanService::pairBrowseAndCloseAgainstPeer()
{
    LanServicePeerProcess peer;
    QVERIFY(peer.start(lanTestFreshDir("lanservice", "pairbrowse"), { QStringLiteral("--answer"), QStringLiteral("accept") }));
    lanTestUseLoopback();
    LanNetworkWorker worker;
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);
    QSignalSpy paired(&worker, &LanNetworkWorker::pairingFinished);
    worker.connectForPair(QStringLiteral("127.0.0.1"), peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(prompts.size() == 1, 20000);
    const LanPairingPrompt prompt = prompts.at(0).at(0).value<LanPairingPrompt>();
    worker.completePairing(prompt.connectionId, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(paired.size() == 1, 20000);
    QVERIFY(paired.at(0).at(0).toBool());

    // A decision for a session that is gone does nothing.
    QTRY_VERIFY_WITH_TIMEOUT(worker.sessionCount() == 0, 30000);
    worker.completePairing(prompt.connectionId, true, true);

    QSignalSpy ready(&worker, &LanNetworkWorker::browseReady);
    QSignalSpy phases(&worker, &LanNetworkWorker::browsePhaseChanged);
    QSignalSpy logs(&worker, &LanNetworkWorker::logLine);
    worker.requestDirectoryList(peer.deviceId, QStringLiteral("d1"), QStringLiteral("s"), QString());
    worker.connectForBrowse(peer.deviceId, QStringLiteral("127.0.0.1"), peer.port);
    worker.connectForBrowse(peer.deviceId, QStringLiteral("127.0.0.1"), peer.port);
    bool sawAlready = false;
    for (const auto &args : logs)
        sawAlready |= args.at(0).toString() == QStringLiteral("[LAN] Browse session already connecting device=%1").arg(peer.deviceId);
    QVERIFY(sawAlready);
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() == 1, 20000);
    // The queued listing was handed to the session when it became ready.
    QVERIFY(!worker.hasPendingListing(peer.deviceId));

    // A probe finds the ready session without any traffic.
    QSignalSpy probes(&worker, &LanNetworkWorker::probeFinished);
    worker.connectForProbe(peer.deviceId, QStringLiteral("127.0.0.1"), peer.port);
    QCOMPARE(probes.size(), 1);
    QCOMPARE(probes.at(0), (QList<QVariant> { peer.deviceId, true, QStringLiteral("接続済み") }));

    // Re-announcing a ready session.
    phases.clear();
    worker.connectForBrowse(peer.deviceId, QStringLiteral("127.0.0.1"), peer.port);
    QCOMPARE(ready.size(), 2);
    QCOMPARE(phases.last(), (QList<QVariant> { peer.deviceId, QStringLiteral("ready") }));

    QSignalSpy disconnected(&worker, &LanNetworkWorker::browseDisconnected);
    QSignalSpy closeLogs(&worker, &LanNetworkWorker::logLine);
    worker.closeBrowse(peer.deviceId);
    // Closed on request: logged, but no disconnect of the device.
    QTRY_VERIFY(std::any_of(closeLogs.cbegin(), closeLogs.cend(), [](const QList<QVariant> &args) {
        return args.at(0).toString().startsWith(QStringLiteral("[LAN] Browse session closed on request"));
    }));
    QCOMPARE(disconnected.size(), 0);

    // Open again; after cancelAll the session ends without a word and no
    // session is usable any more.
    worker.connectForBrowse(peer.deviceId, QStringLiteral("127.0.0.1"), peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() == 3, 20000);
    worker.cancelAll();
    QSignalSpy deletes(&worker, &LanNetworkWorker::deleteFinished);
    worker.requestDelete(peer.deviceId, QStringLiteral("x"), QStringLiteral("s"), QStringLiteral("a"));
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.at(0).at(0).value<LanDeleteResult>().errorCode, QStringLiteral("disconnected"));
    QTest::qWait(200);
    QCOMPARE(disconnected.size(), 0);
}

void TestLanService::pendingOperationsCancelPairing()
{
    LanServicePeerProcess peer;
    QVERIFY(peer.start(lanTestFreshDir("lanservice", "cancelpair"), { QStringLiteral("--answer"), QStringLiteral("none") }));
    lanTestUseLoopback();
    LanNetworkWorker worker;
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);
    QSignalSpy paired(&worker, &LanNetworkWorker::pairingFinished);
    worker.connectForPair(QStringLiteral("127.0.0.1"), peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(prompts.size() == 1, 20000);
    QCOMPARE(worker.sessionCount(), 1);
    // An outgoing pairing is always among the pending operations.
    worker.cancelPendingOperations();
    QTRY_VERIFY_WITH_TIMEOUT(worker.sessionCount() == 0, 30000);
    QVERIFY(paired.isEmpty() || !paired.at(0).at(0).toBool());
}

void TestLanService::requestsWithoutWorkerAnswered()
{
    LanTransferManager *manager = LanTransferManager::instance();
    manager->shutdown();
    QVERIFY(!manager->isInitialized());
    QSignalSpy fsOps(manager, &LanTransferManager::fsOpFinished);
    QSignalSpy deletes(manager, &LanTransferManager::deleteFinished);
    QSignalSpy shares(manager, &LanTransferManager::shareListReceived);
    QSignalSpy dirs(manager, &LanTransferManager::directoryListReceived);
    QSignalSpy enums(manager, &LanTransferManager::enumerateFilesReceived);
    QSignalSpy offline(manager, &LanTransferManager::browseDisconnected);
    manager->requestFsOp(QStringLiteral("dev"), QStringLiteral("mkdir"), QJsonObject { { QStringLiteral("requestId"), QStringLiteral("r1") } });
    manager->requestDelete(QStringLiteral("dev"), QStringLiteral("r2"), QStringLiteral("s"), QStringLiteral("a"));
    manager->requestShareList(QStringLiteral("dev"), QStringLiteral("r3"));
    manager->requestDirectoryList(QStringLiteral("dev"), QStringLiteral("r4"), QStringLiteral("s"), QString());
    manager->requestEnumerateFiles(QStringLiteral("dev"), QJsonObject { { QStringLiteral("requestId"), QStringLiteral("r5") } });
    // Nothing is answered before the call returned.
    QCOMPARE(fsOps.size() + deletes.size() + shares.size() + dirs.size() + enums.size(), 0);
    QTRY_COMPARE(fsOps.size(), 1);
    QTRY_COMPARE(enums.size(), 1);
    QCOMPARE(fsOps.at(0).at(0).value<LanFsOpResult>().requestId, QStringLiteral("r1"));
    QCOMPARE(fsOps.at(0).at(0).value<LanFsOpResult>().errorCode, QStringLiteral("disconnected"));
    QCOMPARE(deletes.at(0).at(0).value<LanDeleteResult>().requestId, QStringLiteral("r2"));
    QCOMPARE(shares.at(0).at(0).value<LanShareListResult>().errorCode, QStringLiteral("disconnected"));
    QCOMPARE(dirs.at(0).at(0).value<LanDirectoryListResult>().requestId, QStringLiteral("r4"));
    QCOMPARE(enums.at(0).at(0).value<LanEnumerateFilesResult>().requestId, QStringLiteral("r5"));
    manager->openBrowseSession(QStringLiteral("dev"));
    QCOMPARE(offline.size(), 1);
    QVERIFY(!manager->submitTransferRequestToAddress(TransferRequest(), QStringLiteral("127.0.0.1"), 1));
    QVERIFY(!manager->isTransferBusy());
    manager->shutdown(); // twice is harmless
}

void TestLanService::progressAndBusyRules_data()
{
    QTest::addColumn<QString>("signal"); // progress, remote, finished
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("emitted");

    QTest::newRow("no direction transferring") << "progress" << 0 << 5 << false << QStringList();
    QTest::newRow("send transferring") << "progress" << 1 << 5 << true << QStringList { QStringLiteral("progress") };
    QTest::newRow("receive connecting") << "progress" << 2 << 1 << true << QStringList { QStringLiteral("progress") };
    QTest::newRow("send authenticating") << "progress" << 1 << 2 << false << QStringList { QStringLiteral("progress") };
    QTest::newRow("send manifest") << "progress" << 1 << 11 << false << QStringList { QStringLiteral("progress") };
    QTest::newRow("send waiting ack") << "progress" << 1 << 15 << true << QStringList { QStringLiteral("progress") };
    QTest::newRow("send unknown outcome") << "progress" << 1 << 16 << false << QStringList { QStringLiteral("progress") };
    QTest::newRow("remote op transferring") << "remote" << 3 << 5 << true
        << QStringList { QStringLiteral("remote"), QStringLiteral("progress") };
    QTest::newRow("remote without direction") << "remote" << 0 << 5 << false << QStringList { QStringLiteral("remote") };
    QTest::newRow("finished send") << "finished" << 1 << 8 << false << QStringList { QStringLiteral("finished") };
    QTest::newRow("finished without direction") << "finished" << 0 << 8 << false << QStringList();
}

void TestLanService::progressAndBusyRules()
{
    QFETCH(QString, signal);
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(bool, busy);
    QFETCH(QStringList, emitted);

    lanServiceUseLoopback(0);
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    QStringList got;
    QObject scope; // the connections end with this row
    connect(manager, &LanTransferManager::progressUpdated, &scope, [&] { got << QStringLiteral("progress"); });
    connect(manager, &LanTransferManager::remoteOpProgress, &scope, [&] { got << QStringLiteral("remote"); });
    connect(manager, &LanTransferManager::transferFinished, &scope, [&] { got << QStringLiteral("finished"); });

    // A push makes the flag true before the worker answered; the synthetic
    // snapshot then decides it.
    QVERIFY(manager->submitTransferRequestToAddress(TransferRequest(), QStringLiteral("127.0.0.1"), lanTestFreePort()));
    QVERIFY(manager->isTransferBusy());
    // The push fails (closed port) and clears the flag again.
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isTransferBusy(), 20000);
    got.clear();

    const TransferProgressState state = lanServiceState(direction, status);
    TransferFileOutcome outcome;
    outcome.relativePath = QStringLiteral("a.ts");
    LanNetworkWorker *target = manager->workerForTesting();
    QVERIFY(target);
    if (signal == QLatin1String("finished"))
        emit target->transferFinished(true, false, QString(), state, { outcome });
    else if (signal == QLatin1String("remote"))
        emit target->remoteOpProgress(state);
    else
        emit target->progressUpdated(state);
    QTRY_COMPARE(got, emitted);
    QCOMPARE(manager->isTransferBusy(), busy);
    QCOMPARE(int(manager->currentProgress().direction), direction);
    if (signal == QLatin1String("finished"))
        QCOMPARE(manager->lastFileOutcomes().size(), 1);
}

void TestLanService::backOffAfterFailedProbes()
{
    const quint16 closed = lanTestFreePort();
    lanTestUseLoopback();
    const QString id = QStringLiteral("backoff-peer");
    PeerRegistry::instance()->upsert(lanServicePeer(id, closed));
    QVERIFY(LanSecretStore::saveSecret(id, QByteArray(32, 'k'), true));
    LanClock::setManualTime(1'900'000'000'000);

    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy probes(manager, &LanTransferManager::probeFinished);
    QSignalSpy listening(manager, &LanTransferManager::serverStateChanged);
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QTRY_VERIFY(manager->isListening());

    const QList<qint64> waits { 2000, 5000, 10000, 30000, 30000 };
    for (int i = 0; i < waits.size(); ++i) {
        manager->runAutoConnectTickForTesting();
        QTRY_VERIFY_WITH_TIMEOUT(probes.size() == i + 1, 20000);
        QCOMPARE(probes.last().at(1).toBool(), false);
        QCOMPARE(manager->nextAutoConnectAtMs(id), LanClock::nowMs() + waits.at(i));
        QCOMPARE(PeerRegistry::instance()->peer(id).availability, LanPeerAvailability::ProbeFailed);
        // Before the wait is over the tick leaves the peer alone.
        LanClock::advance(waits.at(i) - 1);
        manager->runAutoConnectTickForTesting();
        QTest::qWait(50);
        QCOMPARE(probes.size(), i + 1);
        LanClock::advance(1);
    }

    // A connection test on a device without an address answers at once.
    LanPeerInfo noAddress = lanServicePeer(QStringLiteral("no-address"), closed);
    noAddress.lastKnownAddress.clear();
    PeerRegistry::instance()->upsert(noAddress);
    QSignalSpy tests(manager, &LanTransferManager::connectionTestFinished);
    manager->testConnection(QStringLiteral("no-address"));
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests.at(0).at(1).toBool(), false);
    QCOMPARE(tests.at(0).at(2).toString(), QStringLiteral("接続先アドレスがありません。[接続先を更新]してください。"));
}

void TestLanService::pairThroughManager(LanServicePeerProcess &peer)
{
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy prompts(manager, &LanTransferManager::pairingPrompt);
    QSignalSpy paired(manager, &LanTransferManager::pairingFinished);
    manager->connectAndPair(QStringLiteral(" 127.0.0.1 "), peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(prompts.size() == 1, 20000);
    manager->completePairing(prompts.at(0).at(0).value<LanPairingPrompt>().connectionId, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(paired.size() == 1, 20000);
    QVERIFY(paired.at(0).at(0).toBool());
}

void TestLanService::pairingOpensBrowseAndHoldersShareIt()
{
    LanServicePeerProcess peer;
    QVERIFY(peer.start(lanTestFreshDir("lanservice", "holders"), { QStringLiteral("--answer"), QStringLiteral("accept") }));
    lanTestUseLoopback();
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    QTRY_VERIFY(manager->isListening());
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
    QSignalSpy rePair(manager, &LanTransferManager::rePairingNeeded);
    pairThroughManager(peer);
    if (QTest::currentTestFailed())
        return;
    // Pairing opens the browse session at once.
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() >= 1, 20000);
    QCOMPARE(PeerRegistry::instance()->peer(peer.deviceId).availability, LanPeerAvailability::Ready);

    // A connection test on a connected device answers without traffic.
    QSignalSpy tests(manager, &LanTransferManager::connectionTestFinished);
    manager->testConnection(peer.deviceId);
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests.at(0), (QList<QVariant> { peer.deviceId, true, QStringLiteral("接続済みです。") }));

    auto *first = new QObject;
    auto *second = new QObject;
    manager->openBrowseSession(peer.deviceId, first);
    manager->openBrowseSession(peer.deviceId, second);
    manager->openBrowseSession(peer.deviceId, second); // counted once
    QCOMPARE(manager->browseHolderCount(peer.deviceId), 2);
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() >= 3, 20000);

    // The first holder lets go: the session stays and still serves requests.
    manager->closeBrowseSession(peer.deviceId, first);
    manager->closeBrowseSession(peer.deviceId); // nobody-held close: refused while held
    QCOMPARE(manager->browseHolderCount(peer.deviceId), 1);
    QSignalSpy fsOps(manager, &LanTransferManager::fsOpFinished);
    manager->requestFsOp(peer.deviceId, QStringLiteral("mkdir"), QJsonObject { { QStringLiteral("requestId"), QStringLiteral("op-1") } });
    QTRY_COMPARE(fsOps.size(), 1);
    QCOMPARE(fsOps.at(0).at(0).value<LanFsOpResult>().requestId, QStringLiteral("op-1"));
    QCOMPARE(disconnected.size(), 0);
    QCOMPARE(PeerRegistry::instance()->peer(peer.deviceId).availability, LanPeerAvailability::Ready);

    // The last holder is destroyed: the session closes without a reconnect request.
    QSignalSpy logs(manager, &LanTransferManager::logLine);
    delete second;
    QCOMPARE(manager->browseHolderCount(peer.deviceId), 0);
    QCOMPARE(PeerRegistry::instance()->peer(peer.deviceId).availability, LanPeerAvailability::Lost);
    // The close on request ends the session without reporting a disconnect.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(logs.cbegin(), logs.cend(), [](const QList<QVariant> &args) {
        return args.at(0).toString().startsWith(QStringLiteral("[LAN] Browse session closed on request"));
    }), 20000);
    QCOMPARE(disconnected.size(), 0);
    for (const auto &args : logs)
        QVERIFY(!args.at(0).toString().startsWith(QStringLiteral("[LAN] Reconnect requested")));
    QCOMPARE(rePair.size(), 0);
    delete first;

    // Removing the peer leaves no record and no secret.
    manager->openBrowseSession(peer.deviceId, this);
    manager->removePeer(peer.deviceId);
    QCOMPARE(manager->browseHolderCount(peer.deviceId), 0);
    QVERIFY(!PeerRegistry::instance()->contains(peer.deviceId));
    QByteArray secret;
    QVERIFY(!LanSecretStore::loadSecret(peer.deviceId, &secret) || secret.isEmpty());
    PeerRegistry::instance()->load();
    QVERIFY(!PeerRegistry::instance()->contains(peer.deviceId));
}

void TestLanService::shutdownWithStoppedPeerEndsThread()
{
    LanServicePeerProcess peer;
    QVERIFY(peer.start(lanTestFreshDir("lanservice", "stopped"), { QStringLiteral("--answer"), QStringLiteral("accept") }));
    lanTestUseLoopback();
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    QTRY_VERIFY(manager->isListening());
    pairThroughManager(peer);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(peer.deviceId, this);
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() >= 1, 20000);

    // The peer freezes; a connect, a push and the open browse session are in
    // flight when the window closes.
    QCOMPARE(::kill(pid_t(peer.process.processId()), SIGSTOP), 0);
    manager->testConnection(QStringLiteral("nobody"));
    manager->connectAndPair(QStringLiteral("127.0.0.1"), peer.port);
    QVERIFY(manager->submitTransferRequestToAddress(TransferRequest(), QStringLiteral("127.0.0.1"), peer.port));
    QThread *thread = manager->lanThreadForTesting();
    QVERIFY(thread);
    QPointer<QThread> guard(thread);
    QSignalSpy logs(manager, &LanTransferManager::logLine);
    manager->shutdown();
    // The thread ended inside the wait (it is deleted only then), without
    // being terminated.
    QVERIFY(guard.isNull());
    for (const auto &args : logs)
        QVERIFY(!args.at(0).toString().contains(QStringLiteral("did not end")));
    QVERIFY(!manager->isInitialized());
    QVERIFY(!manager->lanThreadForTesting());
    manager->shutdown();
    ::kill(pid_t(peer.process.processId()), SIGCONT);
}

void TestLanService::forgottenTrustAsksOnce()
{
    LanServicePeerProcess peer;
    QVERIFY(peer.start(lanTestFreshDir("lanservice", "forgot"), {}));
    lanTestUseLoopback();
    // This PC still trusts the peer, the peer knows nothing of this PC.
    PeerRegistry::instance()->upsert(lanServicePeer(peer.deviceId, peer.port));
    QVERIFY(LanSecretStore::saveSecret(peer.deviceId, QByteArray(32, 's'), true));
    LanClock::setManualTime(1'900'000'000'000);
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QTRY_VERIFY(manager->isListening());
    QSignalSpy rePair(manager, &LanTransferManager::rePairingNeeded);
    QSignalSpy tests(manager, &LanTransferManager::connectionTestFinished);
    QSignalSpy probes(manager, &LanTransferManager::probeFinished);

    // A connection test reports the failure and raises no question.
    manager->testConnection(peer.deviceId);
    QTRY_VERIFY_WITH_TIMEOUT(tests.size() == 1, 20000);
    QCOMPARE(tests.at(0).at(1).toBool(), false);
    QCOMPARE(rePair.size(), 0);
    QCOMPARE(PeerRegistry::instance()->peer(peer.deviceId).availability, LanPeerAvailability::RepairNeeded);
    QCOMPARE(manager->nextAutoConnectAtMs(peer.deviceId), LanClock::nowMs() + 30000);

    // The tick leaves a peer that needs pairing alone.
    LanClock::advance(60000);
    manager->runAutoConnectTickForTesting();
    QTest::qWait(100);
    QCOMPARE(probes.size(), 1);

    // Opening its browse session asks exactly once.
    QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
    manager->openBrowseSession(peer.deviceId);
    QCOMPARE(rePair.size(), 1);
    QCOMPARE(rePair.at(0).at(0).toString(), peer.deviceId);
    QCOMPARE(rePair.at(0).at(4).toString(), QStringLiteral("not_paired"));
    QCOMPARE(disconnected.size(), 1);
    QTest::qWait(100);
    QCOMPARE(rePair.size(), 1);
}

void TestLanService::reconnectsAfterPeerRestart()
{
    const QString dir = lanTestFreshDir("lanservice", "restart");
    // The peer's port stays this test's while the peer is down: released,
    // another socket (another test's connection among them) could take it
    // before the peer comes back.
    const LanTestHeldPort heldPort;
    QVERIFY(heldPort.port() != 0);
    const QString peerPort = QString::number(heldPort.port());
    auto peer = std::make_unique<LanServicePeerProcess>();
    QVERIFY(peer->start(dir, { QStringLiteral("--lan-port"), peerPort }));
    lanTestUseLoopback();
    LanClock::setManualTime(1'900'000'000'000);
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QTRY_VERIFY(manager->isListening());
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    pairThroughManager(*peer);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() == 1, 20000);
    const QString id = peer->deviceId;
    QVERIFY(PeerRegistry::instance()->peer(id).autoConnect);

    QSignalSpy logs(manager, &LanTransferManager::logLine);
    QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
    peer->stop();
    QTRY_VERIFY_WITH_TIMEOUT(disconnected.size() == 1, 20000);
    QCOMPARE(PeerRegistry::instance()->peer(id).availability, LanPeerAvailability::Lost);
    QCOMPARE(manager->nextAutoConnectAtMs(id), LanClock::nowMs() + 2000);
    QStringList lines;
    for (const auto &args : logs)
        lines << args.at(0).toString();
    QVERIFY(lines.contains(QStringLiteral("[LAN] Reconnect requested device=%1").arg(id)));

    // The peer comes back on the same port with the same identity and trust.
    peer = std::make_unique<LanServicePeerProcess>();
    QVERIFY(peer->start(dir, { QStringLiteral("--lan-port"), peerPort }));
    QCOMPARE(peer->deviceId, id);
    LanClock::advance(2000);
    manager->runAutoConnectTickForTesting();
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() == 2, 20000);
    QCOMPARE(PeerRegistry::instance()->peer(id).availability, LanPeerAvailability::Ready);
    lines.clear();
    for (const auto &args : logs)
        lines << args.at(0).toString();
    QVERIFY(lines.contains(QStringLiteral("[LAN] Reconnect succeeded device=%1").arg(id)));
}

void TestLanService::servicePeerAnswersDiscoveryAndPairs()
{
    LanServicePeerProcess peer;
    QVERIFY(peer.start(lanTestFreshDir("lanservice", "service"), { QStringLiteral("--service"), QStringLiteral("--discovery") }));

    // Discovery on the peer's LAN port, over 127.0.0.1.
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::LocalHost, 0));
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    client.writeDatagram(LanDiscoveryProtocol::buildDiscoverRequest(requestId), QHostAddress::LocalHost, peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(client.hasPendingDatagrams(), 10000);
    const LanDiscoveryProtocol::LanDiscoveredDevice found =
        LanDiscoveryProtocol::parseDiscoverResponse(client.receiveDatagram().data());
    QCOMPARE(found.requestId, requestId);
    QCOMPARE(found.deviceId, peer.deviceId);
    QCOMPARE(found.tcpPort, peer.port);
    QCOMPARE(found.platform, QStringLiteral("linux"));
    QVERIFY(found.compatible);

    // Pairing with the peer's own manager; its follow-up opens a browse
    // session back to this side.
    lanTestUseLoopback();
    LanNetworkWorker worker;
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(LanSettings::port());
    QVERIFY(state.takeFirst().at(0).toBool());
    QVERIFY(lanTestPairWorker(worker, peer.port));
    QTRY_VERIFY_WITH_TIMEOUT(!peer.first("browseReady").isEmpty(), 20000);
    QCOMPARE(peer.first("browseReady").value(QStringLiteral("deviceId")).toString(), LanSettings::deviceId());
}

static int lanServiceHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanService, lanServiceHelper)
#include "tst_lanservice.moc"
