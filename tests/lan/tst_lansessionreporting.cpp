#include "TestSupport.h"

#include "LanTestWire.h"
#include "lan/protocol/LanShareRegistry.h"

#include "app/JsonTranslator.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanTransferOutcomeStore.h"
#include "lan/session/LanSession.h"

#include <QUuid>

namespace {
const qint64 kLanReportStart = 1760000000000;
}

// Progress, activity, outcome and log reporting of a session, on the LAN clock.
class TestLanSessionReporting : public QObject
{
    Q_OBJECT
private slots:
    void init() { LanClock::setManualTime(kLanReportStart); }
    void cleanup() { LanClock::useSystemTime(); }
    void noDirectionNoProgress();
    void throttle();
    void speedSmoothing();
    void idleFallsBackToAverage();
    void runningTexts_data();
    void runningTexts();
    void completionSummary_data();
    void completionSummary();
    void completionSummaryInEnglish();
    void remoteActivity();
    void completionActivityOfABusyShare();
    void ownSessionsReportNoRemoteActivity_data();
    void ownSessionsReportNoRemoteActivity();
    void outcomeRecord();
    void logForms();
};

void TestLanSessionReporting::noDirectionNoProgress()
{
    LanSession session(nullptr, LanSessionKind::OutgoingProbe);
    QSignalSpy progress(&session, &LanSession::progressUpdated);
    session.emitProgress();
    session.m_progress.status = TransferSessionStatus::Transferring;
    session.emitProgress();
    session.complete(false, false, QStringLiteral("x"));
    QCOMPARE(progress.count(), 0);
}

void TestLanSessionReporting::throttle()
{
    LanSession session(nullptr, LanSessionKind::OutgoingTransfer);
    session.m_progress.direction = TransferDirection::Send;
    session.m_progress.status = TransferSessionStatus::Transferring;
    QSignalSpy progress(&session, &LanSession::progressUpdated);
    LanClock::advance(1000);
    session.emitProgress();
    QCOMPARE(progress.count(), 1);
    LanClock::advance(100);
    session.emitProgress();
    QCOMPARE(progress.count(), 1);
    // The snapshot still changed.
    QCOMPARE(session.progress().elapsedMs, qint64(1100));
    LanClock::advance(200);
    session.emitProgress();
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(1).at(0).value<TransferProgressState>().elapsedMs, qint64(1300));
    // Any other status goes out at once.
    session.m_progress.status = TransferSessionStatus::WaitingCompleteAck;
    session.emitProgress();
    session.emitProgress();
    QCOMPARE(progress.count(), 4);
}

void TestLanSessionReporting::speedSmoothing()
{
    LanSession session(nullptr, LanSessionKind::OutgoingTransfer);
    session.m_progress.direction = TransferDirection::Send;
    session.m_progress.status = TransferSessionStatus::WaitingAccept;
    // First valid sample: 1 MB in one second.
    LanClock::advance(1000);
    session.onPayloadBytesSent(1000000);
    QCOMPARE(session.progress().instantSpeedBps, 1000000.0);
    QCOMPARE(session.progress().smoothedSpeedBps, 1000000.0);
    // Second: 3 MB in one second -> 0.75 * 1 + 0.25 * 3.
    LanClock::advance(1000);
    session.onPayloadBytesSent(3000000);
    QCOMPARE(session.progress().instantSpeedBps, 3000000.0);
    QCOMPARE(session.progress().smoothedSpeedBps, 1500000.0);
    QCOMPARE(session.progress().completedBytes, qint64(4000000));
    QCOMPARE(session.progress().currentFileBytes, qint64(4000000));
    // A sample with no new bytes keeps the running average.
    LanClock::advance(1000);
    session.emitProgress();
    QCOMPARE(session.progress().smoothedSpeedBps, 1500000.0);
    // Samples come at most every 400 ms.
    LanClock::advance(300);
    session.onPayloadBytesSent(9000000);
    QCOMPARE(session.progress().smoothedSpeedBps, 1500000.0);
}

