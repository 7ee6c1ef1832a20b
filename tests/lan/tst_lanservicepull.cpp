#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray lanServicePullBytes(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 13 + i / 257);
    return bytes;
}

// The files of the peer's share, by their path inside it.
QMap<QString, QByteArray> lanServicePullShare()
{
    return {
        { QStringLiteral("a.ts"), lanServicePullBytes(3 * 1024 * 1024 + 5, 3) },
        { QStringLiteral("Shows/s1/e1.ts"), lanServicePullBytes(70000, 7) },
        { QStringLiteral("Shows/s1/番組.ts"), lanServicePullBytes(1024 * 1024 + 1, 9) },
        { QStringLiteral("Shows/note.txt"), QByteArray("a note") },
        { QStringLiteral("Shows/empty.bin"), QByteArray() },
    };
}

} // namespace

class TestLanServicePull : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pullFromServicePeer_data();
    void pullFromServicePeer();
};

void TestLanServicePull::init()
{
    lanTestFreshState(QStringLiteral("lanservicepull"));
}

void TestLanServicePull::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
}

void TestLanServicePull::pullFromServicePeer_data()
{
    QTest::addColumn<QString>("item"); // the path inside the share
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("destination"); // the file's own name below the destination, if any
    // "local path=share path" for every file that must arrive byte for byte.
    QTest::addColumn<QStringList>("files");
    // Everything below the destination afterwards.
    QTest::addColumn<QStringList>("tree");
    // Empty: success; "*": any refusal; else the refusal's text.
    QTest::addColumn<QString>("failureText");

    QTest::newRow("a file") << QStringLiteral("a.ts") << false << QString() << QStringList{ QStringLiteral("a.ts=a.ts") }
                            << QStringList{ QStringLiteral("a.ts") } << QString();
    QTest::newRow("a file to a named place")
        << QStringLiteral("Shows/s1/番組.ts") << false << QStringLiteral("in/録画.ts")
        << QStringList{ QStringLiteral("in/録画.ts=Shows/s1/番組.ts") }
        << QStringList{ QStringLiteral("in"), QStringLiteral("in/録画.ts") } << QString();
    QTest::newRow("a folder") << QStringLiteral("Shows") << true << QString()
                              << QStringList{ QStringLiteral("Shows/s1/e1.ts=Shows/s1/e1.ts"),
                                              QStringLiteral("Shows/s1/番組.ts=Shows/s1/番組.ts"),
                                              QStringLiteral("Shows/note.txt=Shows/note.txt"),
                                              QStringLiteral("Shows/empty.bin=Shows/empty.bin") }
                              << QStringList{ QStringLiteral("Shows"), QStringLiteral("Shows/empty.bin"),
                                              QStringLiteral("Shows/leer"), QStringLiteral("Shows/note.txt"),
                                              QStringLiteral("Shows/s1"), QStringLiteral("Shows/s1/e1.ts"),
                                              QStringLiteral("Shows/s1/番組.ts") }
                              << QString();
    QTest::newRow("an unknown share") << QStringLiteral("a.ts") << false << QString() << QStringList() << QStringList()
                                      << QStringLiteral("共有フォルダが見つかりません。");
    QTest::newRow("a path out of the share") << QStringLiteral("../outside.ts") << false << QString() << QStringList()
                                             << QStringList() << QStringLiteral("*");
    QTest::newRow("a destination out of the folder")
        << QStringLiteral("a.ts") << false << QStringLiteral("../escaped.ts") << QStringList() << QStringList()
        << QStringLiteral("*");
}

