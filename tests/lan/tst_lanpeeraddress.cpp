#include "TestSupport.h"

#include "LanTestFlood.h"
#include "LanTestSetup.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanListenServer.h"
#include "lan/service/LanNetworkWorker.h"
#include "platform/DualStackListenSocket.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUuid>

#include <memory>

#include <unistd.h>

namespace {
constexpr int kLanPeerAddressWait = 60000;

// Listens on `listen`, port chosen by the system. An IPv4-mapped address
// is listened on as the program listens on every address (an IPv6 socket
// that takes IPv4 too, which sees IPv4 peers as ::ffff:a.b.c.d), but on
// loopback only.
bool lanPeerAddressListen(QTcpServer &server, const QString &listen)
{
    if (!listen.startsWith(QLatin1String("::ffff:")))
        return server.listen(QHostAddress(listen), 0);
    QString error;
    const qintptr socket = openDualStackListenSocket(QHostAddress(listen), 0, &error);
    if (socket < 0 || !server.setSocketDescriptor(socket)) {
        if (socket >= 0)
            ::close(int(socket));
        return false;
    }
    return true;
}
} // namespace

// A peer's address in the LAN's log lines: as the user knows it (plain
// IPv4 also when the socket listens on every address and sees the peer as
// ::ffff:a.b.c.d), never empty, and still known after the socket closed.
class TestLanPeerAddress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void text_data();
    void text();
    void acceptedConnection_data();
    void acceptedConnection();
    void claimLineNamesAddress();
};

void TestLanPeerAddress::initTestCase()
{
    lanTestFreshState(QStringLiteral("lanpeeraddress"));
    LanClock::useSystemTime();
}

void TestLanPeerAddress::cleanupTestCase()
{
    LanSettings::setRuntimeOverrides({});
}

void TestLanPeerAddress::text_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("expectedWithPort");
    QTest::newRow("IPv4") << "192.168.1.5" << quint16(45820) << "192.168.1.5" << "192.168.1.5:45820";
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:192.168.1.5" << quint16(47410) << "192.168.1.5"
                                      << "192.168.1.5:47410";
    QTest::newRow("IPv6 loopback") << "::1" << quint16(47812) << "::1" << "[::1]:47812";
    QTest::newRow("IPv6 with its scope") << "fe80::1%eth0" << quint16(45820) << "fe80::1%eth0"
                                         << "[fe80::1%eth0]:45820";
    // A numeric scope id reads like a placeholder; it is shown as it is.
    QTest::newRow("IPv6 with a numeric scope id 2") << "fe80::1%2" << quint16(45820) << "fe80::1%2"
                                                    << "[fe80::1%2]:45820";
    QTest::newRow("IPv6 with a numeric scope id 1") << "fe80::1%1" << quint16(45820) << "fe80::1%1"
                                                    << "[fe80::1%1]:45820";
    QTest::newRow("none") << "" << quint16(0) << "unknown" << "unknown";
    QTest::newRow("blanks") << "  " << quint16(45820) << "unknown" << "unknown:45820";
    QTest::newRow("a host name as typed") << "nas.local" << quint16(45820) << "nas.local" << "nas.local:45820";
    QTest::newRow("a host name cannot start a line") << "nas\nforged" << quint16(0) << "nas\\nforged"
                                                     << "nas\\nforged";
}

void TestLanPeerAddress::text()
{
    QFETCH(QString, address);
    QFETCH(quint16, port);
    QFETCH(QString, expected);
    QFETCH(QString, expectedWithPort);
    QCOMPARE(LanPeerAddress::text(address), expected);
    if (!QHostAddress(address).isNull() || address.trimmed().isEmpty())
        QCOMPARE(LanPeerAddress::text(QHostAddress(address)), expected);
    QCOMPARE(LanPeerAddress::withPort(address, port), expectedWithPort);
}

