#include "TestSupport.h"

#include "transfer/TransferProgressState.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

TransferProgressState transferring(qint64 total, qint64 done, double speed, qint64 elapsedMs)
{
    TransferProgressState s;
    s.status = TransferSessionStatus::Transferring;
    s.totalBytes = total;
    s.completedBytes = done;
    s.smoothedSpeedBps = speed;
    s.elapsedMs = elapsedMs;
    s.totalFiles = 10;
    return s;
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}
} // namespace

class TestTransferProgressState : public QObject
{
    Q_OBJECT
private slots:
    void effectiveSpeed_data();
    void effectiveSpeed();
    void remainingText_data();
    void remainingText();
    void etaDisplay_data();
    void etaDisplay();
    void overallByBytes();
    void overallByFiles();
    void fileProgressAndNames();
    void engineStateAndHealth_data();
    void engineStateAndHealth();
    void defaultSnapshot();
};

void TestTransferProgressState::effectiveSpeed_data()
{
    QTest::addColumn<double>("smoothed");
    QTest::addColumn<double>("instant");
    QTest::addColumn<double>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("smoothed wins") << 500.0 << 2000.0 << 500.0;
    QTest::newRow("smoothed too small") << 0.5 << 2000.0 << 2000.0;
    QTest::newRow("nan and 1") << nan << 1.0 << 0.0;
    QTest::newRow("infinite smoothed") << inf << 300.0 << 300.0;
    QTest::newRow("both infinite") << inf << -inf << 0.0;
}

void TestTransferProgressState::effectiveSpeed()
{
    QFETCH(double, smoothed);
    QFETCH(double, instant);
    TransferProgressState s;
    s.smoothedSpeedBps = smoothed;
    s.instantSpeedBps = instant;
    QTEST(effectiveTransferSpeedBps(s), "expected");
}

void TestTransferProgressState::remainingText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("-1") << qint64(-1) << QStringLiteral("計算中");
    QTest::newRow("0") << qint64(0) << QStringLiteral("残り 約0秒");
    QTest::newRow("59") << qint64(59) << QStringLiteral("残り 約59秒");
    QTest::newRow("60") << qint64(60) << QStringLiteral("残り 約1分0秒");
    QTest::newRow("3599") << qint64(3599) << QStringLiteral("残り 約59分59秒");
    QTest::newRow("3600") << qint64(3600) << QStringLiteral("残り 約1時間0分");
    QTest::newRow("7265") << qint64(7265) << QStringLiteral("残り 約2時間1分");
}

void TestTransferProgressState::remainingText()
{
    QFETCH(qint64, seconds);
    QTEST(formatTransferRemainingText(seconds), "text");
}

