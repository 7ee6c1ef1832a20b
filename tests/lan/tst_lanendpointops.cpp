#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "../distribution/DistributionTestRules.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace {

// Everything below `folder`, sorted: a folder as "name/", a file as
// "name=content".
QStringList lanEndpointOpsTree(const QString &folder, const QString &prefix = QString())
{
    QStringList out;
    NativeDirectoryReader reader(folder);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = prefix + NativePath::decode(entry.name);
        const QString path = folder + QLatin1Char('/') + NativePath::decode(entry.name);
        if (entry.kind == NativeDirectoryReader::Kind::Directory) {
            out << name + QLatin1Char('/');
            out << lanEndpointOpsTree(path, name + QLatin1Char('/'));
        } else {
            out << name + QLatin1Char('=') + QString::fromUtf8(lanTestReadFile(path));
        }
    }
    out.sort();
    return out;
}

// `tree` without the entries named in `gone` (exact or below a folder) and
// with `added`, sorted.
QStringList lanEndpointOpsEdit(QStringList tree, const QStringList &gone, const QStringList &added)
{
    tree.removeIf([&](const QString &entry) {
        for (const QString &g : gone)
            if (entry == g || (g.endsWith(QLatin1Char('/')) && entry.startsWith(g)))
                return true;
        return false;
    });
    tree << added;
    tree.sort();
    return tree;
}

// The two shares of the test peer as they start: "Rec" with recordings,
// "Other" empty.
QStringList lanEndpointOpsRecordings()
{
    return lanEndpointOpsEdit({}, {}, { QStringLiteral("a.ts=alpha"),
             QStringLiteral("Shows/"),
             QStringLiteral("Shows/e1.ts=episode one"),
             QStringLiteral("Shows/sub/"),
             QStringLiteral("Shows/sub/e2.ts=episode two"),
             QStringLiteral("in/"),
             QStringLiteral("in/drama one.ts=drama one"),
             QStringLiteral("in/news tokyo.ts=tokyo") });
}

bool lanEndpointOpsPlant(const QString &root, const QStringList &tree)
{
    for (const QString &entry : tree) {
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(root + QLatin1Char('/') + entry))
                return false;
        } else if (!lanTestWriteFile(root + QLatin1Char('/') + entry.section(QLatin1Char('='), 0, 0),
                                     entry.section(QLatin1Char('='), 1).toUtf8())) {
            return false;
        }
    }
    return true;
}

QJsonArray lanEndpointOpsRules()
{
    using namespace DistributionTest;
    return { ruleSet(QStringLiteral("News"), { dictionaryPattern(QStringLiteral("news"), QStringLiteral("cities")) })
                 .toJson(),
             ruleSet(QStringLiteral("Drama"), { keywordPattern(QStringLiteral("drama")) }).toJson() };
}

QJsonArray lanEndpointOpsDictionaries()
{
    using namespace DistributionTest;
    return { dictionary(QStringLiteral("cities"), { { QStringLiteral("Tokyo"), { QStringLiteral("tokyo") } } })
                 .toJson() };
}

} // namespace

class TestLanEndpointOps : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void peerGone_data();
    void peerGone();

private:
    void addOperationRows(bool withOutcome);
    // Plants the recordings in a fresh m_recPath and makes m_otherPath
    // empty, starts the test peer with them as its two shares, pairs and
    // opens the browse session.
    void startPeer(LanTestPeerProcess::ServicePeer &peer);
    // Runs the row's operation and waits for its answer: ok, errorCode,
    // message and the answering device; for a listing the sorted names.
    QVariantList runOperation(const QString &op, const QString &deviceId, QStringList *names);

    QString m_recShare;
    QString m_otherShare;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_recPath;
    QString m_otherPath;
};

void TestLanEndpointOps::init()
{
    lanTestFreshState(QStringLiteral("lanendpointops"));
}

void TestLanEndpointOps::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    m_root.reset();
}