// This process pairs with the test peer and downloads from the peer's share
// through the manager: the transfer ends once, the manager is idle again,
// there is one outcome per file, every file arrives byte for byte, nothing
// lands outside the destination and the share stays as it was.
void TestLanServicePull::pullFromServicePeer()
{
    QFETCH(QString, item);
    QFETCH(bool, folder);
    QFETCH(QString, destination);
    QFETCH(QStringList, files);
    QFETCH(QStringList, tree);
    QFETCH(QString, failureText);

    QTemporaryDir shareRoot;
    QTemporaryDir outer; // holds the destination and must hold nothing else
    QVERIFY(shareRoot.isValid() && outer.isValid());
    const QDir share(shareRoot.filePath(QStringLiteral("share")));
    QVERIFY(QDir().mkpath(share.path()));
    const QMap<QString, QByteArray> shareFiles = lanServicePullShare();
    for (auto it = shareFiles.cbegin(); it != shareFiles.cend(); ++it)
        QVERIFY(lanTestWriteFile(share.filePath(it.key()), it.value()));
    QVERIFY(QDir().mkpath(share.filePath(QStringLiteral("Shows/leer"))));
    // A file beside the share, which no request may reach.
    QVERIFY(lanTestWriteFile(shareRoot.filePath(QStringLiteral("outside.ts")), QByteArray("not shared")));
    const QStringList shareTree = lanTestTreeEntries(share.path());
    const QString local = outer.filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(local));

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_lanservicepull"), lanTestFreshDir("lanservicepull", "host"),
                       { QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path()) }));
    const QString shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
    QVERIFY(!shareId.isEmpty());
    QVERIFY(peer.first("share").value(QStringLiteral("error")).toString().isEmpty());

    QVERIFY(lanTestPairManager(peer.port));
    LanTransferManager *manager = LanTransferManager::instance();

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    TransferItem wanted;
    wanted.relativePath = item;
    wanted.type = folder ? TransferItemType::Directory : TransferItemType::File;
    if (!destination.isEmpty())
        wanted.extra.insert(QStringLiteral("destinationRelativePath"), destination);
    request.items = { wanted };
    request.destinationHint = local;
    request.extra.insert(QStringLiteral("shareId"),
                         failureText.startsWith(QStringLiteral("共有")) ? QStringLiteral("nope") : shareId);

    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    QSignalSpy offers(manager, &LanTransferManager::incomingOffer);
    QVERIFY(manager->submitDownloadRequest(request, peer.deviceId));
    QVERIFY(manager->isTransferBusy());
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QCOMPARE(finished.at(0).at(0).toBool(), failureText.isEmpty());
    if (failureText.isEmpty())
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    else if (failureText != QLatin1String("*"))
        QCOMPARE(finished.at(0).at(2).toString(), failureText);
    QVERIFY(!finished.at(0).at(1).toBool());
    QVERIFY(!manager->isTransferBusy());
    QCOMPARE(offers.size(), 0); // our own request is never asked about

    // One outcome per file, each a success.
    const QList<TransferFileOutcome> outcomes = manager->lastFileOutcomes();
    QSet<QString> outcomePaths;
    for (const TransferFileOutcome &outcome : outcomes) {
        outcomePaths.insert(outcome.relativePath);
        QVERIFY2(outcome.status() == 0, qPrintable(outcome.relativePath));
    }
    QCOMPARE(outcomes.size(), files.size());
    QCOMPARE(outcomePaths.size(), files.size());

    // The sending peer agrees, and is idle again.
    if (failureText.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!peer.first("transferFinished").isEmpty(), 20000);
        const QJsonObject remote = peer.first("transferFinished");
        QVERIFY(remote.value(QStringLiteral("success")).toBool());
        QVERIFY(!remote.value(QStringLiteral("busy")).toBool());
    }

    // Byte for byte, only below the destination, and the share untouched.
    QCOMPARE(lanTestTreeEntries(local), tree);
    QCOMPARE(lanTestTreeEntries(outer.path()), QStringList{ QStringLiteral("dest") } + [&] {
        QStringList below;
        for (const QString &name : tree)
            below << QStringLiteral("dest/") + name;
        return below;
    }());
    for (const QString &pairText : files) {
        const QString localPath = pairText.section(QLatin1Char('='), 0, 0);
        const QString sharePath = pairText.section(QLatin1Char('='), 1);
        QVERIFY2(lanTestReadFile(local + QLatin1Char('/') + localPath) == shareFiles.value(sharePath),
                 qPrintable(localPath));
    }
    QCOMPARE(lanTestTreeEntries(share.path()), shareTree);
    for (auto it = shareFiles.cbegin(); it != shareFiles.cend(); ++it)
        QCOMPARE(lanTestReadFile(share.filePath(it.key())), it.value());
}

static int lanServicePullHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanServicePull, lanServicePullHelper)
#include "tst_lanservicepull.moc"
