#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

#include <QJsonArray>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTcpServer>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray lanServicePushBytes(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

// The files of the sample tree, by their path below the folder "sendme".
QMap<QString, QByteArray> lanServicePushSample()
{
    return {
        { QStringLiteral("sendme/a.ts"), lanServicePushBytes(3 * 1024 * 1024 + 17, 1) },
        { QStringLiteral("sendme/sub/b.txt"), QByteArray("second file") },
        { QStringLiteral("sendme/sub/empty.bin"), QByteArray() },
        { QStringLiteral("sendme/番組.ts"), lanServicePushBytes(70000, 5) },
    };
}

bool lanServicePushHasPartial(const QString &folder)
{
    NativeDirectoryReader reader(folder);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = NativePath::decode(entry.name);
        if (name.contains(QLatin1String(".pelmora-partial")))
            return true;
        if (entry.kind == NativeDirectoryReader::Kind::Directory
            && lanServicePushHasPartial(folder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

bool lanServicePushIsDir(const QString &path)
{
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

class TestLanServicePush : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pushToServicePeer_data();
    void pushToServicePeer();
    void servicePeerPushesHere();

private:
    void pair(LanTestPeerProcess::ServicePeer &peer);
};

void TestLanServicePush::init()
{
    lanTestFreshState(QStringLiteral("lanservicepush"));
}

void TestLanServicePush::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
}

void TestLanServicePush::pair(LanTestPeerProcess::ServicePeer &peer)
{
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy prompts(manager, &LanTransferManager::pairingPrompt);
    QSignalSpy paired(manager, &LanTransferManager::pairingFinished);
    manager->connectAndPair(QStringLiteral("127.0.0.1"), peer.port);
    QTRY_VERIFY_WITH_TIMEOUT(prompts.size() == 1, 20000);
    manager->completePairing(prompts.at(0).at(0).value<LanPairingPrompt>().connectionId, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(paired.size() == 1, 20000);
    QVERIFY(paired.at(0).at(0).toBool());
}

void TestLanServicePush::pushToServicePeer_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("conflictAnswer");
    QTest::addColumn<bool>("existing"); // "sendme/sub/b.txt" is already there
    QTest::addColumn<QByteArray>("expectedB"); // what b.txt holds afterwards
    QTest::addColumn<int>("statusB"); // its outcome
    QTest::addColumn<bool>("intoShare"); // into the peer's share, else to the PC after its offer

    QTest::newRow("fresh folder") << QStringLiteral("ask") << QStringLiteral("none") << false
                                  << QByteArray("second file") << 0 << false;
    QTest::newRow("ask answered skip") << QStringLiteral("ask") << QStringLiteral("skip") << true
                                       << QByteArray("old") << 3 << false;
    QTest::newRow("ask answered overwrite") << QStringLiteral("ask") << QStringLiteral("overwrite") << true
                                            << QByteArray("second file") << 0 << false;
    QTest::newRow("ask answered rename") << QStringLiteral("ask") << QStringLiteral("rename") << true
                                         << QByteArray("old") << 0 << false;
    QTest::newRow("policy rename") << QStringLiteral("rename") << QStringLiteral("none") << true
                                   << QByteArray("old") << 0 << false;
    QTest::newRow("policy skip") << QStringLiteral("skip") << QStringLiteral("none") << true
                                 << QByteArray("old") << 3 << false;
    QTest::newRow("share, fresh") << QStringLiteral("ask") << QStringLiteral("none") << false
                                  << QByteArray("second file") << 0 << true;
    QTest::newRow("share, sender's skip") << QStringLiteral("skip") << QStringLiteral("none") << true
                                          << QByteArray("old") << 3 << true;
    QTest::newRow("ask answered cancel") << QStringLiteral("ask") << QStringLiteral("cancel") << true
                                         << QByteArray("old") << -1 << false;
    QTest::newRow("policy overwrite") << QStringLiteral("overwrite") << QStringLiteral("none") << true
                                      << QByteArray("second file") << 0 << false;
}

// A push through this process's manager to the test peer, which accepts the
// offer into a folder of its own and answers the conflict question as told.
void TestLanServicePush::pushToServicePeer()
{
    QFETCH(QString, policy);
    QFETCH(QString, conflictAnswer);
    QFETCH(bool, existing);
    QFETCH(QByteArray, expectedB);
    QFETCH(int, statusB);
    QFETCH(bool, intoShare);

    QTemporaryDir source;
    QTemporaryDir inbox;
    QVERIFY(source.isValid() && inbox.isValid());
    const QMap<QString, QByteArray> files = lanServicePushSample();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(lanTestWriteFile(source.filePath(it.key()), it.value()));
    QVERIFY(QDir().mkpath(source.filePath(QStringLiteral("sendme/leer"))));
    if (existing)
        QVERIFY(lanTestWriteFile(inbox.filePath(QStringLiteral("sendme/sub/b.txt")), QByteArray("old")));

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_lanservicepush"), lanTestFreshDir("lanservicepush", "receiver"),
                       { QStringLiteral("--answer-offer"), QStringLiteral("accept:%1:%2").arg(policy, inbox.path()),
                         QStringLiteral("--answer-conflict"), conflictAnswer, QStringLiteral("--share"),
                         QStringLiteral("Inbox:%1").arg(inbox.path()) }));
    const QString shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
    QVERIFY(!shareId.isEmpty());
    QVERIFY(peer.first("share").value(QStringLiteral("error")).toString().isEmpty());
    lanTestUseLoopback();
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    QTRY_VERIFY(manager->isListening());
    pair(peer);
    if (QTest::currentTestFailed())
        return;

    TransferRequest request;
    QString error;
    QVERIFY2(LanItemEnumerator::enumerate({ source.filePath(QStringLiteral("sendme")) }, nullptr, &request.items, &error),
             qPrintable(error));
    if (intoShare) {
        // Into a share the sender names the conflict policy.
        request.extra.insert(QStringLiteral("shareId"), shareId);
        request.extra.insert(QStringLiteral("conflictPolicy"), policy);
    }
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    QVERIFY(manager->submitTransferRequest(request, peer.deviceId));
    QVERIFY(manager->isTransferBusy());
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    if (conflictAnswer == QLatin1String("cancel")) {
        // Cancelled at the question: both ends stop, the existing file stays
        // and no partial file is left behind.
        QVERIFY(!finished.at(0).at(0).toBool());
        QVERIFY(!manager->isTransferBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!peer.first("transferFinished").isEmpty(), 20000);
        QVERIFY(!peer.first("transferFinished").value(QStringLiteral("success")).toBool());
        QVERIFY(peer.first("transferFinished").value(QStringLiteral("cancelled")).toBool());
        QVERIFY(!peer.first("transferFinished").value(QStringLiteral("busy")).toBool());
        QCOMPARE(lanTestReadFile(inbox.filePath(QStringLiteral("sendme/sub/b.txt"))), expectedB);
        QVERIFY(!lanServicePushHasPartial(inbox.path()));
        return;
    }
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QVERIFY(!finished.at(0).at(1).toBool());
    QVERIFY(!manager->isTransferBusy());

    // One outcome per file on this side, each with the expected result.
    const QList<TransferFileOutcome> outcomes = manager->lastFileOutcomes();
    QMap<QString, int> byPath;
    for (const TransferFileOutcome &outcome : outcomes)
        byPath.insert(outcome.relativePath, outcome.status());
    QCOMPARE(byPath.size(), outcomes.size());
    QCOMPARE(QStringList(byPath.keys()), QStringList(files.keys()));
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it)
        QCOMPARE(it.value(), it.key() == QLatin1String("sendme/sub/b.txt") ? statusB : 0);

    // The receiving peer agrees and holds byte-identical files.
    QTRY_VERIFY_WITH_TIMEOUT(!peer.first("transferFinished").isEmpty(), 20000);
    const QJsonObject remote = peer.first("transferFinished");
    QVERIFY(remote.value(QStringLiteral("success")).toBool());
    QVERIFY(!remote.value(QStringLiteral("busy")).toBool());
    const QJsonArray remoteOutcomes = remote.value(QStringLiteral("outcomes")).toArray();
    QCOMPARE(remoteOutcomes.size(), files.size());
    for (const QJsonValue &outcome : remoteOutcomes) {
        const bool isB = outcome.toObject().value(QStringLiteral("relativePath")).toString() == QLatin1String("sendme/sub/b.txt");
        QCOMPARE(outcome.toObject().value(QStringLiteral("status")).toInt(), isB ? statusB : 0);
    }
    QCOMPARE(peer.first("conflictAskNeeded").isEmpty(), !(existing && policy == QLatin1String("ask")));
    // A push into a share asks nobody; a push to the PC asks first.
    QCOMPARE(peer.first("incomingOffer").isEmpty(), intoShare);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QByteArray expected = it.key() == QLatin1String("sendme/sub/b.txt") ? expectedB : it.value();
        QCOMPARE(lanTestReadFile(inbox.filePath(it.key())), expected);
    }
    QVERIFY(lanServicePushIsDir(inbox.filePath(QStringLiteral("sendme/leer"))));
    // A renamed copy sits beside the file that was kept.
    const bool renamed = existing && statusB == 0 && expectedB == QByteArray("old");
    QStringList copies;
    NativeDirectoryReader reader(inbox.filePath(QStringLiteral("sendme/sub")));
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = NativePath::decode(entry.name);
        if (name != QLatin1String("b.txt") && name != QLatin1String("empty.bin"))
            copies << name;
    }
    QCOMPARE(copies.size(), renamed ? 1 : 0);
    if (renamed)
        QCOMPARE(lanTestReadFile(inbox.filePath(QStringLiteral("sendme/sub/") + copies.first())), QByteArray("second file"));
    QVERIFY(!lanServicePushHasPartial(inbox.path()));
}