void TestLanEndpointOps::startPeer(LanTestPeerProcess::ServicePeer &peer)
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_recPath = m_root->filePath(QStringLiteral("rec"));
    m_otherPath = m_root->filePath(QStringLiteral("other"));
    QVERIFY(lanEndpointOpsPlant(m_recPath, lanEndpointOpsRecordings()));
    QVERIFY(QDir().mkpath(m_otherPath));
    QVERIFY(peer.start(QStringLiteral("tst_lanendpointops"), lanTestFreshDir("lanendpointops", "peer"),
                       { QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(m_recPath), QStringLiteral("--share"),
                         QStringLiteral("Other:%1").arg(m_otherPath) }));
    const QStringList shares = lanTestPeerShareIds(peer.lines);
    QCOMPARE(shares.size(), 2);
    m_recShare = shares.at(0);
    m_otherShare = shares.at(1);

    QVERIFY(lanTestPairManager(peer.port));
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(peer.deviceId, this);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 20000);
}

QVariantList TestLanEndpointOps::runOperation(const QString &op, const QString &deviceId, QStringList *names)
{
    LanTransferManager *manager = LanTransferManager::instance();
    FileEndpointOps *ops = FileEndpointOps::instance();
    const auto rec = [&](const QString &path) { return FileEndpointId::lan(deviceId, m_recShare, path); };
    const auto other = [&](const QString &path) { return FileEndpointId::lan(deviceId, m_otherShare, path); };

    if (op == QLatin1String("list")) {
        QSignalSpy lists(manager, &LanTransferManager::directoryListReceived);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        manager->requestDirectoryList(deviceId, id, m_recShare, QStringLiteral("Shows"));
        if (!QTest::qWaitFor([&] { return !lists.isEmpty(); }, 30000))
            return {};
        const LanDirectoryListResult result = lists.at(0).at(0).value<LanDirectoryListResult>();
        if (result.requestId != id)
            return {};
        for (const RemoteFileEntry &entry : result.entries)
            *names << entry.name + (entry.type == RemoteEntryType::Directory ? QStringLiteral("/") : QString());
        names->sort();
        return { result.ok, result.errorCode, result.errorMessage, result.deviceId };
    }

    QSignalSpy finished(ops, &FileEndpointOps::finished);
    QString id;
    if (op == QLatin1String("createDirectory"))
        id = ops->createDirectory(rec(QStringLiteral("Shows")), QStringLiteral("新しいフォルダ"));
    else if (op == QLatin1String("createFile"))
        id = ops->createFile(rec(QString()), QStringLiteral("memo.txt"));
    else if (op == QLatin1String("createExisting"))
        id = ops->createFile(rec(QString()), QStringLiteral("a.ts"));
    else if (op == QLatin1String("renameFile"))
        id = ops->rename(rec(QStringLiteral("a.ts")), QStringLiteral("録画.ts"));
    else if (op == QLatin1String("renameFolder"))
        id = ops->rename(rec(QStringLiteral("Shows")), QStringLiteral("Series"));
    else if (op == QLatin1String("delete"))
        id = ops->removeItems({ rec(QStringLiteral("a.ts")), rec(QStringLiteral("Shows")) });
    else if (op == QLatin1String("copyToOtherShare"))
        id = ops->copyItems({ rec(QStringLiteral("Shows")) }, other(QString()), TransferConflictPolicy::Skip);
    else if (op == QLatin1String("copyInside"))
        id = ops->copyItems({ rec(QStringLiteral("a.ts")) }, rec(QStringLiteral("Shows/sub")),
                            TransferConflictPolicy::Skip);
    else if (op == QLatin1String("moveInside"))
        id = ops->moveItems({ rec(QStringLiteral("a.ts")), rec(QStringLiteral("in")) }, rec(QStringLiteral("Shows")),
                            TransferConflictPolicy::Skip);
    else if (op == QLatin1String("moveToOtherShare"))
        id = ops->moveItems({ rec(QStringLiteral("Shows")) }, other(QStringLiteral("kept")),
                            TransferConflictPolicy::Skip);
    else if (op == QLatin1String("batchRename"))
        id = ops->batchRename({ rec(QStringLiteral("Shows/e1.ts")), rec(QStringLiteral("Shows/sub/e2.ts")) },
                              { QStringLiteral("第1話.ts"), QStringLiteral("第2話.ts") });
    else if (op == QLatin1String("sortDistribute"))
        id = ops->sortDistribute({ rec(QStringLiteral("in")) }, other(QStringLiteral("sorted")), false,
                                 lanEndpointOpsRules(), lanEndpointOpsDictionaries(), TransferConflictPolicy::Skip);
    // A LAN request is answered only after the call returned.
    if (id.isEmpty() || !finished.isEmpty())
        return {};
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 30000))
        return {};
    const QList<QVariant> answer = finished.at(0);
    if (answer.at(0).toString() != id)
        return {};
    return { answer.at(1), answer.at(2), answer.at(3), answer.at(4) };
}

