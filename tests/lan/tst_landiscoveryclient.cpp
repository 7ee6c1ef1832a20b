#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryBroadcastTarget.h"
#include "lan/service/LanDiscoveryClient.h"
#include "lan/service/LanDiscoveryProtocol.h"
#include "lan/service/LanDiscoverySelection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

using LanDiscoveryProtocol::LanDiscoveredDevice;

namespace {

const QString kDiscoveryClientSearch = QStringLiteral("0123456789abcdef");

QByteArray discoveryClientAnswer(const QString &requestId, const QString &deviceId, const QString &name = QStringLiteral("peer"),
                                 quint16 port = 45820, int protocol = 2)
{
    return LanDiscoveryProtocol::buildDiscoverResponse(requestId, deviceId, name, QStringLiteral("desktop"),
                                                       QStringLiteral("linux"), port, protocol);
}

LanDiscoveryInterface discoveryClientInterface(const QString &name, QNetworkInterface::InterfaceFlags flags,
                                               const QList<QPair<const char *, const char *>> &entries)
{
    LanDiscoveryInterface item;
    item.humanReadableName = name;
    item.flags = flags;
    for (const auto &entry : entries)
        item.entries.append(qMakePair(QHostAddress(QString::fromLatin1(entry.first)),
                                      *entry.second ? QHostAddress(QString::fromLatin1(entry.second)) : QHostAddress()));
    return item;
}

// Inside a fresh network namespace with a veth pair 10.77.0.1/24: a test
// responder answers on the LAN port, and a real search must find it.
int discoveryClientNamespaceHelper(const QStringList &arguments)
{
    if (arguments.value(0) != QLatin1String("namespace-search"))
        return 2;
    int argc = 1;
    char name[] = "helper";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const quint16 port = 45831;
    QUdpSocket responder;
    if (!responder.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        std::printf("NAMESPACE-SEARCH-FAIL bind\n");
        return 1;
    }
    QObject::connect(&responder, &QUdpSocket::readyRead, &responder, [&responder, port]() {
        while (responder.hasPendingDatagrams()) {
            QByteArray datagram(int(responder.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress sender;
            quint16 senderPort = 0;
            responder.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
            const auto request = LanDiscoveryProtocol::parseDiscoverRequest(datagram);
            if (request.valid)
                responder.writeDatagram(discoveryClientAnswer(request.requestId, QStringLiteral("ns-peer"),
                                                              QStringLiteral("namespace peer"), port),
                                        sender, senderPort);
        }
    });
    LanDiscoveryClient client;
    client.setLocalDeviceIdForTest(QStringLiteral("searcher"));
    int finishedWith = -1;
    QEventLoop loop;
    QObject::connect(&client, &LanDiscoveryClient::searchFinished, &loop, [&](int count) {
        finishedWith = count;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    client.startSearch(port);
    loop.exec();
    const QList<LanDiscoveredDevice> devices = client.devices();
    const bool found = finishedWith == 1 && devices.size() == 1 && devices.first().deviceId == QLatin1String("ns-peer")
                       && devices.first().address == QLatin1String("10.77.0.1");
    std::printf("%s finished=%d devices=%d address=%s\n", found ? "NAMESPACE-SEARCH-OK" : "NAMESPACE-SEARCH-FAIL",
                finishedWith, int(devices.size()),
                devices.isEmpty() ? "-" : qPrintable(devices.first().address));
    std::fflush(stdout);
    return found ? 0 : 1;
}

} // namespace

class TestLanDiscoveryClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void ingest_data();
    void ingest();
    void mergesByDeviceId();
    void broadcastTargets_data();
    void broadcastTargets();
    void selectionKinds_data();
    void selectionKinds();
    void portZeroEndsAtOnce();
    void realSocketOnLoopback();
    void lateAnswerAfterFinish();
    void searchInNetworkNamespace();
};

void TestLanDiscoveryClient::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("discovery"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->setPeers({});
}

void TestLanDiscoveryClient::ingest_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("taken");
    QTest::newRow("answer") << discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("peer-1"))
                            << QStringLiteral("192.168.1.30") << true;
    QTest::newRow("mapped ipv6 sender") << discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("peer-1"))
                                        << QStringLiteral("::ffff:192.168.1.30") << true;
    QTest::newRow("loopback") << discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("peer-1"))
                              << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("ipv6 only") << discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("peer-1"))
                               << QStringLiteral("fe80::1") << false;
    QTest::newRow("self") << discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("self-id"))
                          << QStringLiteral("192.168.1.30") << false;
    QTest::newRow("stale search") << discoveryClientAnswer(QStringLiteral("fedcba9876543210"), QStringLiteral("peer-1"))
                                  << QStringLiteral("192.168.1.30") << false;
    QTest::newRow("malformed") << QByteArray("{\"service\":\"Pelmora\"") << QStringLiteral("192.168.1.30") << false;
    QTest::newRow("request, not answer") << LanDiscoveryProtocol::buildDiscoverRequest(kDiscoveryClientSearch)
                                         << QStringLiteral("192.168.1.30") << false;
}