void TestTransferProgressState::etaDisplay_data()
{
    QTest::addColumn<TransferProgressState>("state");
    QTest::addColumn<QString>("text");

    TransferProgressState s = transferring(100 * kMiB, 40 * kMiB, double(kMiB), 2000);
    QTest::newRow("time from speed") << s << QStringLiteral("残り 約1分0秒");
    s.elapsedMs = 1000;
    QTest::newRow("too early") << s << QStringLiteral("計算中");

    s = transferring(100 * kMiB, 40 * kMiB, double(kMiB), 2000);
    s.idleSeconds = 10;
    QTest::newRow("idle 10 s") << s << QStringLiteral("通信待ち");
    s.idleSeconds = 7;
    QTest::newRow("idle 7 s") << s << QStringLiteral("残り 約1分0秒");

    s = transferring(1000LL * 1000 * kMiB, kMiB, 2.0 * kMiB, 5000);
    QTest::newRow("over 36 hours") << s << QStringLiteral("計算中");

    s = transferring(100, 100, 50.0, 5000);
    s.completedFiles = 3;
    QTest::newRow("bytes done, files not, transferring") << s << QStringLiteral("計算中");
    s.status = TransferSessionStatus::Completing;
    QTest::newRow("bytes done, completing") << s << QStringLiteral("完了");
    s.status = TransferSessionStatus::Transferring;
    s.completedFiles = 8;
    s.skippedFiles = 2;
    QTest::newRow("bytes and files done") << s << QStringLiteral("完了");

    s = transferring(100 * kMiB, 40 * kMiB, double(kMiB), 2000);
    s.status = TransferSessionStatus::Success;
    QTest::newRow("success") << s << QStringLiteral("完了");
    s.status = TransferSessionStatus::Failed;
    QTest::newRow("failed") << s << QStringLiteral("計算中");
    s.status = TransferSessionStatus::OutcomeUnknown;
    QTest::newRow("outcome unknown") << s << QStringLiteral("計算中");
    s.status = TransferSessionStatus::SendingManifest;
    QTest::newRow("sending manifest") << s << QStringLiteral("準備中");
    s.status = TransferSessionStatus::Connecting;
    QTest::newRow("connecting") << s << QStringLiteral("準備中");
    s.status = TransferSessionStatus::Idle;
    s.phase = PlanningPhase::EvaluatingRules;
    QTest::newRow("planning phase") << s << QStringLiteral("準備中");
    s.status = TransferSessionStatus::Transferring;
    QTest::newRow("planning phase while transferring") << s << QStringLiteral("残り 約1分0秒");

    s = transferring(100 * kMiB, 0, double(kMiB), 2000);
    s.skippedBytes = 40 * kMiB;
    QTest::newRow("skipped bytes count") << s << QStringLiteral("残り 約1分0秒");

    s = transferring(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), 1e300, 2000);
    s.skippedBytes = std::numeric_limits<qint64>::max();
    QTest::newRow("extreme values") << s << QStringLiteral("計算中");
}

void TestTransferProgressState::etaDisplay()
{
    QFETCH(TransferProgressState, state);
    QTEST(transferEtaDisplayText(state), "text");
    QTEST(state.toProgressInfo().etaText, "text");
}

void TestTransferProgressState::overallByBytes()
{
    TransferProgressState s = transferring(1000, 300, 0, 0);
    s.skippedBytes = 200;
    const ProgressInfo info = s.toProgressInfo();
    QCOMPARE(info.overallPercent, 50);
    QVERIFY(!info.countMode);
    // Skipped bytes count toward the percent, not toward the done amount.
    QCOMPARE(info.overallText, QStringLiteral("全体: %1 / %2  50%").arg(sizeText(300), sizeText(1000)));

    s.completedBytes = 5000;
    s.skippedFiles = 2;
    const ProgressInfo over = s.toProgressInfo();
    QCOMPARE(over.overallPercent, 100);
    QVERIFY(over.overallText.endsWith(QStringLiteral("  スキップ 2")));

    s.completedBytes = -50;
    s.skippedBytes = 0;
    QCOMPARE(s.toProgressInfo().overallPercent, 0);
    QVERIFY(s.toProgressInfo().overallText.startsWith(QStringLiteral("全体: %1 / ").arg(sizeText(0))));
}

void TestTransferProgressState::overallByFiles()
{
    TransferProgressState s;
    s.status = TransferSessionStatus::Transferring;
    s.totalFiles = 4;
    s.completedFiles = 1;
    s.skippedFiles = 1;
    const ProgressInfo info = s.toProgressInfo();
    QVERIFY(info.countMode);
    QCOMPARE(info.overallPercent, 50);
    QCOMPARE(info.overallText, QStringLiteral("全体: 2 / 4 ファイル  スキップ 1"));

    s.totalFiles = 0;
    const ProgressInfo none = s.toProgressInfo();
    QCOMPARE(none.overallPercent, 0);
    QVERIFY(none.overallText.isEmpty());
    QVERIFY(!none.countMode);
}