void TestLanEndpointOps::addOperationRows(bool withOutcome)
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("errorCode"); // empty: success
    QTest::addColumn<QStringList>("recordings"); // the "Rec" share afterwards
    QTest::addColumn<QStringList>("other");      // the "Other" share afterwards
    QTest::addColumn<QStringList>("listing");    // the names a listing gives

    const QStringList start = lanEndpointOpsRecordings();
    const auto row = [&](const char *name, const char *op, const char *code, const QStringList &recordings,
                         const QStringList &other, const QStringList &listing = {}) {
        if (withOutcome)
            QTest::newRow(name) << QString::fromLatin1(op) << QString::fromLatin1(code) << recordings << other
                                << listing;
        else
            QTest::newRow(name) << QString::fromLatin1(op) << QStringLiteral("disconnected") << start << QStringList()
                                << QStringList();
    };
    // A listing waits in the worker's queue for the browse session to come
    // back rather than failing, so it has no row once the peer is gone.
    if (withOutcome)
        row("listing", "list", "", start, {}, { QStringLiteral("e1.ts"), QStringLiteral("sub/") });
    row("create folder", "createDirectory", "", lanEndpointOpsEdit(start, {}, { QStringLiteral("Shows/新しいフォルダ/") }),
        {});
    row("create file", "createFile", "", lanEndpointOpsEdit(start, {}, { QStringLiteral("memo.txt=") }), {});
    row("create file that exists", "createExisting", "already_exists", start, {});
    row("rename file", "renameFile", "",
        lanEndpointOpsEdit(start, { QStringLiteral("a.ts=alpha") }, { QStringLiteral("録画.ts=alpha") }), {});
    row("rename folder", "renameFolder", "",
        lanEndpointOpsEdit(start, { QStringLiteral("Shows/") },
                           { QStringLiteral("Series/"), QStringLiteral("Series/e1.ts=episode one"),
                             QStringLiteral("Series/sub/"), QStringLiteral("Series/sub/e2.ts=episode two") }),
        {});
    row("delete file and folder", "delete", "",
        lanEndpointOpsEdit(start, { QStringLiteral("a.ts=alpha"), QStringLiteral("Shows/") }, {}), {});
    row("copy to another share", "copyToOtherShare", "", start,
        { QStringLiteral("Shows/"), QStringLiteral("Shows/e1.ts=episode one"), QStringLiteral("Shows/sub/"),
          QStringLiteral("Shows/sub/e2.ts=episode two") });
    row("copy inside the share", "copyInside", "",
        lanEndpointOpsEdit(start, {}, { QStringLiteral("Shows/sub/a.ts=alpha") }), {});
    row("move inside the share", "moveInside", "",
        lanEndpointOpsEdit(start, { QStringLiteral("a.ts=alpha"), QStringLiteral("in/") },
                           { QStringLiteral("Shows/a.ts=alpha"), QStringLiteral("Shows/in/"),
                             QStringLiteral("Shows/in/drama one.ts=drama one"),
                             QStringLiteral("Shows/in/news tokyo.ts=tokyo") }),
        {});
    row("move to another share", "moveToOtherShare", "", lanEndpointOpsEdit(start, { QStringLiteral("Shows/") }, {}),
        { QStringLiteral("kept/"), QStringLiteral("kept/Shows/"), QStringLiteral("kept/Shows/e1.ts=episode one"),
          QStringLiteral("kept/Shows/sub/"), QStringLiteral("kept/Shows/sub/e2.ts=episode two") });
    row("batch rename", "batchRename", "",
        lanEndpointOpsEdit(start, { QStringLiteral("Shows/e1.ts=episode one"), QStringLiteral("Shows/sub/e2.ts=episode two") },
                           { QStringLiteral("Shows/第1話.ts=episode one"), QStringLiteral("Shows/sub/第2話.ts=episode two") }),
        {});
    row("distribute into another share", "sortDistribute", "", start,
        { QStringLiteral("sorted/"), QStringLiteral("sorted/drama/"), QStringLiteral("sorted/drama/drama one.ts=drama one"),
          QStringLiteral("sorted/news/"), QStringLiteral("sorted/news/Tokyo/"),
          QStringLiteral("sorted/news/Tokyo/news tokyo.ts=tokyo") });
}

