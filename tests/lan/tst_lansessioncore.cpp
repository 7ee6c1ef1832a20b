#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"
#include "lan/session/LanSession.h"

namespace {
struct LanCoreFixture
{
    LanTestWire::RawClientPair raw;
    LanConnection *connection = nullptr;
    std::unique_ptr<LanSession> session;

    bool open(LanSessionKind kind)
    {
        if (!raw.open())
            return false;
        connection = new LanConnection(raw.hostSocket, LanConnection::Incoming);
        session = std::make_unique<LanSession>(connection, kind);
        connection->setParent(session.get());
        return true;
    }
};

QJsonObject lanCoreError(const QString &code, const QString &message)
{
    QJsonObject body;
    if (!code.isNull())
        body.insert(QStringLiteral("code"), code);
    if (!message.isNull())
        body.insert(QStringLiteral("message"), message);
    return body;
}

int lanCoreLinesContaining(const QSignalSpy &spy, const QString &text)
{
    int n = 0;
    for (const auto &args : spy)
        n += args.at(0).toString().contains(text) ? 1 : 0;
    return n;
}
} // namespace

// The session core against a scripted raw peer over 127.0.0.1.
class TestLanSessionCore : public QObject
{
    Q_OBJECT
private slots:
    void init() { LanClock::setManualTime(1750000000000); }
    void cleanup() { LanClock::useSystemTime(); }
    void peerCancelEnds();
    void peerError_data();
    void peerError();
    void disconnectTexts_data();
    void disconnectTexts();
    void peerDisconnect_data();
    void peerDisconnect();
    void finishedAtMostOnce();
    void closeQuietly();
    void lateMessagesDropped();
    void kindGuard_data();
    void kindGuard();
    void userCancel();
    void browseCancelKeepsSessionOpen();
    void unreadableFrameEndsSession();
    void cancelFlagOutlivesSession();
    void queries();
    void jsonInt64_data();
    void jsonInt64();
};

void TestLanSessionCore::peerCancelEnds()
{
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::Incoming));
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    const auto flag = f.session->cancelFlag();
    f.raw.peer->sendPlain(LanProtocol::Cancel, {});
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("相手が転送をキャンセルしました。"));
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Cancelled);
    QCOMPARE(f.session->linkPhase(), LanLinkPhase::Failed);
    QVERIFY(flag->load());
    QTRY_COMPARE(f.raw.socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(finished.count(), 1);
}

void TestLanSessionCore::peerError_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mismatch");

    QTest::newRow("protocol mismatch") << "protocol_mismatch" << "x" << false
                                       << "このPelmoraとは通信方式が互換ではありません。" << "";
    QTest::newRow("not paired") << "not_paired" << "相手の文" << true << "相手側にこのPCの信頼情報がありません。"
                                << "not_paired";
    QTest::newRow("auth failed reports secret mismatch") << "auth_failed" << "" << true
                                                         << "ペアリング情報が一致しません。" << "secret_mismatch";
    QTest::newRow("code as message gives the mapped text") << "share_not_found" << "share_not_found" << true
                                                           << "共有フォルダが見つかりません。" << "";
    QTest::newRow("readable peer text wins") << "share_not_found" << "共有がありません" << false
                                             << "共有がありません" << "";
    QTest::newRow("unknown code with underscore") << "strange_code" << "" << false
                                                  << "接続エラーが発生しました。" << "";
    QTest::newRow("unknown code without underscore") << "strange" << "" << false << "接続エラーが発生しました。"
                                                     << "";
    QTest::newRow("unknown code, peer text") << "strange" << "何か" << false << "何か" << "";
    QTest::newRow("no keys at all") << QString() << QString() << false << "接続エラーが発生しました。" << "";
    QTest::newRow("pair busy") << "pair_busy" << "" << false << "ペアリング処理中です。" << "";
}

void TestLanSessionCore::peerError()
{
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, sealed);
    QFETCH(QString, text);
    QFETCH(QString, mismatch);

    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::OutgoingTransfer));
    if (sealed) {
        const QByteArray c2h = LanCrypto::randomBytes(32);
        const QByteArray h2c = LanCrypto::randomBytes(32);
        QVERIFY(f.connection->setSessionKeys(h2c, c2h));
        f.raw.peer->sendKey = c2h;
    }
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    QSignalSpy trust(f.session.get(), &LanSession::trustMismatch);
    QSignalSpy pairing(f.session.get(), &LanSession::pairingFinished);
    const QJsonObject body = lanCoreError(code, message);
    if (sealed)
        f.raw.peer->sendSealed(LanProtocol::Error, body);
    else
        f.raw.peer->sendPlain(LanProtocol::Error, body);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QCOMPARE(finished.at(0).at(2).toString(), text);
    QCOMPARE(f.session->userFacingError(code, message), text);
    QCOMPARE(f.session->progress().errorMessage, text);
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Failed);
    QCOMPARE(trust.count(), mismatch.isEmpty() ? 0 : 1);
    if (!mismatch.isEmpty())
        QCOMPARE(trust.at(0).at(4).toString(), mismatch);
    QCOMPARE(pairing.count(), code == QLatin1String("pair_busy") ? 1 : 0);
}

