#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestSetup.h"
#include "LanTestTree.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanDiagnosticLog.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A paired PC of the test: a registry entry with a secret at a loopback
// port of a listener that the test starts and stops to switch the PC on and
// off. While on, it takes each connection and hangs up at once: enough for
// the connect to succeed, and the probe then ends without trouble.
struct LanReachPc
{
    QString deviceId;
    QString name; // as the user's log names it
    // Held for the whole row: switched off, nothing listens there, and no
    // other test's connection takes the port before the PC is switched on.
    LanTestHeldPort held;
    quint16 port = held.port();
    std::unique_ptr<QTcpServer> listener;

    bool switchOn()
    {
        listener = std::make_unique<QTcpServer>();
        QObject::connect(listener.get(), &QTcpServer::newConnection, listener.get(), [server = listener.get()] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        return listener->listen(QHostAddress::LocalHost, port);
    }
    void switchOff() { listener.reset(); }
};

QString lanReachDownLine(const QString &name)
{
    return QStringLiteral("%1 に接続できません。相手がオフラインか、IPが変わっている可能性があります。").arg(name);
}

QString lanReachBackLine(const QString &name)
{
    return QStringLiteral("%1 に再び接続できるようになりました。").arg(name);
}

QStringList lanReachSorted(QStringList lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

class TestLanPeerReachability : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void outageToldOnce_data();
    void outageToldOnce();
    void pairedServicePeerGoesAndComesBack_data();
    void pairedServicePeerGoesAndComesBack();
};

void TestLanPeerReachability::init()
{
    lanTestFreshState(QStringLiteral("lanpeerreachability"));
    LanClock::setManualTime(1'900'000'000'000);
}

void TestLanPeerReachability::cleanup()
{
    LanTransferManager *manager = LanTransferManager::instance();
    // The LAN thread ends inside the shutdown, with every session of it.
    manager->shutdown();
    LanSettings::setRuntimeOverrides({});
    LanClock::useSystemTime();
}

void TestLanPeerReachability::outageToldOnce_data()
{
    QTest::addColumn<QStringList>("names"); // display names; empty: none
    // The user's own action on the first PC while it is off: "" none, "test"
    // a connection test, "browse" opening it.
    QTest::addColumn<QString>("userAction");

    QTest::newRow("one named PC") << QStringList { QStringLiteral("書斎のPC") } << QString();
    QTest::newRow("two PCs each named once")
        << QStringList { QStringLiteral("書斎のPC"), QStringLiteral("居間のPC") } << QString();
    QTest::newRow("PC without a name by its address") << QStringList { QString() } << QString();
    QTest::newRow("connection test during the outage")
        << QStringList { QStringLiteral("書斎のPC") } << QStringLiteral("test");
    QTest::newRow("opening the PC during the outage")
        << QStringList { QStringLiteral("書斎のPC") } << QStringLiteral("browse");
}

// A paired PC that is switched off is retried in the background again and
// again; the user's log names it once, names it once more when it can be
// reached again, and once when it goes away again. The diagnostic log keeps
// a line per failed attempt.
void TestLanPeerReachability::outageToldOnce()
{
    QFETCH(QStringList, names);
    QFETCH(QString, userAction);

    lanTestUseLoopback();
    PeerRegistry *registry = PeerRegistry::instance();
    std::vector<std::unique_ptr<LanReachPc>> pcs;
    for (int i = 0; i < names.size(); ++i) {
        auto pc = std::make_unique<LanReachPc>();
        pc->deviceId = QStringLiteral("reach-pc-%1").arg(i + 1);
        QVERIFY(pc->port != 0);
        LanPeerInfo peer;
        peer.deviceId = pc->deviceId;
        peer.displayName = names.at(i);
        peer.lastKnownAddress = QStringLiteral("127.0.0.1");
        peer.port = pc->port;
        peer.trusted = true;
        peer.autoConnect = true;
        registry->upsert(peer);
        QVERIFY(LanSecretStore::saveSecret(pc->deviceId, QByteArray(32, char('k' + i)), true));
        pc->name = names.at(i).isEmpty() ? peer.lastKnownAddress : names.at(i);
        pcs.push_back(std::move(pc));
    }

    LanTransferManager *manager = LanTransferManager::instance();
    QStringList userLog;
    QStringList diagnostics;
    QObject scope; // the connection ends with this row, before the lists
    connect(manager, &LanTransferManager::logLine, &scope, [&](const QString &line) {
        (LanDiagnosticLog::isDiagnostic(line) ? diagnostics : userLog) << line;
    });
    QSignalSpy probes(manager, &LanTransferManager::probeFinished);
    // One background retry of every PC: the auto-connect tick after the
    // longest back-off, waiting for every probe's answer.
    const auto retryAll = [&] {
        const qsizetype before = probes.size();
        LanClock::advance(30000);
        manager->runAutoConnectTickForTesting();
        QTRY_VERIFY_WITH_TIMEOUT(probes.size() == before + qsizetype(pcs.size()), 30000);
    };
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QTRY_VERIFY_WITH_TIMEOUT(manager->isListening(), 20000);

    QStringList down;
    QStringList back;
    for (const auto &pc : std::as_const(pcs)) {
        down << lanReachDownLine(pc->name);
        back << lanReachBackLine(pc->name);
    }

    // Off: four retries, one line each.
    for (int attempt = 0; attempt < 4 && !QTest::currentTestFailed(); ++attempt)
        retryAll();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lanReachSorted(userLog), lanReachSorted(down));
    for (const auto &pc : std::as_const(pcs)) {
        const QString failed = QStringLiteral("[LAN] Connect failed kind=OutgoingProbe");
        const QString device = QStringLiteral(" device=%1 host=127.0.0.1:%2 ").arg(pc->deviceId).arg(pc->port);
        QCOMPARE(std::count_if(diagnostics.cbegin(), diagnostics.cend(),
                               [&](const QString &l) { return l.startsWith(failed) && l.contains(device); }),
                 4);
    }

