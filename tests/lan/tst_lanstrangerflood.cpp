#include "TestSupport.h"

#include "LanTestFlood.h"
#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestSetup.h"
#include "LanTestTree.h"
#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kStrangerFloodWait = 60000;

// A stranger's connection from `address`: once connected it announces a
// Hello at the pre-authentication cap and sends all but its end, or, with
// `hello`, sends that whole greeting.
struct LanStrangerFloodClient
{
    QTcpSocket socket;
    bool closed = false;
    bool answered = false;

    LanStrangerFloodClient(const QString &address, quint16 port, const QByteArray &hello = QByteArray())
    {
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this, hello] {
            if (!hello.isEmpty()) {
                socket.write(LanTestWire::plainFrame(LanProtocol::Hello, hello));
                return;
            }
            socket.write(LanTestWire::header(LanProtocol::Hello, 0, quint32(LanConnection::PreAuthMaxPayloadBytes)));
            socket.write("{\"deviceId\":\"silent\",\"pad\":\"" + QByteArray(1024, 'p'));
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            answered = true;
            socket.readAll();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this] { closed = true; });
        socket.bind(QHostAddress(address), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

QByteArray lanStrangerFloodHello(const QString &deviceId)
{
    return LanTestWire::jsonBytes(QJsonObject { { QStringLiteral("deviceId"), deviceId },
                                                { QStringLiteral("deviceName"), QStringLiteral("stranger") },
                                                { QStringLiteral("protocolVersion"), int(LanProtocol::ProtocolVersion) } });
}

int lanStrangerFloodClosed(const std::vector<std::unique_ptr<LanStrangerFloodClient>> &clients)
{
    return int(std::count_if(clients.begin(), clients.end(), [](const auto &c) { return c->closed; }));
}

} // namespace

// Strangers on the network cannot lock out a paired PC nor flood the logs:
// when the bound of connections that proved nothing is reached, the one
// that has shown the least goes, so a flood of connections that never
// finish their greeting only pushes out its own; and what ends without
// proving anything is summed up, not logged line by line.
class TestLanStrangerFlood : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void greetedConnectionOutlastsSilentStrangers_data();
    void greetedConnectionOutlastsSilentStrangers();
    void pairedPeerWorksThroughFlood();

private:
    std::unique_ptr<LanTestPeerProcess::ServicePeer> m_peer;
    QString m_inbox;
};

void TestLanStrangerFlood::initTestCase()
{
    lanTestFreshState(QStringLiteral("lanstrangerflood"));
    LanClock::useSystemTime();
    LanSecretStore::clearSessionSecrets();
    m_inbox = lanTestFreshDir("lanstrangerflood", "inbox");
    const QString shared = lanTestFreshDir("lanstrangerflood", "shared");
    QVERIFY(lanTestWriteFile(shared + QStringLiteral("/note.txt"), "shared"));
    QDir().mkpath(m_inbox);
    m_peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
    QVERIFY(m_peer->start(QStringLiteral("tst_lanstrangerflood"), lanTestFreshDir("lanstrangerflood", "host"),
                          { QStringLiteral("--count-log"), QStringLiteral("--stranger-summary-ms"), QStringLiteral("500"),
                            QStringLiteral("--share"), QStringLiteral("Shared:%1").arg(shared),
                            QStringLiteral("--answer-offer"), QStringLiteral("accept:overwrite:%1").arg(m_inbox) }));
    QVERIFY(lanTestPairManager(m_peer->port, kStrangerFloodWait));
}

void TestLanStrangerFlood::cleanupTestCase()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    m_peer.reset();
}

void TestLanStrangerFlood::greetedConnectionOutlastsSilentStrangers_data()
{
    QTest::addColumn<bool>("sameAddress");
    QTest::newRow("strangers from many addresses") << false;
    QTest::newRow("strangers from the greeted connection's address") << true;
}