void TestLanPeerAddress::acceptedConnection_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("closedBeforeTakenIn");
    QTest::addColumn<QString>("socketSees"); // what the accepted socket itself says while open
    QTest::addColumn<QString>("expected");
    QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.3" << false << "127.0.0.3" << "127.0.0.3";
    QTest::newRow("IPv4 seen as ::ffff:-mapped") << "::ffff:127.0.0.1" << "127.0.0.4" << false
                                                 << "::ffff:127.0.0.4" << "127.0.0.4";
    QTest::newRow("IPv6 loopback") << "::1" << "::1" << false << "::1" << "::1";
    QTest::newRow("closed before it was taken in") << "127.0.0.1" << "127.0.0.5" << true << "127.0.0.5" << "127.0.0.5";
}

// A connection accepted by the service's listening socket names its peer
// as the user knows it, also once its socket closed while it waited among
// the pending connections (the socket itself no longer knows it then).
void TestLanPeerAddress::acceptedConnection()
{
    QFETCH(QString, listen);
    QFETCH(QString, source);
    QFETCH(bool, closedBeforeTakenIn);
    QFETCH(QString, socketSees);
    QFETCH(QString, expected);

    LanListenServer server;
    QVERIFY2(lanPeerAddressListen(server, listen), qPrintable(server.errorString()));
    QTcpSocket client;
    QVERIFY(client.bind(QHostAddress(source), 0));
    const QHostAddress target = source == QLatin1String("::1") ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                               : QHostAddress(QHostAddress::LocalHost);
    client.connectToHost(target, server.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kLanPeerAddressWait);
    QTcpSocket *socket = server.nextPendingConnection();
    QVERIFY(socket);
    QCOMPARE(socket->peerAddress().toString(), socketSees);
    if (closedBeforeTakenIn) {
        client.abort();
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, kLanPeerAddressWait);
        QVERIFY(socket->peerAddress().isNull()); // what the fault came from
    }
    // Taken in as the worker does: the connection owns the socket.
    LanConnection connection(socket, LanConnection::Incoming);
    QCOMPARE(connection.peerAddressText(), expected);
    // Kept and compared in the same form (rate limits, a paired PC's address).
    QCOMPARE(connection.peerAddress(), expected);
    client.abort();
}

// The security.log line of a wrong proof under a paired PC's id names the
// stranger's address as its connection does.
void TestLanPeerAddress::claimLineNamesAddress()
{
    const QString pairedId = QStringLiteral("paired-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QVERIFY(LanSecretStore::saveSecret(pairedId, LanCrypto::randomBytes(32), false));

    LanNetworkWorker worker;
    QSignalSpy lines(&worker, &LanNetworkWorker::securityLogLine);
    LanSettings::RuntimeOverrides overrides;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(0);
    LanSettings::setRuntimeOverrides({});
    QCOMPARE(state.size(), 1);
    QVERIFY2(state.at(0).at(0).toBool(), qPrintable(state.at(0).at(2).toString()));
    const quint16 port = state.at(0).at(1).value<quint16>();

    QTcpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.6")), 0));
    QObject::connect(&stranger, &QTcpSocket::connected, &stranger, [&stranger, &pairedId] {
        stranger.write(LanTestFlood::greetingFlood(LanTestFlood::Kind::ClaimedIdWrongProof, pairedId));
    });
    QObject::connect(&stranger, &QTcpSocket::readyRead, &stranger, [&stranger] { stranger.readAll(); });
    stranger.connectToHost(QHostAddress::LocalHost, port);
    QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty(), kLanPeerAddressWait);
    QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("Auth failed"));
    QCOMPARE(lines.at(0).at(1).toString(), QStringLiteral("stranger id=%1 address=127.0.0.6").arg(pairedId));

    stranger.abort();
    worker.cancelAll();
    worker.stopServer();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kLanPeerAddressWait);
    LanSecretStore::removeSecret(pairedId);
}

PELMORA_TEST_MAIN(TestLanPeerAddress)
#include "tst_lanpeeraddress.moc"