void TestLanSessionReporting::idleFallsBackToAverage()
{
    LanSession session(nullptr, LanSessionKind::Incoming);
    session.m_progress.direction = TransferDirection::Receive;
    LanClock::advance(2000);
    session.onPayloadBytesSent(4000000);
    QCOMPARE(session.progress().smoothedSpeedBps, 2000000.0);
    LanClock::advance(8000); // no payload for 8 s
    session.emitProgress();
    QCOMPARE(session.progress().idleSeconds, 8);
    QCOMPARE(session.progress().smoothedSpeedBps, 400000.0); // 4 MB over 10 s
    QCOMPARE(session.m_smoothedSpeed, 0.0);
    // The running average restarts from the next valid sample.
    LanClock::advance(1000);
    session.onPayloadBytesSent(500000);
    QCOMPARE(session.progress().smoothedSpeedBps, 500000.0);
}

void TestLanSessionReporting::runningTexts_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("sort");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("processing");
    QTest::newRow("send") << 1 << false << "" << "送信中 · 書斎PC" << "";
    QTest::newRow("receive") << 2 << false << "" << "受信中 · 書斎PC" << "";
    QTest::newRow("sort send") << 1 << true << "" << "このPC → 書斎PC へ転送中" << "このPC";
    QTest::newRow("sort receive") << 2 << true << "" << "書斎PC → このPC へ転送中" << "このPC";
    QTest::newRow("remote operation") << 3 << false << "" << "書斎PCで操作中" << "書斎PC";
    QTest::newRow("remote operation keeps its text") << 3 << false << "削除中" << "削除中" << "書斎PC";
}

void TestLanSessionReporting::runningTexts()
{
    QFETCH(int, direction);
    QFETCH(bool, sort);
    QFETCH(QString, before);
    QFETCH(QString, message);
    QFETCH(QString, processing);
    LanSession session(nullptr, LanSessionKind::OutgoingBrowse);
    session.m_remoteDevice.deviceName = QStringLiteral("書斎PC");
    session.m_progress.direction = TransferDirection(direction);
    session.m_progress.message = before;
    session.m_sortDistribution = sort;
    session.emitProgress();
    QCOMPARE(session.progress().message, message);
    QCOMPARE(session.progress().processingLocation, processing);
    QCOMPARE(session.progress().phase, sort ? PlanningPhase::Transferring : PlanningPhase::None);
}

void TestLanSessionReporting::completionSummary_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<int>("renamed");
    QTest::addColumn<int>("overwritten");
    QTest::addColumn<QString>("text");
    const QString base = QStringLiteral("転送完了\n成功: 7\n同名スキップ: 2\n変更中スキップ: 1\n失敗: 0");
    QTest::newRow("no optional lines") << 0 << 0 << 0 << base;
    QTest::newRow("missing") << 3 << 0 << 0 << base + QStringLiteral("\n見つからないスキップ: 3");
    QTest::newRow("all three in order")
        << 1 << 4 << 5 << base + QStringLiteral("\n見つからないスキップ: 1\n名前変更: 4\n上書き: 5");
    QTest::newRow("overwritten only") << 0 << 0 << 2 << base + QStringLiteral("\n上書き: 2");
}

void TestLanSessionReporting::completionSummary()
{
    QFETCH(int, missing);
    QFETCH(int, renamed);
    QFETCH(int, overwritten);
    QFETCH(QString, text);
    TransferProgressState state;
    state.completedFiles = 7;
    state.skippedConflictFiles = 2;
    state.skippedChangedFiles = 1;
    state.skippedMissingFiles = missing;
    state.autoRenameFiles = renamed;
    state.overwrittenFiles = overwritten;
    QCOMPARE(LanSession::transferCompletionMessage(state), text);
}

void TestLanSessionReporting::completionSummaryInEnglish()
{
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCoreApplication::installTranslator(&translator);
    TransferProgressState state;
    state.completedFiles = 3;
    state.autoRenameFiles = 1;
    const QString text = LanSession::transferCompletionMessage(state);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(text, QStringLiteral("Transfer complete\nSucceeded: 3\nSkipped (same name): 0\nSkipped (changed): 0\n"
                                  "Failed: 0\nRenamed: 1"));
}