void TestLanDiscoveryClient::ingest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, sender);
    QFETCH(bool, taken);
    LanDiscoveryClient client;
    // No search started: nothing is taken.
    QVERIFY(!client.ingestResponseForTest(datagram, QHostAddress(sender)));
    client.setRequestIdForTest(kDiscoveryClientSearch);
    client.setLocalDeviceIdForTest(QStringLiteral(" self-id "));
    QSignalSpy changed(&client, &LanDiscoveryClient::devicesChanged);
    QCOMPARE(client.ingestResponseForTest(datagram, QHostAddress(sender)), taken);
    QCOMPARE(changed.count(), taken ? 1 : 0);
    QCOMPARE(client.devices().size(), taken ? 1 : 0);
    if (taken) {
        // The connect address is the sender, never anything in the datagram.
        QCOMPARE(client.devices().first().address, QStringLiteral("192.168.1.30"));
        QCOMPARE(client.devices().first().addresses, QStringList{QStringLiteral("192.168.1.30")});
    }
}

void TestLanDiscoveryClient::mergesByDeviceId()
{
    LanDiscoveryClient client;
    client.setRequestIdForTest(kDiscoveryClientSearch);
    QSignalSpy changed(&client, &LanDiscoveryClient::devicesChanged);
    QSignalSpy log(&client, &LanDiscoveryClient::logMessage);
    QVERIFY(client.ingestResponseForTest(discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("a"), QStringLiteral("A")),
                                         QHostAddress(QStringLiteral("10.0.0.5"))));
    QVERIFY(client.ingestResponseForTest(discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("b")),
                                         QHostAddress(QStringLiteral("10.0.0.6"))));
    QVERIFY(client.ingestResponseForTest(
        discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("a"), QStringLiteral("A2"), 46000),
        QHostAddress(QStringLiteral("192.168.7.5"))));
    QVERIFY(client.ingestResponseForTest(discoveryClientAnswer(kDiscoveryClientSearch, QStringLiteral("a"), QStringLiteral("A3")),
                                         QHostAddress(QStringLiteral("10.0.0.5"))));
    QCOMPARE(changed.count(), 4);
    const QList<LanDiscoveredDevice> devices = client.devices();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices.at(0).deviceId, QStringLiteral("a")); // keeps its place
    QCOMPARE(devices.at(0).deviceName, QStringLiteral("A3"));
    QCOMPARE(devices.at(0).address, QStringLiteral("10.0.0.5"));
    QCOMPARE(devices.at(0).addresses, (QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("192.168.7.5")}));
    QCOMPARE(log.at(0).at(0).toString(),
             QStringLiteral("[LAN][Discovery] response device=a name=A address=10.0.0.5 port=45820"));
    QCOMPARE(log.at(2).at(0).toString(), QStringLiteral("[LAN][Discovery] duplicate response updated device=a"));
}

void TestLanDiscoveryClient::broadcastTargets_data()
{
    using F = QNetworkInterface;
    const F::InterfaceFlags usable = F::IsUp | F::IsRunning | F::CanBroadcast;
    QTest::addColumn<QList<LanDiscoveryInterface>>("interfaces");
    QTest::addColumn<QStringList>("expected"); // "name=broadcast"
    QTest::newRow("no interface") << QList<LanDiscoveryInterface>{}
                                  << QStringList{QStringLiteral("limited-broadcast=255.255.255.255")};
    QTest::newRow("two adapters one subnet")
        << QList<LanDiscoveryInterface>{
               discoveryClientInterface(QStringLiteral("eth0"), usable, {{"192.168.1.2", "192.168.1.255"}}),
               discoveryClientInterface(QStringLiteral("wlan0"), usable, {{"192.168.1.3", "192.168.1.255"}})}
        << QStringList{QStringLiteral("eth0=192.168.1.255"), QStringLiteral("limited-broadcast=255.255.255.255")};
    QTest::newRow("down, loopback, no broadcast, ipv6 skipped")
        << QList<LanDiscoveryInterface>{
               discoveryClientInterface(QStringLiteral("down"), F::CanBroadcast | F::IsUp,
                                        {{"10.1.0.2", "10.1.0.255"}}),
               discoveryClientInterface(QStringLiteral("lo"), usable | F::IsLoopBack, {{"127.0.0.1", "127.255.255.255"}}),
               discoveryClientInterface(QStringLiteral("ptp"), F::IsUp | F::IsRunning | F::IsPointToPoint,
                                        {{"10.2.0.2", "10.2.0.255"}}),
               discoveryClientInterface(QStringLiteral("v6"), usable, {{"fe80::1", ""}, {"10.3.0.2", ""}}),
               discoveryClientInterface(QStringLiteral("eth1"), usable | F::CanMulticast | F::IsPointToPoint,
                                        {{"fe80::2", ""}, {"10.4.0.2", "10.4.0.255"}})}
        << QStringList{QStringLiteral("eth1=10.4.0.255"), QStringLiteral("limited-broadcast=255.255.255.255")};
    QTest::newRow("interface reports the limited broadcast")
        << QList<LanDiscoveryInterface>{
               discoveryClientInterface(QStringLiteral("odd"), usable, {{"10.5.0.2", "255.255.255.255"}})}
        << QStringList{QStringLiteral("odd=255.255.255.255")};
}