// The reverse: the test peer pairs with this PC and pushes; the offer is
// answered here through the manager.
void TestLanServicePush::servicePeerPushesHere()
{
    QTemporaryDir source;
    QTemporaryDir inbox;
    QVERIFY(source.isValid() && inbox.isValid());
    const QMap<QString, QByteArray> files = lanServicePushSample();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(lanTestWriteFile(source.filePath(it.key()), it.value()));

    lanTestUseLoopback();
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy prompts(manager, &LanTransferManager::pairingPrompt);
    QSignalSpy offers(manager, &LanTransferManager::incomingOffer);
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    manager->initialize();
    QTRY_VERIFY(manager->isListening());

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_lanservicepush"), lanTestFreshDir("lanservicepush", "sender"),
                       { QStringLiteral("--do"), QStringLiteral("pair:%1").arg(manager->listenPort()),
                         QStringLiteral("--do"),
                         QStringLiteral("push:%1:%2").arg(LanSettings::deviceId(), source.filePath(QStringLiteral("sendme"))) }));
    QTRY_VERIFY_WITH_TIMEOUT(prompts.size() == 1, 20000);
    manager->completePairing(prompts.at(0).at(0).value<LanPairingPrompt>().connectionId, true, true);

    QTRY_VERIFY_WITH_TIMEOUT(offers.size() == 1, 20000);
    const LanIncomingOffer offer = offers.at(0).at(0).value<LanIncomingOffer>();
    QCOMPARE(offer.peerDeviceId, peer.deviceId);
    QCOMPARE(offer.fileCount, files.size());
    manager->respondToOffer(offer.connectionId, true, inbox.path(), TransferDuplicatePolicy::Ask, true);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QVERIFY(!manager->isTransferBusy());
    QCOMPARE(manager->lastFileOutcomes().size(), files.size());

    QTRY_VERIFY_WITH_TIMEOUT(!peer.first("transferFinished").isEmpty(), 20000);
    const QJsonObject sent = peer.first("transferFinished");
    QVERIFY(sent.value(QStringLiteral("success")).toBool());
    QVERIFY(!sent.value(QStringLiteral("busy")).toBool());
    QVERIFY(peer.first("pushStarted").value(QStringLiteral("error")).toString().isEmpty());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(lanTestReadFile(inbox.filePath(it.key())), it.value());
    QVERIFY(!lanServicePushHasPartial(inbox.path()));
}

static int lanServicePushHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanServicePush, lanServicePushHelper)
#include "tst_lanservicepush.moc"