void TestTransferProgressState::fileProgressAndNames()
{
    TransferProgressState s;
    s.currentFilePath = QStringLiteral("dir/sub/show.ts");
    s.peerName = QStringLiteral("PC-2");
    s.phaseText = QStringLiteral("送信中 · PC-2");
    s.processingLocation = QStringLiteral("このPC");
    s.currentFileBytes = 512;
    s.currentFileTotalBytes = 2048;
    s.skippedChangedFiles = 1;
    s.skippedMissingFiles = 2;
    s.skippedConflictFiles = 3;
    s.idleSeconds = 5;
    s.elapsedMs = 777;
    ProgressInfo info = s.toProgressInfo();
    QCOMPARE(info.fileName, QStringLiteral("show.ts"));
    QCOMPARE(info.filePath, s.currentFilePath);
    QCOMPARE(info.destinationPath, QStringLiteral("PC-2"));
    QCOMPARE(info.statusText, s.phaseText);
    QCOMPARE(info.processingText, QStringLiteral("このPC"));
    QCOMPARE(info.filePercent, 25);
    QCOMPARE(info.fileProgressText, QStringLiteral("進捗: %1 / %2").arg(sizeText(512), sizeText(2048)));
    QCOMPARE(info.skippedChanged, 1);
    QCOMPARE(info.skippedMissing, 2);
    QCOMPARE(info.skippedExisting, 3);
    QCOMPARE(info.idleSeconds, 5);
    QCOMPARE(info.elapsedMs, 777);
    s.currentFileName = QStringLiteral("other.ts");
    s.currentFileBytes = 4096;
    info = s.toProgressInfo();
    QCOMPARE(info.fileName, QStringLiteral("other.ts"));
    QCOMPARE(info.filePercent, 100);
}

void TestTransferProgressState::engineStateAndHealth_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("idle");
    QTest::addColumn<QString>("phaseText");
    QTest::addColumn<int>("engineState");
    QTest::addColumn<int>("health");
    QTest::addColumn<QString>("statusText");
    using S = TransferSessionStatus;
    QTest::newRow("transferring") << int(S::Transferring) << 5 << 0 << "t" << 2 << 0 << "t";
    QTest::newRow("preparing") << int(S::Preparing) << 0 << 0 << "p" << 1 << 0 << "p";
    QTest::newRow("manifest phase") << int(S::Transferring) << 4 << 0 << "m" << 1 << 0 << "m";
    QTest::newRow("validating manifest") << int(S::ValidatingManifest) << 0 << 0 << "v" << 1 << 0 << "v";
    QTest::newRow("stalled") << int(S::Transferring) << 5 << 60 << "s" << 2 << 2 << "s";
    QTest::newRow("awaiting user") << int(S::WaitingAccept) << 0 << 0 << "w" << 2 << 3 << "w";
    QTest::newRow("authenticating") << int(S::Authenticating) << 0 << 0 << "a" << 2 << 3 << "a";
    QTest::newRow("cancelling after 60 s") << int(S::Cancelling) << 5 << 120 << "c" << 2 << 4 << "c";
    QTest::newRow("waiting complete ack, empty text")
        << int(S::WaitingCompleteAck) << 5 << 300 << "" << 2 << 0 << QStringLiteral("転送結果を確認中");
    QTest::newRow("waiting complete ack, own text") << int(S::WaitingCompleteAck) << 5 << 0 << "own" << 2 << 0 << "own";
}

void TestTransferProgressState::engineStateAndHealth()
{
    QFETCH(int, status);
    QFETCH(int, phase);
    QFETCH(int, idle);
    QFETCH(QString, phaseText);
    TransferProgressState s;
    s.status = TransferSessionStatus(status);
    s.phase = PlanningPhase(phase);
    s.idleSeconds = idle;
    s.phaseText = phaseText;
    const ProgressInfo info = s.toProgressInfo();
    QTEST(info.state, "engineState");
    QTEST(int(info.health), "health");
    QTEST(info.statusText, "statusText");
}

void TestTransferProgressState::defaultSnapshot()
{
    const TransferProgressState s;
    QCOMPARE(s.totalBytes, 0);
    QVERIFY(s.skippedNames.isEmpty());
    const ProgressInfo info = s.toProgressInfo();
    QCOMPARE(info.overallPercent, 0);
    QCOMPARE(info.filePercent, 0);
    QCOMPARE(info.speedBytesPerSecond, 0.0);
    QCOMPARE(info.etaText, QStringLiteral("計算中"));
    QVERIFY(info.fileName.isEmpty());
}

PELMORA_TEST_MAIN(TestTransferProgressState)
#include "tst_transferprogressstate.moc"
