#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestSetup.h"
#include "LanTestWire.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"
#include "lan/session/LanSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kPreAuthWait = 30000;

// The resident memory of a process in KiB, from /proc; -1 when unreadable.
qint64 preAuthRssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// One stranger's connection: announces a frame of `announced` payload bytes
// and sends `sent` of them, a piece at a time so this process never holds
// much of it, with `prefix` as the payload's first bytes.
class PreAuthSender : public QObject
{
public:
    PreAuthSender(quint16 port, quint16 type, quint32 announced, qint64 sent, const QByteArray &prefix)
        : m_announced(announced)
        , m_left(sent)
        , m_prefix(prefix)
        , m_type(type)
    {
        connect(&socket, &QTcpSocket::connected, this, [this] {
            socket.write(LanTestWire::header(m_type, 0, m_announced));
            pump();
        });
        connect(&socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closedByPeer = true; });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this] { closedByPeer = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool done() const { return closedByPeer || (m_left == 0 && socket.bytesToWrite() == 0); }

    QTcpSocket socket;
    bool closedByPeer = false;

private:
    void pump()
    {
        static const QByteArray piece(256 * 1024, ' ');
        while (m_left > 0 && socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 512 * 1024) {
            QByteArray next = m_prefix.isEmpty() ? piece.left(qsizetype(qMin<qint64>(m_left, piece.size())))
                                                 : std::exchange(m_prefix, QByteArray());
            if (next.size() > m_left)
                next.truncate(qsizetype(m_left));
            m_left -= next.size();
            socket.write(next);
        }
    }

    quint32 m_announced;
    qint64 m_left;
    QByteArray m_prefix;
    quint16 m_type;
};

// A greeting that fills the pre-authentication cap to the byte.
QByteArray preAuthLargestHello(int n)
{
    QJsonObject hello;
    hello.insert(QStringLiteral("deviceId"), QStringLiteral("flood-%1").arg(n, 4, 10, QLatin1Char('0')));
    hello.insert(QStringLiteral("deviceName"), QStringLiteral("flood"));
    hello.insert(QStringLiteral("protocolVersion"), int(LanProtocol::ProtocolVersion));
    hello.insert(QStringLiteral("pad"), QString());
    QByteArray body = QJsonDocument(hello).toJson(QJsonDocument::Compact);
    const qsizetype room = LanConnection::PreAuthMaxPayloadBytes - body.size();
    body.replace("\"pad\":\"\"", "\"pad\":\"" + QByteArray(room, 'p') + "\"");
    return body;
}

// The most sessions a worker held at once (those running and those ended
// but not yet deleted), looked at as each child is added to it: the new one
// is not a session yet while its base is built, so it counts as one more.
class PreAuthSessionCounter : public QObject
{
public:
    explicit PreAuthSessionCounter(QObject *worker)
        : m_worker(worker)
    {
        worker->installEventFilter(this);
    }
    int mostAtOnce = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_worker && event->type() == QEvent::ChildAdded) {
            const auto sessions = m_worker->findChildren<LanSession *>(Qt::FindDirectChildrenOnly);
            mostAtOnce = qMax(mostAtOnce, int(sessions.size()) + 1);
        }
        return false;
    }

private:
    QObject *m_worker;
};

} // namespace

// Strangers on the network cannot make the program hold memory: before a
// peer has proved its secret its frames are small and its connections few,
// and a paired peer still gets through while they press.
class TestLanPreAuthLimits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oversizedGreetingClosesTheLink_data();
    void oversizedGreetingClosesTheLink();
    void floodStaysBoundedAndPairedPeerGetsThrough();
    void queuedStrangersAreTakenInBatches();

private:
    std::unique_ptr<LanTestPeerProcess::ServicePeer> m_peer;
};

void TestLanPreAuthLimits::initTestCase()
{
    lanTestFreshState(QStringLiteral("lanpreauthlimits"));
    LanSecretStore::clearSessionSecrets();
    m_peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
    QVERIFY(m_peer->start(QStringLiteral("tst_lanpreauthlimits"), lanTestFreshDir("lanpreauthlimits", "host"), {}));
    QVERIFY(lanTestPairManager(m_peer->port, kPreAuthWait));
}

void TestLanPreAuthLimits::cleanupTestCase()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    m_peer.reset();
}

void TestLanPreAuthLimits::oversizedGreetingClosesTheLink_data()
{
    QTest::addColumn<quint32>("announced");
    QTest::newRow("one byte over the cap") << quint32(LanConnection::PreAuthMaxPayloadBytes + 1);
    QTest::newRow("16 MiB") << quint32(16 * 1024 * 1024);
    QTest::newRow("4 GiB") << quint32(0xFFFFFFFFu);
}

// A first frame above the cap is refused at its header: the peer closes the
// connection without waiting for the bytes.
void TestLanPreAuthLimits::oversizedGreetingClosesTheLink()
{
    QFETCH(quint32, announced);
    PreAuthSender sender(m_peer->port, LanProtocol::Hello, announced, 64 * 1024, QByteArray("{\"deviceId\":\"x"));
    QTRY_VERIFY_WITH_TIMEOUT(sender.closedByPeer, kPreAuthWait);
}

