#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/session/LanSession.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString lanDownloadHostId = QStringLiteral("99999999-8888-7777-6666-000000000044");
const QString lanDownloadClientId = QStringLiteral("11111111-2222-3333-4444-000000000044");

QByteArray lanDownloadRead(const QString &path)
{
    QByteArray out;
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

QStringList lanDownloadTree(const QString &folder, const QString &prefix = QString())
{
    QStringList out;
    NativeDirectoryReader reader(folder);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = prefix + NativePath::decode(entry.name);
        out << name;
        if (entry.kind == NativeDirectoryReader::Kind::Directory)
            out << lanDownloadTree(folder + QLatin1Char('/') + NativePath::decode(entry.name), name + QLatin1Char('/'));
    }
    out.sort();
    return out;
}

QByteArray lanDownloadBytes(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 31) % 251);
    return bytes;
}

LanSession::RemoteDevice lanDownloadPeer(const QString &id, const QString &name)
{
    LanSession::RemoteDevice peer;
    peer.deviceId = id;
    peer.deviceName = name;
    return peer;
}

TransferItem lanDownloadItem(const QString &path, TransferItemType type, const QString &destination = QString())
{
    TransferItem item;
    item.relativePath = path;
    item.type = type;
    if (!destination.isEmpty())
        item.extra.insert(QStringLiteral("destinationRelativePath"), destination);
    return item;
}

} // namespace

class TestLanSessionDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void downloads_data();
    void downloads();
    void hostNamingOtherPathsWritesNothing_data();
    void hostNamingOtherPathsWritesNothing();
    void legacyRequest_data();
    void legacyRequest();

private:
    QString shareFolder() const { return m_dir.path() + QStringLiteral("/share"); }
    QString localFolder() const { return m_dir.path() + QStringLiteral("/local"); }
    void addShare(const QString &id, LanSharePermission permission)
    {
        LanShare share;
        share.id = id;
        share.displayName = id;
        share.localPath = shareFolder();
        share.permissions = permission;
        QVERIFY(LanShareRegistry::instance()->upsert(share));
    }

    QTemporaryDir m_dir;
};

void TestLanSessionDownload::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("lansessiondownload"));
    QDir(shareFolder()).removeRecursively();
    QDir(localFolder()).removeRecursively();
    QDir(m_dir.path()).remove(QStringLiteral("evil.txt"));
    QVERIFY(QDir().mkpath(shareFolder() + QStringLiteral("/Shows/s1")));
    QVERIFY(QDir().mkpath(shareFolder() + QStringLiteral("/Shows/empty")));
    QVERIFY(QDir().mkpath(localFolder()));
    QVERIFY(PelmoraTest::writeFile(shareFolder() + QStringLiteral("/a.ts"), lanDownloadBytes(3 * 1024 * 1024 + 7, 'a')));
    QVERIFY(PelmoraTest::writeFile(shareFolder() + QStringLiteral("/Shows/s1/e1.ts"), lanDownloadBytes(70000, 'e')));
    QVERIFY(PelmoraTest::writeFile(shareFolder() + QStringLiteral("/Shows/s1/e2.ts"), "two"));
}

void TestLanSessionDownload::downloads_data()
{
    QTest::addColumn<QString>("requestShare");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("failureText");
    // "local path=share path" for every file that must arrive byte for byte.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("tree");

    QTest::newRow("a file to its named destination")
        << u"rw"_s << false << u""_s << QStringList{u"in/a.ts=a.ts"_s} << QStringList{u"in"_s, u"in/a.ts"_s};
    QTest::newRow("a folder, enumerated by the host")
        << u"rw"_s << true << u""_s << QStringList{u"Shows/s1/e1.ts=Shows/s1/e1.ts"_s, u"Shows/s1/e2.ts=Shows/s1/e2.ts"_s}
        << QStringList{u"Shows"_s, u"Shows/empty"_s, u"Shows/s1"_s, u"Shows/s1/e1.ts"_s, u"Shows/s1/e2.ts"_s};
    QTest::newRow("a file from a read-only share")
        << u"ro"_s << false << u""_s << QStringList{u"in/a.ts=a.ts"_s} << QStringList{u"in"_s, u"in/a.ts"_s};
    QTest::newRow("an unknown share") << "nope" << false << "共有フォルダが見つかりません。" << QStringList()
                                      << QStringList();
}

