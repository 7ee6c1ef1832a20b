#include "TestSupport.h"
#include <QScopeGuard>
#include <QJsonArray>

#include "LanTestWire.h"

#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanTransferOutcomeStore.h"
#include "lan/session/LanSession.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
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
public:
    // The receiving PC in a process of its own (own data folder).
    static int hostHelper(const QStringList &arguments);

private slots:
    void pushes_data();
    void pushes();
    void pushBetweenTwoProcesses();
    void endlessManifestIsRefused();
    void distributionManifestAnnouncedAndLogged();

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
    QTest::newRow("to the PC, after the question") << "pc" << true << "送信が完了しました。";
    QTest::newRow("into a share") << "share" << true << "送信が完了しました。";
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

// Arguments: the receive folder. Reads the two keys (hex) from stdin,
// listens on 127.0.0.1, prints the port, accepts one connection and answers
// the offer into the folder; prints "done <1|0> <message>" and exits.
int TestLanSessionPush::hostHelper(const QStringList &arguments)
{
    int argc = 1;
    char name[] = "lan-host";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::string line;
    std::getline(std::cin, line);
    const QByteArray keys = QByteArray::fromHex(QByteArray::fromStdString(line));
    if (keys.size() != 64 || arguments.isEmpty())
        return 2;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 3;
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    if (!server.waitForNewConnection(30000))
        return 4;
    LanConnection connection(server.nextPendingConnection(), LanConnection::Incoming);
    connection.setSessionKeys(keys.left(32), keys.mid(32));
    LanSession host(&connection, LanSessionKind::Incoming);
    authenticate(host, QStringLiteral("client-id"), QStringLiteral("ClientPC"));
    const QString folder = arguments.first();
    QObject::connect(&host, &LanSession::incomingOffer, &host, [&](const LanIncomingOffer &) {
        host.respondToOffer(true, folder, TransferDuplicatePolicy::Rename, true);
    });
    int code = 5;
    QObject::connect(&host, &LanSession::finished, &host, [&](bool ok, bool, const QString &message) {
        std::printf("done %d %s\n", ok ? 1 : 0, message.toUtf8().constData());
        std::fflush(stdout);
        code = ok ? 0 : 1;
        QTimer::singleShot(200, &app, [&] { app.exit(code); });
    });
    return app.exec();
}