    // The user's own action is answered as ever, with the session's failure
    // text; the log already named the PC and does not again.
    const QString failureText = QStringLiteral("接続に失敗しました。相手がオフラインか、IPが変わっている可能性があります。");
    if (userAction == QLatin1String("test")) {
        QSignalSpy tests(manager, &LanTransferManager::connectionTestFinished);
        manager->testConnection(pcs.front()->deviceId);
        QTRY_VERIFY_WITH_TIMEOUT(tests.size() == 1, 30000);
        QCOMPARE(tests.at(0).at(1).toBool(), false);
        QCOMPARE(tests.at(0).at(2).toString(), failureText);
    } else if (userAction == QLatin1String("browse")) {
        QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
        manager->openBrowseSession(pcs.front()->deviceId);
        QTRY_VERIFY_WITH_TIMEOUT(disconnected.size() == 1, 30000);
        QCOMPARE(disconnected.at(0), (QList<QVariant> { pcs.front()->deviceId, failureText }));
    }
    QCOMPARE(lanReachSorted(userLog), lanReachSorted(down));

    // Back: one line each, and none for further retries.
    userLog.clear();
    for (const auto &pc : std::as_const(pcs))
        QVERIFY(pc->switchOn());
    retryAll();
    retryAll();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lanReachSorted(userLog), lanReachSorted(back));

    // Off again: one more line each.
    userLog.clear();
    for (const auto &pc : std::as_const(pcs))
        pc->switchOff();
    retryAll();
    retryAll();
    retryAll();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lanReachSorted(userLog), lanReachSorted(down));
}

void TestLanPeerReachability::pairedServicePeerGoesAndComesBack_data()
{
    // How this PC finds the peer back: "retry" the background retry, "send"
    // a file the user sends to it (a session that proves the peer).
    QTest::addColumn<QString>("backBy");
    QTest::newRow("found back by the background retry") << QStringLiteral("retry");
    QTest::newRow("found back by the user's send") << QStringLiteral("send");
}

