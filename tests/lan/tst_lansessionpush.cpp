#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanTransferOutcomeStore.h"
#include "lan/session/LanSession.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool sessionPushWrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QByteArray sessionPushRead(const QString &path)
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

QStringList sessionPushTree(const QString &folder, const QString &prefix = QString())
{
    QStringList out;
    NativeDirectoryReader reader(folder);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = prefix + NativePath::decode(entry.name);
        out << name;
        if (entry.kind == NativeDirectoryReader::Kind::Directory)
            out << sessionPushTree(folder + QLatin1Char('/') + NativePath::decode(entry.name), name + QLatin1Char('/'));
    }
    out.sort();
    return out;
}

} // namespace

class TestLanSessionPush : public QObject
{
    Q_OBJECT
private slots:
    void pushes_data();
    void pushes();

private:
    static void authenticate(LanSession &session, const QString &peerId, const QString &peerName)
    {
        session.m_authenticated = true;
        session.m_remoteDevice.deviceId = peerId;
        session.m_remoteDevice.deviceName = peerName;
    }
};

void TestLanSessionPush::pushes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("senderText");
    QTest::newRow("to the PC, after the question") << "pc" << true << "受信が完了しました。";
    QTest::newRow("into a share") << "share" << true << "受信が完了しました。";
    QTest::newRow("to the PC, rejected") << "reject" << false << "相手が受信を拒否しました。";
    QTest::newRow("into a read-only share") << "readonly" << false << "この共有フォルダへの書き込みは許可されていません。";
    QTest::newRow("into an unknown share") << "unknown" << false << "共有フォルダが見つかりません。";
    QTest::newRow("host not authenticated") << "unauthenticated" << false << "";
}

void TestLanSessionPush::pushes()
{
    QFETCH(QString, target);
    QFETCH(bool, ok);
    QFETCH(QString, senderText);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/Rec");
    QVERIFY(QDir().mkpath(src + QStringLiteral("/sub/empty")));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/a.ts"), QByteArray(3 * 1024 * 1024 + 5, 'a')));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/sub/b.txt"), "b"));
    const QString shareFolder = dir.path() + QStringLiteral("/share");
    QVERIFY(QDir().mkpath(shareFolder + QStringLiteral("/incoming")));
    LanShare share;
    share.id = QStringLiteral("TV");
    share.displayName = QStringLiteral("TV");
    share.localPath = shareFolder;
    share.permissions = target == QLatin1String("readonly") ? LanSharePermission::Read : LanSharePermission::ReadWrite;
    QVERIFY(LanShareRegistry::instance()->upsert(share));

    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    LanSession client(pair.client.get(), LanSessionKind::OutgoingTransfer);
    LanSession host(pair.host.get(), LanSessionKind::Incoming);
    authenticate(client, QStringLiteral("host-id"), QStringLiteral("HostPC"));
    if (target != QLatin1String("unauthenticated"))
        authenticate(host, QStringLiteral("client-id"), QStringLiteral("ClientPC"));
    QSignalSpy clientDone(&client, &LanSession::finished);
    QSignalSpy hostDone(&host, &LanSession::finished);
    QSignalSpy offers(&host, &LanSession::incomingOffer);
    const QString pcFolder = dir.path() + QStringLiteral("/received");
    connect(&host, &LanSession::incomingOffer, &host, [&](const LanIncomingOffer &offer) {
        QCOMPARE(offer.peerDeviceName, QStringLiteral("ClientPC"));
        QCOMPARE(offer.fileCount, 2);
        host.respondToOffer(target != QLatin1String("reject"), pcFolder, TransferDuplicatePolicy::Skip, true);
    });

    QList<TransferItem> items;
    QString error;
    QVERIFY(LanItemEnumerator::enumerate({src}, nullptr, &items, &error));
    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.items = items;
    request.extra.insert(QStringLiteral("executionId"), QStringLiteral("../../not-an-id"));
    if (target == QLatin1String("share") || target == QLatin1String("readonly"))
        request.extra.insert(QStringLiteral("shareId"), QStringLiteral("tv"));
    if (target == QLatin1String("unknown"))
        request.extra.insert(QStringLiteral("shareId"), QStringLiteral("nope"));
    request.extra.insert(QStringLiteral("destinationRelativePath"), QStringLiteral("incoming"));
    client.startOutgoingTransfer(request);

    QTRY_COMPARE_WITH_TIMEOUT(clientDone.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(hostDone.count(), 1, 30000);
    QCOMPARE(clientDone.at(0).at(0).toBool(), ok);
    QCOMPARE(hostDone.at(0).at(0).toBool(), ok);
    if (!senderText.isEmpty())
        QCOMPARE(clientDone.at(0).at(2).toString(), senderText);
    QCOMPARE(offers.count(), target == QLatin1String("pc") || target == QLatin1String("reject") ? 1 : 0);
    QVERIFY(!LanShareRegistry::instance()->isShareBusy(QStringLiteral("TV")));
    if (!ok) {
        QVERIFY(!QFileInfo::exists(pcFolder + QStringLiteral("/Rec")));
        QVERIFY(!QFileInfo::exists(shareFolder + QStringLiteral("/incoming/Rec")));
        return;
    }
    const QString root = target == QLatin1String("pc") ? pcFolder : shareFolder + QStringLiteral("/incoming");
    QCOMPARE(sessionPushTree(root + QStringLiteral("/Rec")), sessionPushTree(src));
    QCOMPARE(sessionPushRead(root + QStringLiteral("/Rec/a.ts")), sessionPushRead(src + QStringLiteral("/a.ts")));
    QCOMPARE(hostDone.at(0).at(2).toString(), QStringLiteral("受信が完了しました。"));
    QCOMPARE(host.fileOutcomes().size(), 2);
    QCOMPARE(client.progress().status, TransferSessionStatus::Success);
    const LanTransferOutcomeRecord record =
        LanTransferOutcomeStore::lookup(request.requestId.toString(QUuid::WithoutBraces), QString());
    QVERIFY(record.found);
    QCOMPARE(record.status, LanTransferOutcomeStatus::Success);
    QCOMPARE(record.filesTransferred, 2);
}

PELMORA_TEST_MAIN(TestLanSessionPush)
#include "tst_lansessionpush.moc"