void TestLanDiscoveryClient::broadcastTargets()
{
    QFETCH(QList<LanDiscoveryInterface>, interfaces);
    QFETCH(QStringList, expected);
    QStringList actual;
    const QList<LanDiscoveryBroadcastTarget> targets = lanDiscoveryBroadcastTargets(interfaces);
    for (const LanDiscoveryBroadcastTarget &target : targets)
        actual.append(target.interfaceName + QLatin1Char('=') + target.broadcastAddress);
    QCOMPARE(actual, expected);
    QVERIFY(!lanDiscoveryBroadcastTargets().isEmpty()); // the system's list is never empty either
}

void TestLanDiscoveryClient::selectionKinds_data()
{
    QTest::addColumn<QByteArray>("addressBytes");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("deviceIdBytes");
    QTest::addColumn<int>("kind");
    QTest::newRow("new device") << QByteArray("192.168.1.9") << 45820 << 2 << QByteArray("new-peer") << int(LanDiscoverySelection::PairNew);
    QTest::newRow("paired device") << QByteArray("192.168.1.9") << 45820 << 2 << QByteArray("known-peer")
                                   << int(LanDiscoverySelection::ConnectPaired);
    QTest::newRow("incompatible") << QByteArray("192.168.1.9") << 45820 << 3 << QByteArray("new-peer") << int(LanDiscoverySelection::None);
    QTest::newRow("loopback") << QByteArray("127.0.0.1") << 45820 << 2 << QByteArray("new-peer") << int(LanDiscoverySelection::None);
    QTest::newRow("ipv6") << QByteArray("fe80::1") << 45820 << 2 << QByteArray("new-peer") << int(LanDiscoverySelection::None);
    QTest::newRow("no address") << QByteArray("") << 45820 << 2 << QByteArray("new-peer") << int(LanDiscoverySelection::None);
    QTest::newRow("port 0") << QByteArray("192.168.1.9") << 0 << 2 << QByteArray("new-peer") << int(LanDiscoverySelection::None);
    QTest::newRow("no id") << QByteArray("192.168.1.9") << 45820 << 2 << QByteArray("") << int(LanDiscoverySelection::None);
}

void TestLanDiscoveryClient::selectionKinds()
{
    QFETCH(QByteArray, addressBytes);
    QFETCH(int, port);
    QFETCH(int, protocol);
    QFETCH(QByteArray, deviceIdBytes);
    const QString address = QString::fromLatin1(addressBytes);
    const QString deviceId = QString::fromLatin1(deviceIdBytes);
    QFETCH(int, kind);
    LanPeerInfo known;
    known.deviceId = QStringLiteral("known-peer");
    PeerRegistry::instance()->setPeers({known});
    LanDiscoveredDevice device;
    device.deviceId = deviceId;
    device.address = address;
    device.tcpPort = quint16(port);
    device.protocolVersion = protocol;
    device.discoveryVersion = 1;
    device.compatible = protocol == 2;
    const LanDiscoverySelection selection = selectionForDiscoveredDevice(device);
    QCOMPARE(int(selection.kind), kind);
    if (kind == LanDiscoverySelection::None) {
        QVERIFY(selection.address.isEmpty() && selection.deviceId.isEmpty());
        QCOMPARE(selection.port, quint16(0));
    } else {
        QCOMPARE(selection.address, address);
        QCOMPARE(selection.port, quint16(port));
        QCOMPARE(selection.deviceId, deviceId);
    }
}