void TestLanSessionCore::disconnectTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("text");
    const int transfer = int(LanSessionKind::OutgoingTransfer);
    QTest::newRow("browse idle") << int(LanSessionKind::OutgoingBrowse) << 0 << 0 << "接続が切れました。";
    QTest::newRow("probe authenticating") << int(LanSessionKind::OutgoingProbe) << 2 << 0 << "接続が切れました。";
    QTest::newRow("connecting") << transfer << 1 << 1 << "接続できませんでした。";
    QTest::newRow("authenticating") << transfer << 2 << 1 << "認証中に切断されました。";
    QTest::newRow("preparing") << transfer << 3 << 1 << "転送要求中に切断されました。";
    QTest::newRow("waiting accept") << transfer << 4 << 1 << "転送要求中に切断されました。";
    QTest::newRow("validating manifest") << int(LanSessionKind::Incoming) << 14 << 2
                                         << "転送要求中に切断されました。";
    QTest::newRow("transferring") << int(LanSessionKind::OutgoingDownload) << 5 << 0 << "転送中に切断されました。";
    QTest::newRow("completing") << transfer << 6 << 1 << "転送中に切断されました。";
    QTest::newRow("waiting complete ack") << transfer << 15 << 1 << "転送結果を確認中に切断されました。";
    QTest::newRow("remote operation idle") << int(LanSessionKind::OutgoingBrowse) << 0 << 3
                                           << "接続先との通信が切断されました。";
    QTest::newRow("status above the range") << transfer << 40 << 1 << "接続先との通信が切断されました。";
}

void TestLanSessionCore::disconnectTexts()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(int, direction);
    QFETCH(QString, text);
    QCOMPARE(lanDisconnectUserMessage(LanSessionKind(kind), TransferSessionStatus(status),
                                      TransferDirection(direction)),
             text);
}

void TestLanSessionCore::peerDisconnect_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("silence");
    QTest::addColumn<QString>("text");
    QTest::newRow("host idle, peer closes") << int(LanSessionKind::Incoming) << 0 << 0 << false
                                            << "接続が切れました。";
    QTest::newRow("transfer running, peer closes") << int(LanSessionKind::OutgoingTransfer) << 5 << 1 << false
                                                   << "転送中に切断されました。";
    QTest::newRow("silent peer: the time-out text") << int(LanSessionKind::OutgoingTransfer) << 5 << 1 << true
                                                    << "通信がタイムアウトしました。";
}

void TestLanSessionCore::peerDisconnect()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(int, direction);
    QFETCH(bool, silence);
    QFETCH(QString, text);
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind(kind)));
    f.session->m_progress.status = TransferSessionStatus(status);
    f.session->m_progress.direction = TransferDirection(direction);
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    QSignalSpy lines(f.session.get(), &LanSession::logLine);
    if (silence)
        LanClock::advance(20001);
    else
        f.raw.socket->disconnectFromHost();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(2).toString(), text);
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Failed);
    QCOMPARE(lanCoreLinesContaining(lines, QStringLiteral("Socket disconnected")), 1);
    QCOMPARE(lanCoreLinesContaining(lines, QStringLiteral("heartbeat-timeout")), silence ? 1 : 0);
    QCOMPARE(lanCoreLinesContaining(lines, QStringLiteral("file-transfer disconnect")),
             direction != 0 || kind == int(LanSessionKind::OutgoingTransfer) ? 1 : 0);
    QCOMPARE(finished.count(), 1);
}

void TestLanSessionCore::finishedAtMostOnce()
{
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::OutgoingTransfer));
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    f.session->complete(false, false, QStringLiteral("一回目"));
    f.session->complete(true, false, QStringLiteral("二回目"));
    f.session->closeQuietly();
    f.session->fail(QString());
    f.session->cancel();
    f.raw.peer->sendPlain(LanProtocol::Cancel, {});
    QTRY_COMPARE(f.raw.socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("一回目"));
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Failed);
    QVERIFY(!f.session->isBusy());
}