// A connection that greeted stays while three times the bound of silent
// strangers arrive after it; the bounds still hold.
void TestLanStrangerFlood::greetedConnectionOutlastsSilentStrangers()
{
    QFETCH(bool, sameAddress);
    LanSettings::RuntimeOverrides overrides = LanSettings::runtimeOverrides();
    const LanSettings::RuntimeOverrides saved = overrides;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    LanNetworkWorker worker;
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(0);
    LanSettings::setRuntimeOverrides(saved);
    QCOMPARE(state.size(), 1);
    const quint16 port = state.at(0).at(1).value<quint16>();
    QVERIFY(port != 0);

    LanStrangerFloodClient greeted(QStringLiteral("127.0.0.2"), port, lanStrangerFloodHello(QStringLiteral("greeted-one")));
    QTRY_VERIFY_WITH_TIMEOUT(greeted.answered, kStrangerFloodWait); // its HelloAck

    const int bound = sameAddress ? LanNetworkWorker::MaxUnauthenticatedPerAddress
                                  : LanNetworkWorker::MaxUnauthenticatedConnections;
    const int strangers = 3 * bound;
    std::vector<std::unique_ptr<LanStrangerFloodClient>> silent;
    for (int i = 0; i < strangers; ++i) {
        const QString address = sameAddress ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.%1").arg(10 + i);
        silent.push_back(std::make_unique<LanStrangerFloodClient>(address, port));
        // A few at a time, so each arrives while the ones before it hold
        // their places.
        if (i % 8 == 7)
            QTRY_VERIFY_WITH_TIMEOUT(worker.sessionCount() >= 1 + i + 1 - lanStrangerFloodClosed(silent),
                                     kStrangerFloodWait);
    }
    // All but bound - 1 of them (the greeted connection holds one place)
    // are pushed out again.
    QTRY_VERIFY_WITH_TIMEOUT(lanStrangerFloodClosed(silent) >= strangers - (bound - 1), kStrangerFloodWait);
    QVERIFY(!greeted.closed);
    QCOMPARE(greeted.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(worker.unauthenticatedCount() <= bound);
    // The oldest silent ones went first.
    QVERIFY(silent.front()->closed);
    QVERIFY(!silent.back()->closed);

    worker.cancelAll();
    worker.stopServer();
    silent.clear();
    greeted.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kStrangerFloodWait);
}

