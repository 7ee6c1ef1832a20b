#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanNetworkWorker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <csignal>

namespace {

// A rename request of about 12 MB: more than the kernel buffers of both ends
// of a loopback connection hold while the receiver does not read.
QJsonObject lanWorkerRemovalBigRequest()
{
    QJsonArray items;
    for (int i = 0; i < 150000; ++i)
        items.append(QJsonObject { { QStringLiteral("relativePath"), QStringLiteral("Shows/recording-%1.ts").arg(i, 6, 10, QLatin1Char('0')) },
                                   { QStringLiteral("newName"), QStringLiteral("renamed-%1.ts").arg(i, 6, 10, QLatin1Char('0')) } });
    return { { QStringLiteral("requestId"), QStringLiteral("big") },
             { QStringLiteral("shareId"), QStringLiteral("none") },
             { QStringLiteral("items"), items } };
}

} // namespace

class TestLanWorkerRemoval : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deferredRemoval_data();
    void deferredRemoval();
};

void TestLanWorkerRemoval::init()
{
    lanTestFreshState(QStringLiteral("lanworkerremoval"));
    LanClock::useSystemTime();
}

void TestLanWorkerRemoval::cleanup()
{
    LanSettings::setRuntimeOverrides({});
    LanNetworkWorker::setRemovalDelayMsForTesting(0);
}

void TestLanWorkerRemoval::deferredRemoval_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("by the timer, the peer still not reading") << QStringLiteral("timer");
    QTest::newRow("by disconnect, the peer reads again") << QStringLiteral("resume");
    QTest::newRow("by disconnect, the peer dies") << QStringLiteral("kill");
}

// A browse session closed while the tail of a large request is still unsent
// (the peer stopped reading) is not removed at once: its connection keeps
// flushing. It goes when the connection reports its end, or at the latest
// when the removal delay has passed.
void TestLanWorkerRemoval::deferredRemoval()
{
    QFETCH(QString, ending);
    // Only the ending under test can remove the session within the wait below.
    LanNetworkWorker::setRemovalDelayMsForTesting(ending == QLatin1String("timer") ? 300 : 600000);

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_lanworkerremoval"), lanTestFreshDir("lanworkerremoval", "peer"), {}));
    const pid_t pid = pid_t(peer.process.processId());
    lanTestUseLoopback();
    LanNetworkWorker worker;
    QSignalSpy logs(&worker, &LanNetworkWorker::logLine);
    QVERIFY(lanTestPairWorker(worker, peer.port));
    QTRY_VERIFY_WITH_TIMEOUT(worker.sessionCount() == 0, 20000);

    QSignalSpy ready(&worker, &LanNetworkWorker::browseReady);
    worker.connectForBrowse(peer.deviceId, QStringLiteral("127.0.0.1"), peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(ready.size() == 1, 20000);
    QCOMPARE(worker.sessionCount(), 1);

    QVERIFY(::kill(pid, SIGSTOP) == 0);
    worker.requestFsOp(peer.deviceId, QStringLiteral("batchRename"), lanWorkerRemovalBigRequest());
    // Let the kernel take what it can; the rest stays in the socket.
    QTest::qWait(100);
    QSignalSpy lost(&worker, &LanNetworkWorker::browseDisconnected);
    QSignalSpy answers(&worker, &LanNetworkWorker::fsOpFinished);
    logs.clear();
    worker.closeBrowse(peer.deviceId);
    // Closed on request: that is no disconnect of the device.
    QCOMPARE(lost.size(), 0);
    // The request that was still awaiting its answer gets one all the same.
    QTRY_COMPARE(answers.size(), 1);
    const LanFsOpResult answer = answers.at(0).at(0).value<LanFsOpResult>();
    QCOMPARE(answer.requestId, QStringLiteral("big"));
    QVERIFY(!answer.ok);
    QCOMPARE(answer.errorCode, QStringLiteral("disconnected"));
    // Finished but not removed: the connection still flushes.
    QCOMPARE(worker.sessionCount(), 1);

    if (ending == QLatin1String("resume")) {
        QVERIFY(::kill(pid, SIGCONT) == 0);
    } else if (ending == QLatin1String("kill")) {
        peer.process.kill();
        QVERIFY(peer.process.waitForFinished(10000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(worker.sessionCount() == 0, 20000);
    QStringList removed;
    for (const QList<QVariant> &line : logs)
        if (line.at(0).toString().startsWith(QLatin1String("[LAN] Session removed")))
            removed << line.at(0).toString();
    QCOMPARE(removed, QStringList { QStringLiteral("[LAN] Session removed device=%1 session=OutgoingBrowse").arg(peer.deviceId) });
    if (ending == QLatin1String("timer"))
        QCOMPARE(peer.process.state(), QProcess::Running); // still stopped, never read the rest
    ::kill(pid, SIGCONT);
}

static int lanWorkerRemovalHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanWorkerRemoval, lanWorkerRemovalHelper)
#include "tst_lanworkerremoval.moc"