void TestLanEndpointOps::roundTrip_data()
{
    addOperationRows(true);
}

// Each operation through the file-endpoint entry reaches the test peer's real
// LAN service, runs on its disk and comes back with this request's id and the
// answering device; the shares on disk show exactly the operation's effect.
void TestLanEndpointOps::roundTrip()
{
    QFETCH(QString, op);
    QFETCH(QString, errorCode);
    QFETCH(QStringList, recordings);
    QFETCH(QStringList, other);
    QFETCH(QStringList, listing);

    LanTestPeerProcess::ServicePeer peer;
    startPeer(peer);
    if (QTest::currentTestFailed())
        return;

    QStringList names;
    const QVariantList answer = runOperation(op, peer.deviceId, &names);
    QCOMPARE(answer.size(), 4);
    QVERIFY2(answer.at(0).toBool() == errorCode.isEmpty(), qPrintable(answer.at(1).toString()));
    QCOMPARE(answer.at(1).toString(), errorCode);
    QCOMPARE(answer.at(2).toString(), errorCode.isEmpty() ? QString() : LanProtocol::userErrorMessage(errorCode));
    QCOMPARE(answer.at(3).toString(), peer.deviceId);
    QCOMPARE(names, listing);

    QCOMPARE(lanEndpointOpsTree(m_recPath), recordings);
    QCOMPARE(lanEndpointOpsTree(m_otherPath), other);
    // Nothing half-made is left in either share.
    const QString all = (lanEndpointOpsTree(m_recPath) + lanEndpointOpsTree(m_otherPath)).join(QLatin1Char('\n'));
    QVERIFY(!all.contains(QLatin1String("partial")));
}

void TestLanEndpointOps::peerGone_data()
{
    addOperationRows(false);
}

// With the test peer killed after its browse session stood, every operation
// is still answered, as "disconnected" with its text, and the shares on disk
// stay as they were.
void TestLanEndpointOps::peerGone()
{
    QFETCH(QString, op);
    QFETCH(QString, errorCode);
    QFETCH(QStringList, recordings);

    LanTestPeerProcess::ServicePeer peer;
    startPeer(peer);
    if (QTest::currentTestFailed())
        return;
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy lost(manager, &LanTransferManager::browseDisconnected);
    peer.process.kill();
    QVERIFY(peer.process.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), 20000);

    QStringList names;
    const QVariantList answer = runOperation(op, peer.deviceId, &names);
    QCOMPARE(answer.size(), 4);
    QVERIFY(!answer.at(0).toBool());
    QCOMPARE(answer.at(1).toString(), errorCode);
    QCOMPARE(answer.at(2).toString(), QStringLiteral("接続が切れました。"));
    QVERIFY(names.isEmpty());
    QCOMPARE(lanEndpointOpsTree(m_recPath), recordings);
    QCOMPARE(lanEndpointOpsTree(m_otherPath), QStringList());
}

static int lanEndpointOpsHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanEndpointOps, lanEndpointOpsHelper)
#include "tst_lanendpointops.moc"