// While strangers from many addresses reconnect with unfinished greetings,
// the paired PC tests its connection, lists the shares and pushes a file,
// every time successfully; the host's log gets no line per stranger, only
// summaries, and its standard error stays quiet.
void TestLanStrangerFlood::pairedPeerWorksThroughFlood()
{
    const QString source = lanTestFreshDir("lanstrangerflood", "source");
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/payload.bin"), QByteArray(512 * 1024, 'x')));
    QList<TransferItem> items;
    QString error;
    QVERIFY2(LanItemEnumerator::enumerate({ source + QStringLiteral("/payload.bin") }, nullptr, &items, &error),
             qPrintable(error));

    const auto countOf = [this](const char *key) {
        m_peer->read();
        const QJsonObject counts = [this] {
            for (auto it = m_peer->lines.crbegin(); it != m_peer->lines.crend(); ++it)
                if (it->value(QStringLiteral("event")).toString() == QLatin1String("logCounts"))
                    return *it;
            return QJsonObject();
        }();
        return qint64(counts.value(QLatin1String(key)).toDouble());
    };
    const auto summaries = [this] {
        m_peer->read();
        return int(std::count_if(m_peer->lines.cbegin(), m_peer->lines.cend(), [](const QJsonObject &o) {
            return o.value(QStringLiteral("event")).toString() == QLatin1String("strangerSummary");
        }));
    };
    QTest::qWait(600); // the peer's counts of the pairing are printed
    const qint64 userBefore = countOf("user");
    const qint64 diagnosticBefore = countOf("diagnostic");
    const int summariesBefore = summaries();
    m_peer->process.readAllStandardError();

    LanTestFlood::Config config;
    config.port = m_peer->port;
    config.addresses = 24;
    config.reconnectsPerSecond = 10;
    // Bounds that outlast the paired PC's work on a slow machine; the
    // flood is stopped as soon as the checks below have what they need.
    config.durationMs = 30000;
    config.maxConnections = 4000;
    LanTestFlood::Runner flood;
    flood.start(config);
    QTRY_VERIFY_WITH_TIMEOUT(flood.counts().connected.load() >= 100, kStrangerFloodWait);

    LanTransferManager *manager = LanTransferManager::instance();
    const QString peerId = m_peer->deviceId;
    for (int round = 0; round < 2; ++round) {
        QSignalSpy tested(manager, &LanTransferManager::connectionTestFinished);
        manager->testConnection(peerId);
        QTRY_VERIFY_WITH_TIMEOUT(!tested.isEmpty(), kStrangerFloodWait);
        QVERIFY2(tested.at(0).at(1).toBool(), qPrintable(tested.at(0).at(2).toString()));

        QSignalSpy listed(manager, &LanTransferManager::shareListReceived);
        QObject holder;
        manager->openBrowseSession(peerId, &holder);
        const QString requestId = QStringLiteral("flood-%1").arg(round);
        manager->requestShareList(peerId, requestId);
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), kStrangerFloodWait);
        const LanShareListResult shares = listed.at(0).at(0).value<LanShareListResult>();
        QCOMPARE(shares.requestId, requestId);
        QVERIFY2(shares.ok, qPrintable(shares.errorMessage));

        QSignalSpy pushed(manager, &LanTransferManager::transferFinished);
        TransferRequest request;
        request.items = items;
        request.targetDeviceId = peerId;
        QVERIFY(manager->submitTransferRequest(request, peerId));
        QTRY_VERIFY_WITH_TIMEOUT(!pushed.isEmpty(), kStrangerFloodWait);
        QVERIFY2(pushed.at(0).at(0).toBool(), qPrintable(pushed.at(0).at(2).toString()));
    }
    QVERIFY2(!flood.isFinished(), "the flood ended before the paired PC's work: it proved nothing");
    // Enough strangers that a line each would stand out.
    QTRY_VERIFY_WITH_TIMEOUT(flood.counts().connected.load() >= 600 || flood.isFinished(), kStrangerFloodWait);
    flood.stop();
    const qint64 strangers = flood.counts().connected.load();
    QVERIFY2(strangers >= 300, qPrintable(QStringLiteral("only %1 strangers").arg(strangers)));

    // Summed up, not written line by line.
    QTRY_VERIFY_WITH_TIMEOUT(summaries() > summariesBefore, kStrangerFloodWait);
    QTest::qWait(1200); // the last interval's line and counts
    const qint64 userLines = countOf("user") - userBefore;
    const qint64 diagnosticLines = countOf("diagnostic") - diagnosticBefore;
    const QByteArray standardError = m_peer->process.readAllStandardError();
    qInfo("%lld strangers: %lld user log lines, %lld diagnostic lines, %lld bytes on standard error",
          strangers, userLines, diagnosticLines, qint64(standardError.size()));
    // The paired PC's own sessions may leave a line each; strangers none.
    QVERIFY2(userLines <= 4, qPrintable(QStringLiteral("%1 user log lines").arg(userLines)));
    QVERIFY2(diagnosticLines < strangers / 4, qPrintable(QStringLiteral("%1 diagnostic lines").arg(diagnosticLines)));
    QVERIFY2(standardError.size() < strangers * 100,
             qPrintable(QStringLiteral("%1 bytes on standard error").arg(standardError.size())));
}

static int lanStrangerFloodHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanStrangerFlood, lanStrangerFloodHelper)
#include "tst_lanstrangerflood.moc"