void TestLanSessionCore::closeQuietly()
{
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::OutgoingBrowse));
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    QSignalSpy progress(f.session.get(), &LanSession::progressUpdated);
    f.session->closeQuietly();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(finished.at(0).at(2).toString(), QString());
    QCOMPARE(f.session->linkPhase(), LanLinkPhase::Closed);
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Idle);
    QCOMPARE(f.connection->closeMode(), LanProtocol::Graceful);
    QCOMPARE(f.connection->closeSource(), QStringLiteral("LanSession::closeQuietly"));
    QCOMPARE(progress.count(), 0);
    QTRY_COMPARE(f.raw.socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(finished.count(), 1);
}

void TestLanSessionCore::lateMessagesDropped()
{
    LanSession session(nullptr, LanSessionKind::Incoming);
    QSignalSpy finished(&session, &LanSession::finished);
    QSignalSpy lines(&session, &LanSession::logLine);
    session.closeQuietly();
    QCOMPARE(finished.count(), 1);
    session.onJson(LanProtocol::Cancel, {});
    session.onJson(LanProtocol::Error, lanCoreError(QStringLiteral("io_error"), {}));
    session.onJson(LanProtocol::ListSharesRequest, {});
    QCOMPARE(session.m_lastMessageType, quint16(LanProtocol::ListSharesRequest));
    QCOMPARE(lanCoreLinesContaining(lines, QStringLiteral("Message")), 0);
    session.onJson(LanProtocol::TransferCompleteAck, {});
    QCOMPARE(lanCoreLinesContaining(lines, QStringLiteral("type=TransferCompleteAck")), 1);
    QCOMPARE(finished.count(), 1);
}

void TestLanSessionCore::kindGuard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("dropped");
    const int in = int(LanSessionKind::Incoming);
    const int pair = int(LanSessionKind::OutgoingPair);
    const int transfer = int(LanSessionKind::OutgoingTransfer);
    const int browse = int(LanSessionKind::OutgoingBrowse);
    const int download = int(LanSessionKind::OutgoingDownload);
    const int probe = int(LanSessionKind::OutgoingProbe);
    QTest::newRow("Hello on a client") << transfer << 1 << true;
    QTest::newRow("Hello on the host") << in << 1 << false;
    QTest::newRow("HelloAck on the host") << in << 2 << true;
    QTest::newRow("HelloAck on a probe") << probe << 2 << false;
    QTest::newRow("PairRequest on a client") << pair << 3 << true;
    QTest::newRow("PairCommitOk on the host") << in << 33 << true;
    QTest::newRow("PairCommitAck on a client") << pair << 32 << true;
    QTest::newRow("AuthResponse on either") << probe << 6 << false;
    QTest::newRow("ListSharesRequest on a browse client") << browse << 24 << true;
    QTest::newRow("ListSharesResponse on the host") << in << 25 << true;
    QTest::newRow("ListSharesResponse on a transfer client") << transfer << 25 << true;
    QTest::newRow("ListSharesResponse on a browse client") << browse << 25 << false;
    QTest::newRow("DeleteResponse on a download client") << download << 30 << true;
    QTest::newRow("TransferOffer on a pushing client") << transfer << 7 << true;
    QTest::newRow("TransferOffer on a download client") << download << 7 << false;
    QTest::newRow("FileBegin on a browse client") << browse << 10 << true;
    QTest::newRow("TransferComplete on the host") << in << 14 << false;
    QTest::newRow("TransferAccept on a download client") << download << 8 << true;
    QTest::newRow("FileReady on a pushing client") << transfer << 22 << false;
    QTest::newRow("TransferCompleteAck on a browse client") << browse << 56 << true;
    QTest::newRow("FileSkip on a download client") << download << 23 << false;
    QTest::newRow("FileSkip on a probe") << probe << 23 << true;
    QTest::newRow("manifest on a client") << browse << 52 << true;
    QTest::newRow("manifest ready on the host") << in << 55 << true;
    QTest::newRow("outcome query on a client") << transfer << 57 << true;
    QTest::newRow("download request on the host") << in << 28 << false;
}

void TestLanSessionCore::kindGuard()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(bool, dropped);
    LanSession session(nullptr, LanSessionKind(kind));
    QSignalSpy lines(&session, &LanSession::logLine);
    session.onJson(LanProtocol::MessageType(type), {});
    QCOMPARE(lines.count(), 1);
    const QString line = lines.at(0).at(0).toString();
    const QString words = QStringLiteral("type=%1 kind=%2")
                              .arg(LanProtocol::messageTypeName(LanProtocol::MessageType(type)),
                                   LanSession::kindName(LanSessionKind(kind)));
    QVERIFY2(line.contains(words), qPrintable(line));
    QCOMPARE(line.contains(QStringLiteral("Message dropped")), dropped);
    QCOMPARE(LanSession::kindAccepts(LanSessionKind(kind), LanProtocol::MessageType(type)), !dropped);
}