void TestLanSessionReporting::remoteActivity()
{
    LanSession session(nullptr, LanSessionKind::Incoming);
    session.m_remoteDevice.deviceId = QStringLiteral("dev-9");
    session.m_remoteDevice.deviceName = QStringLiteral("居間PC");
    session.m_progress.skippedFiles = 4;
    QSignalSpy activity(&session, &LanSession::remoteActivity);
    session.emitRemoteActivity(LanActivityType::Copy, LanActivityPhase::Completed, QStringLiteral("share-x"),
                               QStringLiteral("a\\b//c/"), 3, 100, QStringLiteral("r1"), QString(),
                               QStringLiteral("d"), 2);
    session.emitRemoteActivity(LanActivityType::Copy, LanActivityPhase::Progress, QStringLiteral("share-x"),
                               QString(), 3, 0, QStringLiteral("r1"), QString(), QString(), 1);
    QCOMPARE(activity.count(), 2);
    const auto done = activity.at(0).at(0).value<LanRemoteActivity>();
    QCOMPARE(done.peerDeviceId, QStringLiteral("dev-9"));
    QCOMPARE(done.peerName, QStringLiteral("居間PC"));
    QCOMPARE(done.shareName, QStringLiteral("share-x")); // not registered: the id

    // A registered share shows the name the user gave it (id without case).
    QTemporaryDir folder;
    LanShare named;
    named.id = QStringLiteral("share-named");
    named.displayName = QStringLiteral("録画フォルダ");
    named.localPath = folder.path();
    QString error;
    QVERIFY2(LanShareRegistry::instance()->upsert(named, &error), qPrintable(error));
    session.emitRemoteActivity(LanActivityType::Copy, LanActivityPhase::Completed, QStringLiteral("SHARE-NAMED"),
                               QString(), 1, 0, QStringLiteral("r2"), QString(), QString(), 1);
    QCOMPARE(activity.last().at(0).value<LanRemoteActivity>().shareName, QStringLiteral("録画フォルダ"));
    QVERIFY(LanShareRegistry::instance()->remove(QStringLiteral("share-named")));
    QCOMPARE(done.relativePath, QStringLiteral("a/b/c"));
    QCOMPARE(done.totalCount, 3);
    QCOMPARE(done.doneCount, 2);
    QCOMPARE(done.bytes, qint64(100));
    QCOMPARE(done.skippedFiles, 4);
    QCOMPARE(activity.at(1).at(0).value<LanRemoteActivity>().skippedFiles, 0);
}

void TestLanSessionReporting::ownSessionsReportNoRemoteActivity_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("sort");
    QTest::newRow("own pull") << int(LanSessionKind::OutgoingDownload) << false;
    QTest::newRow("own distribution") << int(LanSessionKind::OutgoingTransfer) << true;
    QTest::newRow("own push") << int(LanSessionKind::OutgoingTransfer) << false;
}

// What this PC started is its own action, never a peer's: a pull from a
// peer's share, a push or a distribution raise no remote activity.
void TestLanSessionReporting::ownSessionsReportNoRemoteActivity()
{
    QFETCH(int, kind);
    QFETCH(bool, sort);
    LanSession session(nullptr, LanSessionKind(kind));
    session.m_remoteDevice.deviceName = QStringLiteral("PC-A");
    session.m_busyShareId = QStringLiteral("sharea");
    session.m_sortDistribution = sort;
    session.m_progress.direction = kind == int(LanSessionKind::OutgoingDownload) ? TransferDirection::Receive
                                                                                  : TransferDirection::Send;
    QSignalSpy activity(&session, &LanSession::remoteActivity);
    session.emitRemoteActivity(LanActivityType::Receive, LanActivityPhase::Started, QStringLiteral("sharea"),
                               QString(), 1, 0, QStringLiteral("r1"), QString(), QString(), 0);
    session.complete(true, false, QString());
    QCOMPARE(activity.count(), 0);
}

void TestLanSessionReporting::completionActivityOfABusyShare()
{
    LanSession session(nullptr, LanSessionKind::Incoming);
    session.m_busyShareId = QStringLiteral("photos");
    session.m_sortDistribution = true;
    session.m_activityRequestId = QStringLiteral("act-1");
    session.m_progress.direction = TransferDirection::Receive;
    session.m_progress.skippedFiles = 2;
    session.m_progress.itemCount = 5;
    QSignalSpy activity(&session, &LanSession::remoteActivity);
    session.complete(true, false, QString());
    QCOMPARE(activity.count(), 1);
    const auto a = activity.at(0).at(0).value<LanRemoteActivity>();
    QCOMPARE(a.type, LanActivityType::SortDistribution);
    QCOMPARE(a.phase, LanActivityPhase::Completed);
    QCOMPARE(a.requestId, QStringLiteral("act-1"));
    QCOMPARE(a.totalCount, 5);
    QCOMPARE(a.detail, QStringLiteral("振り分けが完了しました（2ファイルをスキップしました / 理由: 転送準備後に変更）"));
    QVERIFY(session.m_busyShareId.isEmpty());
}