void TestLanSessionPush::pushBetweenTwoProcesses()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/Show");
    QVERIFY(QDir().mkpath(src + QStringLiteral("/season/empty")));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/season/ep1.ts"), QByteArray(5 * 1024 * 1024 + 3, 'e')));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/") + QString(85, QChar(0x756A)), "long name"));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/zero"), QByteArray()));
    const QString received = dir.path() + QStringLiteral("/other-pc/inbox");
    QVERIFY(QDir().mkpath(received + QStringLiteral("/Show")));
    QVERIFY(sessionPushWrite(received + QStringLiteral("/Show/zero"), "exists"));
    const QString otherData = dir.path() + QStringLiteral("/other-pc/data");
    QVERIFY(QDir().mkpath(otherData));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), otherData);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("tst_lansessionpush"), QStringLiteral("--test-helper"), received});
    QVERIFY(child.waitForStarted(10000));
    const QByteArray c2h = LanCrypto::randomBytes(32), h2c = LanCrypto::randomBytes(32);
    child.write((h2c + c2h).toHex() + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 20000);
    const quint16 port = quint16(child.readLine().trimmed().toUInt());
    QVERIFY(port != 0);

    auto *socket = new QTcpSocket;
    LanConnection connection(socket, LanConnection::Outgoing);
    socket->connectToHost(QHostAddress::LocalHost, port);
    QTRY_VERIFY(connection.isOpen());
    QVERIFY(connection.setSessionKeys(c2h, h2c));
    LanSession client(&connection, LanSessionKind::OutgoingTransfer);
    authenticate(client, QStringLiteral("host-id"), QStringLiteral("OtherPC"));
    QSignalSpy done(&client, &LanSession::finished);
    QList<TransferItem> items;
    QString error;
    QVERIFY(LanItemEnumerator::enumerate({src}, nullptr, &items, &error));
    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.items = items;
    client.startOutgoingTransfer(request);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QVERIFY2(done.at(0).at(0).toBool(), qPrintable(done.at(0).at(2).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray childOut = child.readAll();
    QVERIFY2(childOut.startsWith("done 1 "), childOut.constData());
    // The existing "zero" was kept; the received one took a new name.
    QCOMPARE(sessionPushRead(received + QStringLiteral("/Show/zero")), QByteArray("exists"));
    QStringList expected = sessionPushTree(src);
    QStringList got = sessionPushTree(received + QStringLiteral("/Show"));
    QCOMPARE(got.size(), expected.size() + 1);
    QCOMPARE(sessionPushRead(received + QStringLiteral("/Show/season/ep1.ts")),
             sessionPushRead(src + QStringLiteral("/season/ep1.ts")));
    QCOMPARE(sessionPushRead(received + QStringLiteral("/Show/") + QString(85, QChar(0x756A))), QByteArray("long name"));
    for (const QString &name : got)
        QVERIFY2(!name.contains(QLatin1String(".pelmora-partial")), qPrintable(name));
    // The completion text of the receiver reaches the sender.
    QVERIFY(done.at(0).at(2).toString().startsWith(QStringLiteral("転送完了")));
}

namespace {
int lanSessionPushHelper(const QStringList &arguments)
{
    return TestLanSessionPush::hostHelper(arguments);
}
} // namespace

void TestLanSessionPush::endlessManifestIsRefused()
{
    LanTransferManifest::setMaxManifestItemsForTesting(5);
    auto restore = qScopeGuard([] { LanTransferManifest::setMaxManifestItemsForTesting(0); });
    LanSession session(nullptr, LanSessionKind::Incoming);
    authenticate(session, QStringLiteral("peer-1"), QStringLiteral("REC-PC"));
    QSignalSpy finished(&session, &LanSession::finished);
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.onJson(LanProtocol::TransferManifestBegin,
                   QJsonObject{{QStringLiteral("requestId"), requestId},
                               {QStringLiteral("direction"), QStringLiteral("upload")},
                               {QStringLiteral("itemCount"), 3}});
    QJsonArray entries;
    for (int i = 0; i < 3; ++i)
        entries.append(QJsonObject{{QStringLiteral("relativePath"), QStringLiteral("f%1.ts").arg(i)},
                                   {QStringLiteral("type"), QStringLiteral("file")},
                                   {QStringLiteral("size"), 1}});
    const QJsonObject chunk{{QStringLiteral("requestId"), requestId}, {QStringLiteral("entries"), entries}};
    session.onJson(LanProtocol::TransferManifestChunk, chunk);
    QCOMPARE(finished.count(), 0);
    // Six entries pass the limit of five: the session ends at once.
    session.onJson(LanProtocol::TransferManifestChunk, chunk);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(session.m_manifestItems.size(), 0);
}

// A peer's distribution into a share: the host's user sees it from the
// manifest's first message on, before the transfer is accepted, and both
// sides log the manifest's way and the final acknowledgement.
void TestLanSessionPush::distributionManifestAnnouncedAndLogged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/Rec");
    QVERIFY(QDir().mkpath(src));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/a.ts"), QByteArray(1000, 'a')));
    QVERIFY(sessionPushWrite(src + QStringLiteral("/b.ts"), QByteArray(2000, 'b')));
    const QString shareFolder = dir.path() + QStringLiteral("/share");
    QVERIFY(QDir().mkpath(shareFolder));
    LanShare share;
    share.id = QStringLiteral("TV");
    share.displayName = QStringLiteral("録画");
    share.localPath = shareFolder;
    share.permissions = LanSharePermission::ReadWrite;
    QVERIFY(LanShareRegistry::instance()->upsert(share));
    const auto unshare = qScopeGuard([] { LanShareRegistry::instance()->remove(QStringLiteral("TV")); });

    // Before the sessions: their destructors still log.
    QStringList hostLog;
    QStringList clientLog;
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    LanSession client(pair.client.get(), LanSessionKind::OutgoingTransfer);
    LanSession host(pair.host.get(), LanSessionKind::Incoming);
    authenticate(client, QStringLiteral("host-id"), QStringLiteral("HostPC"));
    authenticate(host, QStringLiteral("client-id"), QStringLiteral("ClientPC"));
    QSignalSpy clientDone(&client, &LanSession::finished);
    QSignalSpy hostDone(&host, &LanSession::finished);
    QSignalSpy activities(&host, &LanSession::remoteActivity);
    connect(&host, &LanSession::logLine, &host, [&hostLog](const QString &line) { hostLog << line; });
    connect(&client, &LanSession::logLine, &client, [&clientLog](const QString &line) { clientLog << line; });

    QList<TransferItem> items;
    QString error;
    QVERIFY(LanItemEnumerator::enumerate({src}, nullptr, &items, &error));
    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.items = items;
    request.extra.insert(QStringLiteral("shareId"), QStringLiteral("TV"));
    request.extra.insert(QStringLiteral("sortDistribution"), true);
    request.extra.insert(QStringLiteral("activityRequestId"), QStringLiteral("act-1"));
    client.startOutgoingTransfer(request);
    QTRY_COMPARE_WITH_TIMEOUT(clientDone.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(hostDone.count(), 1, 30000);
    QVERIFY2(clientDone.at(0).at(0).toBool(), qPrintable(clientDone.at(0).at(2).toString()));

    QVERIFY(!activities.isEmpty());
    const auto first = activities.at(0).at(0).value<LanRemoteActivity>();
    QCOMPARE(first.type, LanActivityType::SortDistribution);
    QCOMPARE(first.phase, LanActivityPhase::Progress);
    QCOMPARE(first.detail, QStringLiteral("ClientPCから振り分け要求\n転送内容を確認中"));
    QCOMPARE(first.shareName, QStringLiteral("録画"));
    QCOMPARE(first.requestId, QStringLiteral("act-1"));
    QCOMPARE(first.totalCount, items.size());
    QCOMPARE(first.bytes, qint64(3000));
    // The accept's own report comes after it.
    qsizetype accepted = -1;
    for (qsizetype i = 0; i < activities.size(); ++i) {
        if (activities.at(i).at(0).value<LanRemoteActivity>().detail == QStringLiteral("ClientPCから振り分け転送を受信中")) {
            accepted = i;
            break;
        }
    }
    QVERIFY(accepted > 0);

    const auto logged = [](const QStringList &log, const QString &pattern) {
        const QRegularExpression re(pattern);
        return std::any_of(log.begin(), log.end(), [&re](const QString &line) { return re.match(line).hasMatch(); });
    };
    const QString n = QString::number(items.size());
    QVERIFY2(logged(clientLog, QStringLiteral(" manifest chunk %1/%1 count=%1 payload=\\d+KB queued=\\d+KB$").arg(n)),
             qPrintable(clientLog.join(QLatin1Char('\n'))));
    QVERIFY2(logged(hostLog, QStringLiteral(" manifest receive %1/%1$").arg(n)), qPrintable(hostLog.join(QLatin1Char('\n'))));
    QVERIFY(logged(hostLog, QStringLiteral(" manifest receive finished files=%1$").arg(n)));
    QVERIFY(logged(hostLog, QStringLiteral("TransferCompleteAck sent success=1 queued=\\d+$")));
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanSessionPush, lanSessionPushHelper)
#include "tst_lansessionpush.moc"