void TestLanDiscoveryClient::portZeroEndsAtOnce()
{
    LanDiscoveryClient client;
    QSignalSpy changed(&client, &LanDiscoveryClient::devicesChanged);
    QSignalSpy finished(&client, &LanDiscoveryClient::searchFinished);
    QSignalSpy log(&client, &LanDiscoveryClient::logMessage);
    client.startSearch(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("[LAN][Discovery] search finished devices=0"));
    QVERIFY(log.at(1).at(0).toString().startsWith(QStringLiteral("[LAN][Discovery] no responses.")));
    QCOMPARE(client.requestId().size(), 36);
}

void TestLanDiscoveryClient::realSocketOnLoopback()
{
    // A responder on 127.0.0.1 receives all three copies of the request with
    // one request id; its answer from loopback is not listed.
    QUdpSocket responder;
    QVERIFY(responder.bind(QHostAddress::LocalHost, 0));
    const quint16 port = responder.localPort();
    QStringList requestIds;
    connect(&responder, &QUdpSocket::readyRead, this, [&]() {
        while (responder.hasPendingDatagrams()) {
            QByteArray datagram(int(responder.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress sender;
            quint16 senderPort = 0;
            responder.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
            const auto request = LanDiscoveryProtocol::parseDiscoverRequest(datagram);
            if (!request.valid)
                continue;
            requestIds.append(request.requestId);
            responder.writeDatagram(discoveryClientAnswer(request.requestId, QStringLiteral("loop-peer")), sender,
                                    senderPort);
        }
    });
    LanDiscoveryClient client;
    client.setBroadcastTargetSourceForTest(
        []() { return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("lo-test"), QStringLiteral("127.0.0.1")}}; });
    QSignalSpy finished(&client, &LanDiscoveryClient::searchFinished);
    QSignalSpy log(&client, &LanDiscoveryClient::logMessage);
    client.startSearch(port);
    QVERIFY(client.localPort() != 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(requestIds.size(), 3);
    QCOMPARE(requestIds.count(client.requestId()), 3);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(client.devices().isEmpty());
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("[LAN][Discovery] search started request=%1").arg(client.requestId()));
    QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("[LAN][Discovery] request sent interface=lo-test broadcast=127.0.0.1"));
    client.stopSearch();
    QCOMPARE(client.localPort(), quint16(0));
}

void TestLanDiscoveryClient::lateAnswerAfterFinish()
{
    LanDiscoveryClient client;
    client.setBroadcastTargetSourceForTest(
        []() { return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("none"), QStringLiteral("127.0.0.1")}}; });
    QSignalSpy finished(&client, &LanDiscoveryClient::searchFinished);
    client.startSearch(9); // the discard port: nobody answers
    QVERIFY(finished.wait(10000));
    QSignalSpy changed(&client, &LanDiscoveryClient::devicesChanged);
    QVERIFY(client.ingestResponseForTest(discoveryClientAnswer(client.requestId(), QStringLiteral("late")),
                                         QHostAddress(QStringLiteral("192.168.3.3"))));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(finished.count(), 1);
    // A new search forgets the old one: its answers no longer match.
    const QString old = client.requestId();
    client.startSearch(9);
    QVERIFY(client.devices().isEmpty());
    QVERIFY(!client.ingestResponseForTest(discoveryClientAnswer(old, QStringLiteral("late")),
                                          QHostAddress(QStringLiteral("192.168.3.3"))));
}

void TestLanDiscoveryClient::searchInNetworkNamespace()
{
    QProcess process;
    const QString script = QStringLiteral(
        "ip link add a0 type veth peer name b0 && ip addr add 10.77.0.1/24 brd + dev a0 && ip link set a0 up "
        "&& ip link set b0 up && ip link set lo up && exec \"$0\" \"$@\"");
    process.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                              QCoreApplication::applicationFilePath(),
                                              QStringLiteral("tst_landiscoveryclient"), QStringLiteral("--test-helper"),
                                              QStringLiteral("namespace-search")});
    if (!process.waitForStarted(10000))
        QSKIP("unshare is not available on this machine: no network namespace for the real search");
    QVERIFY(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    if (!out.contains("NAMESPACE-SEARCH-"))
        QSKIP(qPrintable(QStringLiteral("this machine does not allow a private network namespace with a veth pair: %1")
                             .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed())));
    QVERIFY2(out.contains("NAMESPACE-SEARCH-OK"), out.constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanDiscoveryClient, discoveryClientNamespaceHelper)
#include "tst_landiscoveryclient.moc"