void TestLanSessionDownload::downloads()
{
    QFETCH(QString, requestShare);
    QFETCH(bool, folder);
    QFETCH(QString, failureText);
    QFETCH(QStringList, files);
    QFETCH(QStringList, tree);
    addShare(QStringLiteral("rw"), LanSharePermission::ReadWrite);
    addShare(QStringLiteral("ro"), LanSharePermission::Read);

    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    LanSession host(pair.host.get(), LanSessionKind::Incoming);
    LanSession client(pair.client.get(), LanSessionKind::OutgoingDownload);
    host.setAuthenticatedForTesting(lanDownloadPeer(lanDownloadClientId, QStringLiteral("居間PC")));
    client.setAuthenticatedForTesting(lanDownloadPeer(lanDownloadHostId, QStringLiteral("書斎PC")));
    QSignalSpy clientDone(&client, &LanSession::finished);
    QSignalSpy hostDone(&host, &LanSession::finished);
    QSignalSpy offers(&client, &LanSession::incomingOffer);

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.items = {folder ? lanDownloadItem(QStringLiteral("Shows"), TransferItemType::Directory)
                            : lanDownloadItem(QStringLiteral("a.ts"), TransferItemType::File, QStringLiteral("in/a.ts"))};
    request.destinationHint = localFolder();
    request.extra.insert(QStringLiteral("shareId"), requestShare);
    client.startOutgoingDownload(request);

    QTRY_COMPARE_WITH_TIMEOUT(clientDone.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(hostDone.count(), 1, 30000);
    const bool ok = failureText.isEmpty();
    QCOMPARE(clientDone.at(0).at(0).toBool(), ok);
    QCOMPARE(hostDone.at(0).at(0).toBool(), ok);
    if (!ok)
        QCOMPARE(clientDone.at(0).at(2).toString(), failureText);
    QCOMPARE(offers.count(), 0); // the client's own request, never asked about
    QCOMPARE(lanDownloadTree(localFolder()), tree);
    for (const QString &pairText : files) {
        const QString local = pairText.section(QLatin1Char('='), 0, 0);
        const QString source = pairText.section(QLatin1Char('='), 1);
        QVERIFY2(lanDownloadRead(localFolder() + QLatin1Char('/') + local)
                     == lanDownloadRead(shareFolder() + QLatin1Char('/') + source),
                 qPrintable(local));
    }
    // The share itself is only read.
    QCOMPARE(lanDownloadTree(shareFolder()),
             (QStringList{u"Shows"_s, u"Shows/empty"_s, u"Shows/s1"_s, u"Shows/s1/e1.ts"_s, u"Shows/s1/e2.ts"_s, u"a.ts"_s}));
}

void TestLanSessionDownload::hostNamingOtherPathsWritesNothing_data()
{
    QTest::addColumn<QString>("hostPath");
    QTest::addColumn<QString>("offerPolicy");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<int>("announced");
    QTest::newRow("beside the requested file") << u"evil.txt"_s << u""_s << false << QStringList{u"in"_s, u"in/a.ts"_s} << 1;
    QTest::newRow("in a sibling folder") << u"in2/a.ts"_s << u""_s << false << QStringList{u"in"_s, u"in/a.ts"_s} << 1;
    QTest::newRow("above the receive folder") << u"../evil.txt"_s << u""_s << false << QStringList{u"in"_s, u"in/a.ts"_s} << 1;
    QTest::newRow("below the requested file") << u"in/a.ts/x"_s << u""_s << false << QStringList{u"in"_s, u"in/a.ts"_s} << 1;
    // The requested path, but the offer asks to replace: the client keeps
    // its own request's policy (none named: skip) and the file stays.
    QTest::newRow("requested path, offer says overwrite") << "in/a.ts" << "overwrite" << true
                                                          << QStringList{u"in"_s, u"in/a.ts"_s} << 1;
    // Fewer items arrive than the offer announced: not a complete download.
    QTest::newRow("fewer items than offered") << "in/a.ts" << "" << false << QStringList{u"in"_s, u"in/a.ts"_s} << 2;
}

void TestLanSessionDownload::hostNamingOtherPathsWritesNothing()
{
    QFETCH(QString, hostPath);
    QFETCH(QString, offerPolicy);
    QFETCH(bool, ok);
    QFETCH(QStringList, tree);
    QFETCH(int, announced);
    QVERIFY(QDir().mkpath(localFolder() + QStringLiteral("/in")));
    QVERIFY(PelmoraTest::writeFile(localFolder() + QStringLiteral("/in/a.ts"), "keep"));

    // The host is played by hand on the raw connection: it answers the
    // manifest, offers, then names a path of its own choosing.
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    LanSession client(pair.client.get(), LanSessionKind::OutgoingDownload);
    client.setAuthenticatedForTesting(lanDownloadPeer(lanDownloadHostId, QStringLiteral("書斎PC")));
    QSignalSpy clientDone(&client, &LanSession::finished);
    QList<LanProtocol::MessageType> seen;
    LanConnection *host = pair.host.get();
    connect(host, &LanConnection::jsonReceived, this, [&](LanProtocol::MessageType type, const QJsonObject &body) {
        seen << type;
        const QString requestId = body.value(QStringLiteral("requestId")).toString();
        if (type == LanProtocol::TransferManifestEnd) {
            QJsonObject ready{{u"requestId"_s, requestId}, {u"ok"_s, true}, {u"acceptedCount"_s, 1}, {u"fileCount"_s, 1},
                              {u"totalBytes"_s, 5}};
            host->sendJson(LanProtocol::TransferManifestReady, ready);
            QJsonObject offer{{u"requestId"_s, requestId}, {u"manifest"_s, true}, {u"itemCount"_s, announced}, {u"fileCount"_s, 1},
                              {u"totalBytes"_s, 5}, {u"shareId"_s, u"tv"_s}};
            if (!offerPolicy.isEmpty())
                offer.insert(QStringLiteral("conflictPolicy"), offerPolicy);
            host->sendJson(LanProtocol::TransferOffer, offer);
        } else if (type == LanProtocol::TransferAccept) {
            host->sendJson(LanProtocol::FileBegin, QJsonObject{{u"relativePath"_s, hostPath}, {u"type"_s, u"file"_s},
                                                               {u"size"_s, 5}, {u"modifiedTime"_s, 1700000000000.0}});
            host->sendBinary(LanProtocol::FileChunk, QByteArray("EVIL!"));
            host->sendJson(LanProtocol::FileEnd, QJsonObject{{u"relativePath"_s, hostPath}});
            host->sendJson(LanProtocol::TransferComplete, QJsonObject{{u"requestId"_s, requestId}, {u"success"_s, true}});
        } else if (type == LanProtocol::FileSkip) {
            host->sendJson(LanProtocol::TransferComplete, QJsonObject{{u"requestId"_s, requestId}, {u"success"_s, true}});
        }
    });

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.items = {lanDownloadItem(QStringLiteral("a.ts"), TransferItemType::File, QStringLiteral("in/a.ts"))};
    request.destinationHint = localFolder();
    request.extra.insert(QStringLiteral("shareId"), QStringLiteral("tv"));
    client.startOutgoingDownload(request);

    QTRY_COMPARE_WITH_TIMEOUT(clientDone.count(), 1, 20000);
    QCOMPARE(clientDone.at(0).at(0).toBool(), ok);
    QVERIFY(seen.contains(LanProtocol::TransferManifestBegin));
    QVERIFY(!seen.contains(LanProtocol::DownloadRequest)); // never sent
    QCOMPARE(lanDownloadTree(localFolder()), tree);
    QCOMPARE(lanDownloadRead(localFolder() + QStringLiteral("/in/a.ts")), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/evil.txt")));
}

void TestLanSessionDownload::legacyRequest_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("withShare");
    QTest::addColumn<bool>("withDestination");
    QTest::addColumn<QString>("readyCode"); // empty: Ready ok; "-": no Ready at all
    QTest::addColumn<int>("accepted");
    QTest::newRow("items with destinations") << true << true << true << "" << 1;
    QTest::newRow("items enumerated by the host") << true << true << false << "" << 5;
    QTest::newRow("without a share") << true << false << true << "share_not_found" << 0;
    QTest::newRow("peer not authenticated") << false << true << true << "-" << 0;
}

void TestLanSessionDownload::legacyRequest()
{
    QFETCH(bool, authenticated);
    QFETCH(bool, withShare);
    QFETCH(bool, withDestination);
    QFETCH(QString, readyCode);
    QFETCH(int, accepted);
    addShare(QStringLiteral("ro"), LanSharePermission::Read);

    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    LanSession host(pair.host.get(), LanSessionKind::Incoming);
    if (authenticated)
        host.setAuthenticatedForTesting(lanDownloadPeer(lanDownloadClientId, QStringLiteral("居間PC")));
    QSignalSpy hostDone(&host, &LanSession::finished);
    QList<QPair<LanProtocol::MessageType, QJsonObject>> answers;
    connect(pair.client.get(), &LanConnection::jsonReceived, this,
            [&](LanProtocol::MessageType type, const QJsonObject &body) { answers.append({type, body}); });

    QJsonArray items;
    QJsonObject file{{u"relativePath"_s, u"a.ts"_s}, {u"type"_s, u"file"_s}};
    QJsonObject show{{u"relativePath"_s, u"Shows"_s}, {u"type"_s, u"directory"_s}};
    if (withDestination) {
        file.insert(QStringLiteral("destinationRelativePath"), QStringLiteral("got/a.ts"));
        items.append(file);
    } else {
        items.append(show);
    }
    QJsonObject request{{u"requestId"_s, u"legacy-1"_s}, {u"items"_s, items}};
    if (withShare)
        request.insert(QStringLiteral("shareId"), QStringLiteral("ro"));
    QVERIFY(pair.client->sendJson(LanProtocol::DownloadRequest, request));

    if (readyCode == QLatin1String("-")) {
        QTRY_COMPARE_WITH_TIMEOUT(hostDone.count(), 1, 10000);
        QTRY_VERIFY(!answers.isEmpty());
        QCOMPARE(answers.at(0).first, LanProtocol::Error);
        QCOMPARE(answers.at(0).second.value(QStringLiteral("code")).toString(), QStringLiteral("not_paired"));
        for (const auto &answer : std::as_const(answers))
            QVERIFY(answer.first != LanProtocol::TransferManifestReady);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
    QCOMPARE(answers.at(0).first, LanProtocol::TransferManifestReady);
    const QJsonObject ready = answers.at(0).second;
    QCOMPARE(ready.value(QStringLiteral("requestId")).toString(), QStringLiteral("legacy-1"));
    QCOMPARE(ready.value(QStringLiteral("ok")).toBool(), readyCode.isEmpty());
    if (!readyCode.isEmpty()) {
        QCOMPARE(ready.value(QStringLiteral("errorCode")).toString(), readyCode);
        QTRY_COMPARE_WITH_TIMEOUT(hostDone.count(), 1, 10000);
        QCOMPARE(answers.size(), 1);
        return;
    }
    QCOMPARE(ready.value(QStringLiteral("acceptedCount")).toInt(), accepted);
    QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= 2, 10000);
    QCOMPARE(answers.at(1).first, LanProtocol::TransferOffer);
    QCOMPARE(answers.at(1).second.value(QStringLiteral("manifest")).toBool(), true);
    QVERIFY(!answers.at(1).second.contains(QStringLiteral("items")));
    QCOMPARE(hostDone.count(), 0);
}

PELMORA_TEST_MAIN(TestLanSessionDownload)
#include "tst_lansessiondownload.moc"