void TestLanSessionReporting::outcomeRecord()
{
    LanSession session(nullptr, LanSessionKind::OutgoingTransfer);
    const QString request = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.m_progress.requestId = request;
    session.m_executionId = QStringLiteral("exec-%1").arg(request);
    session.m_progress.completedFiles = 6;
    session.m_progress.skippedFiles = 1;
    session.recordOutcome(LanTransferOutcomeStatus::CompleteSent);
    LanTransferOutcomeRecord got = LanTransferOutcomeStore::lookup(request, QString());
    QVERIFY(got.found);
    QCOMPARE(got.status, LanTransferOutcomeStatus::CompleteSent);
    QCOMPARE(got.filesTransferred, 6);
    QCOMPARE(got.filesSkipped, 1);
    QCOMPARE(got.recordedAtMs, kLanReportStart);
    // The unknown outcome of an ending that could not be confirmed.
    session.finishUnknownOutcome(QStringLiteral("?"));
    got = LanTransferOutcomeStore::lookup(QString(), QStringLiteral("exec-%1").arg(request));
    QCOMPARE(got.status, LanTransferOutcomeStatus::Unknown);
    QCOMPARE(session.progress().status, TransferSessionStatus::OutcomeUnknown);
    QVERIFY(session.progress().outcomeUnknown);
}

void TestLanSessionReporting::logForms()
{
    LanSession session(nullptr, LanSessionKind::OutgoingDownload);
    QSignalSpy lines(&session, &LanSession::logLine);
    session.logLan(QStringLiteral("Event"), QString());
    session.m_remoteDevice.deviceId = QStringLiteral("dev-1");
    session.m_remoteDevice.deviceName = QStringLiteral("書斎PC");
    session.logLan(QStringLiteral("Event"), QStringLiteral("k=v"));
    QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("[LAN] Event session=OutgoingDownload"));
    QCOMPARE(lines.at(1).at(0).toString(),
             QStringLiteral("[LAN] Event device=dev-1 peer=書斎PC session=OutgoingDownload k=v"));

    session.m_progress.requestId = QStringLiteral("req");
    session.m_progress.status = TransferSessionStatus::WaitingCompleteAck;
    session.m_lastMessageType = LanProtocol::FileEnd;
    session.m_currentItemIndex = 3;
    session.m_progress.completedFiles = 2;
    session.m_progress.totalFiles = 5;
    session.m_progress.completedBytes = 10;
    session.m_progress.totalBytes = 50;
    session.logSessionEvent(QStringLiteral("something happened"));
    const QString line = lines.at(2).at(0).toString();
    const QString expectedStart = QStringLiteral(
        "[LAN] session= kind=OutgoingDownload execution=- request=req state=WaitingCompleteAck lastMsg=FileEnd "
        "fileIndex=3 completed=2/5 bytes=10/50 lastRecvAgoMs=-1 lastWriteAgoMs=-1 bytesToWrite=-1 ioBusy=0 "
        "closeSrc=- peer=書斎PC thread=");
    QVERIFY2(line.startsWith(expectedStart), qPrintable(line));
    QVERIFY(line.endsWith(QStringLiteral(" something happened")));

    // With a live connection the numbers and the close source are its own.
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    LanSession live(pair.client.get(), LanSessionKind::OutgoingTransfer);
    QSignalSpy liveLines(&live, &LanSession::logLine);
    pair.client->close(QStringLiteral("r"), LanProtocol::Graceful, QStringLiteral("src"));
    live.logSessionEvent(QStringLiteral("e"));
    QVERIFY(liveLines.last().at(0).toString().contains(
        QStringLiteral("session=%1 kind=OutgoingTransfer").arg(pair.client->id())));
    QVERIFY(!pair.client->closeSource().isEmpty());
    QVERIFY(liveLines.last().at(0).toString().contains(
        QStringLiteral("closeSrc=%1 ").arg(pair.client->closeSource())));
    QVERIFY(liveLines.last().at(0).toString().contains(QStringLiteral("lastRecvAgoMs=0 ")));
}

PELMORA_TEST_MAIN(TestLanSessionReporting)
#include "tst_lansessionreporting.moc"