// The whole way with a real paired peer: its browse session is lost when it
// stops, the background retries fail, it starts again on the same port with
// the same identity and is reached and authenticated, then stops again.
void TestLanPeerReachability::pairedServicePeerGoesAndComesBack()
{
    QFETCH(QString, backBy);
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QString inbox = folders.filePath(QStringLiteral("inbox"));
    const QString sample = folders.filePath(QStringLiteral("outbox/note.txt"));
    QVERIFY(QDir().mkpath(inbox));
    QVERIFY(lanTestWriteFile(sample, QByteArray("reachable again")));
    const QString dir = lanTestFreshDir("lanpeerreachability", "peer");
    // The peer comes back on its port: no other socket may take it meanwhile.
    const LanTestHeldPort peerPort;
    QVERIFY(peerPort.port() != 0);
    const QStringList arguments { QStringLiteral("--lan-port"), QString::number(peerPort.port()),
                                  QStringLiteral("--answer"), QStringLiteral("accept"),
                                  QStringLiteral("--answer-offer"), QStringLiteral("accept:rename:%1").arg(inbox) };
    auto peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
    QVERIFY(peer->start(QStringLiteral("tst_lanpeerreachability"), dir, arguments));
    QVERIFY(lanTestPairManager(peer->port));
    LanTransferManager *manager = LanTransferManager::instance();
    manager->stopAutoConnectTimerForTesting();
    const QString id = peer->deviceId;
    PeerRegistry *registry = PeerRegistry::instance();
    QTRY_VERIFY_WITH_TIMEOUT(registry->peer(id).availability == LanPeerAvailability::Ready, 20000);
    const QString name = registry->peer(id).displayName.trimmed();
    QVERIFY(!name.isEmpty());

    QStringList userLog;
    QObject scope;
    // Lines of single sessions, not of retries, are left aside: the peer's
    // own link to this PC ending as it stops (「接続が切れました。」, or
    // 「通信がタイムアウトしました。」 when the retries' clock jump reaches its
    // watchdog before the worker has read the link's end), and each session
    // that reaches the peer naming it as it authenticates.
    const QStringList linkEnded { QStringLiteral("接続が切れました。"), QStringLiteral("通信がタイムアウトしました。") };
    const QString authenticating = QStringLiteral(" authenticating %1").arg(name);
    connect(manager, &LanTransferManager::logLine, &scope, [&](const QString &line) {
        if (!LanDiagnosticLog::isDiagnostic(line) && !linkEnded.contains(line) && !line.endsWith(authenticating))
            userLog << line;
    });
    QSignalSpy probes(manager, &LanTransferManager::probeFinished);
    const auto retry = [&] {
        const qsizetype before = probes.size();
        LanClock::advance(30000);
        manager->runAutoConnectTickForTesting();
        QTRY_VERIFY_WITH_TIMEOUT(probes.size() == before + 1, 30000);
    };

    for (int round = 0; round < 2; ++round) {
        userLog.clear();
        peer.reset(); // killed and waited for
        QTRY_VERIFY_WITH_TIMEOUT(registry->peer(id).availability != LanPeerAvailability::Ready, 30000);
        for (int attempt = 0; attempt < 3 && !QTest::currentTestFailed(); ++attempt)
            retry();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(userLog == QStringList { lanReachDownLine(name) }, qPrintable(userLog.join(QStringLiteral(" | "))));
        if (round == 1)
            break;

        userLog.clear();
        peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
        QVERIFY(peer->start(QStringLiteral("tst_lanpeerreachability"), dir, arguments));
        QCOMPARE(peer->deviceId, id);
        if (backBy == QLatin1String("send")) {
            TransferRequest request;
            QString error;
            QVERIFY2(LanItemEnumerator::enumerate({ sample }, nullptr, &request.items, &error), qPrintable(error));
            QSignalSpy finished(manager, &LanTransferManager::transferFinished);
            QVERIFY(manager->submitTransferRequest(request, id));
            QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
            QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(inbox).filePath(QStringLiteral("note.txt"))), 20000);
            userLog = userLog.filter(QStringLiteral("%1 に").arg(name));
        } else {
            retry();
            QTRY_VERIFY_WITH_TIMEOUT(registry->peer(id).availability == LanPeerAvailability::Ready, 30000);
        }
        QVERIFY2(userLog == QStringList { lanReachBackLine(name) }, qPrintable(userLog.join(QStringLiteral(" | "))));
    }
    // The peer is gone; the LAN thread ends with every session of this
    // test inside the shutdown.
    manager->shutdown();
    QVERIFY(!manager->lanThreadForTesting());
}

static int lanPeerReachabilityHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanPeerReachability, lanPeerReachabilityHelper)
#include "tst_lanpeerreachability.moc"