void TestLanSessionCore::userCancel()
{
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::OutgoingTransfer));
    f.session->m_progress.requestId = QStringLiteral("req-7");
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    f.session->cancel();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("転送をキャンセルしました。"));
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Cancelled);
    QVERIFY(f.raw.peer->waitForFrames(1));
    quint16 type = 0;
    QCOMPARE(f.raw.peer->json(0, &type).value(QStringLiteral("requestId")).toString(), QStringLiteral("req-7"));
    QCOMPARE(type, quint16(LanProtocol::Cancel));
}

void TestLanSessionCore::browseCancelKeepsSessionOpen()
{
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::OutgoingBrowse));
    f.session->m_pendingFsOpRequestId = QStringLiteral("op-3");
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    QSignalSpy remote(f.session.get(), &LanSession::remoteOpProgress);
    f.raw.peer->sendPlain(LanProtocol::Cancel, {});
    QTRY_VERIFY(f.session->cancelFlag()->load());
    f.session->m_progress.direction = TransferDirection::RemoteOperation;
    f.session->cancel();
    QCOMPARE(remote.count(), 1);
    QCOMPARE(f.session->progress().status, TransferSessionStatus::Cancelling);
    QVERIFY(f.raw.peer->waitForFrames(1));
    QCOMPARE(f.raw.peer->json(0).value(QStringLiteral("requestId")).toString(), QStringLiteral("op-3"));
    QCOMPARE(finished.count(), 0);
    QVERIFY(f.connection->isOpen());
}

void TestLanSessionCore::unreadableFrameEndsSession()
{
    LanCoreFixture f;
    QVERIFY(f.open(LanSessionKind::Incoming));
    QSignalSpy finished(f.session.get(), &LanSession::finished);
    f.raw.socket->write(LanTestWire::plainFrame(LanProtocol::Cancel, "[]"));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("不正なメッセージです。"));
    QCOMPARE(f.connection->closeMode(), LanProtocol::Abort);
}

void TestLanSessionCore::cancelFlagOutlivesSession()
{
    std::shared_ptr<std::atomic<bool>> flag;
    {
        LanSession session(nullptr, LanSessionKind::OutgoingTransfer);
        flag = session.cancelFlag();
        QVERIFY(!flag->load());
    }
    // A worker still holding the flag reads valid memory, raised by the end.
    QVERIFY(flag->load());
    QCOMPARE(flag.use_count(), 1);
}

void TestLanSessionCore::queries()
{
    LanSession session(nullptr, LanSessionKind::OutgoingBrowse);
    QVERIFY(session.isBusy());
    QCOMPARE(session.progress().windowRole, 1);
    QCOMPARE(LanSession(nullptr, LanSessionKind::Incoming).progress().windowRole, 2);
    session.setExpectedRemoteId(QStringLiteral("first"));
    session.setExpectedRemoteId(QStringLiteral("second"));
    QCOMPARE(session.remoteDevice().deviceId, QStringLiteral("first"));
    QVERIFY(session.isBrowseSession());
    QVERIFY(!session.isUsableForBrowse(QString()));
    QVERIFY(!session.shouldDeferDestruction());
    QCOMPARE(session.connectionId(), QString());
    session.armOutgoingBrowseConnect();
    QCOMPARE(session.linkPhase(), LanLinkPhase::Connecting);
    session.dropLiveLinkState(LanLinkPhase::None);
    QCOMPARE(session.linkPhase(), LanLinkPhase::None);
    session.closeQuietly();
    QVERIFY(!session.isBusy());
}

void TestLanSessionCore::jsonInt64_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("value");
    QTest::newRow("beyond 2^53") << QByteArray("{\"n\":9007199254740993}") << qint64(9007199254740993LL);
    QTest::newRow("largest") << QByteArray("{\"n\":9223372036854775807}") << qint64(9223372036854775807LL);
    QTest::newRow("negative") << QByteArray("{\"n\":-42}") << qint64(-42);
    QTest::newRow("absent") << QByteArray("{\"m\":1}") << qint64(0);
    QTest::newRow("not finite in range") << QByteArray("{\"n\":1e300}") << qint64(0);
    QTest::newRow("boolean") << QByteArray("{\"n\":true}") << qint64(0);
    QTest::newRow("object") << QByteArray("{\"n\":{}}") << qint64(0);
}

void TestLanSessionCore::jsonInt64()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, value);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(LanSession::jsonInt64(object, QStringLiteral("n")), value);
    QCOMPARE(LanSession::jsonString(object, QStringLiteral("n")), QString());
}

PELMORA_TEST_MAIN(TestLanSessionCore)
#include "tst_lansessioncore.moc"