void TestLanPreAuthLimits::floodStaysBoundedAndPairedPeerGetsThrough()
{
    const qint64 pid = m_peer->process.processId();
    const qint64 idle = preAuthRssKiB(pid);
    QVERIFY(idle > 0);
    qint64 peak = idle;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { peak = qMax(peak, preAuthRssKiB(pid)); });
    sampler.start(20);

    // 48 strangers announce 16 MiB and try to send it all; 48 send the
    // largest greeting allowed and then stay; 16 announce the largest one and
    // stop half-way. Twice, so the second wave meets a full table.
    std::vector<std::unique_ptr<PreAuthSender>> senders;
    int n = 0;
    for (int wave = 0; wave < 2; ++wave) {
        for (int i = 0; i < 48; ++i)
            senders.push_back(std::make_unique<PreAuthSender>(m_peer->port, LanProtocol::Hello, 16 * 1024 * 1024,
                                                              16 * 1024 * 1024, QByteArray("{\"deviceId\":\"big")));
        for (int i = 0; i < 48; ++i) {
            const QByteArray hello = preAuthLargestHello(n++);
            senders.push_back(std::make_unique<PreAuthSender>(m_peer->port, LanProtocol::Hello, quint32(hello.size()),
                                                              hello.size(), hello));
        }
        for (int i = 0; i < 16; ++i)
            senders.push_back(std::make_unique<PreAuthSender>(
                m_peer->port, LanProtocol::Hello, quint32(LanConnection::PreAuthMaxPayloadBytes),
                LanConnection::PreAuthMaxPayloadBytes / 2, QByteArray("{\"deviceId\":\"half")));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(senders.begin(), senders.end(), [](const auto &s) { return s->done(); }),
                                 kPreAuthWait);
    }

    // The paired peer gets through while the strangers hold their links.
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy tested(manager, &LanTransferManager::connectionTestFinished);
    manager->testConnection(m_peer->deviceId);
    QTRY_VERIFY_WITH_TIMEOUT(!tested.isEmpty(), kPreAuthWait);
    QVERIFY2(tested.at(0).at(1).toBool(), qPrintable(tested.at(0).at(2).toString()));

    // The peer keeps no more strangers than its bound for one address.
    const auto stillHeld = [&senders] {
        return std::count_if(senders.begin(), senders.end(), [](const auto &s) {
            return !s->closedByPeer && s->socket.state() == QAbstractSocket::ConnectedState;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(stillHeld() <= LanNetworkWorker::MaxUnauthenticatedPerAddress, kPreAuthWait);
    sampler.stop();
    peak = qMax(peak, preAuthRssKiB(pid));
    qInfo("peer resident memory idle %lld KiB, peak %lld KiB", idle, peak);
    QVERIFY2(peak - idle <= 64 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(peak - idle)));
    for (auto &sender : senders)
        sender->socket.abort();
}

// Strangers already queued in the kernel when the worker first turns to
// them (as when it is behind a flood) are taken in a batch at a time, and
// those a batch pushes out are deleted before the next batch comes in: the
// worker never holds more than its bound plus one batch, however many wait.
void TestLanPreAuthLimits::queuedStrangersAreTakenInBatches()
{
    const LanSettings::RuntimeOverrides saved = LanSettings::runtimeOverrides();
    const auto restore = qScopeGuard([&saved] { LanSettings::setRuntimeOverrides(saved); });
    LanSettings::RuntimeOverrides overrides;
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    LanNetworkWorker worker;
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(0);
    QVERIFY(!state.isEmpty() && state.at(0).at(0).toBool());
    const quint16 port = state.at(0).at(1).value<quint16>();
    PreAuthSessionCounter counter(&worker);

    // Three batches' worth from one address, within the listen backlog: each
    // connected by the kernel and its unfinished greeting sent before this
    // thread's event loop (the worker's) turns once.
    constexpr int strangers = 3 * LanNetworkWorker::AcceptsPerBatch;
    static_assert(strangers > LanNetworkWorker::MaxUnauthenticatedPerAddress + LanNetworkWorker::AcceptsPerBatch);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < strangers; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(kPreAuthWait));
        socket->write(LanTestWire::header(LanProtocol::Hello, 0, quint32(LanConnection::PreAuthMaxPayloadBytes)));
        socket->write("{\"deviceId\":\"queued-" + QByteArray::number(i));
        QVERIFY(socket->waitForBytesWritten(kPreAuthWait));
        sockets.push_back(std::move(socket));
    }

    // All of them are taken in; beyond the bound for one address the oldest
    // make room, and their ends reach their peers.
    const auto closed = [&sockets] {
        return std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) {
            return socket->state() != QAbstractSocket::ConnectedState;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= strangers - LanNetworkWorker::MaxUnauthenticatedPerAddress, kPreAuthWait);
    QVERIFY2(counter.mostAtOnce <= LanNetworkWorker::MaxUnauthenticatedPerAddress + LanNetworkWorker::AcceptsPerBatch,
             qPrintable(QStringLiteral("%1 sessions at once").arg(counter.mostAtOnce)));
    for (auto &socket : sockets)
        socket->abort();
    worker.stopServer();
    worker.cancelAll();
}

static int lanPreAuthLimitsHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanPreAuthLimits, lanPreAuthLimitsHelper)
#include "tst_lanpreauthlimits.moc"
