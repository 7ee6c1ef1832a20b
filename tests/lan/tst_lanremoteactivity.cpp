#include "TestSupport.h"

#include "app/JsonTranslator.h"
#include "lan/protocol/LanRemoteActivity.h"

#include <QLocale>

namespace {
LanRemoteActivity lanActivity(LanActivityType type, LanActivityPhase phase)
{
    LanRemoteActivity a;
    a.peerDeviceId = QStringLiteral("dev-1");
    a.peerName = QStringLiteral("書斎PC");
    a.type = type;
    a.phase = phase;
    return a;
}
} // namespace

// The texts built from a peer's activity on this PC.
class TestLanRemoteActivity : public QObject
{
    Q_OBJECT
private slots:
    void metaTypeIsRegistered();
    void typeLabels();
    void logSelection_data();
    void logSelection();
    void texts_data();
    void texts();
    void percentInValuesIsNotExpanded();
    void englishTexts();
};

void TestLanRemoteActivity::metaTypeIsRegistered()
{
    QVERIFY(QMetaType::fromName("LanRemoteActivity").isValid());
    LanRemoteActivity a = lanActivity(LanActivityType::Copy, LanActivityPhase::Completed);
    const QVariant v = QVariant::fromValue(a);
    QCOMPARE(v.value<LanRemoteActivity>().peerName, a.peerName);
}

void TestLanRemoteActivity::typeLabels()
{
    QCOMPARE(lanActivityTypeLabel(LanActivityType::Receive), QStringLiteral("受信"));
    QCOMPARE(lanActivityTypeLabel(LanActivityType::SortDistribution), QStringLiteral("振り分け"));
    QCOMPARE(lanActivityTypeLabel(LanActivityType::Rejected), QStringLiteral("拒否"));
    QCOMPARE(lanActivityTypeLabel(LanActivityType(11)), QString());
    QCOMPARE(lanActivityTypeLabel(LanActivityType(-1)), QString());
}

void TestLanRemoteActivity::logSelection_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("done");
    QTest::addColumn<bool>("logged");
    QTest::newRow("started") << 0 << 5 << true;
    QTest::newRow("first progress") << 1 << 0 << true;
    QTest::newRow("later progress") << 1 << 1 << false;
    QTest::newRow("completed") << 2 << 9 << true;
    QTest::newRow("failed") << 3 << 9 << true;
    QTest::newRow("rejected") << 4 << 0 << true;
    QTest::newRow("cancelled") << 5 << 3 << true;
}

void TestLanRemoteActivity::logSelection()
{
    QFETCH(int, phase);
    QFETCH(int, done);
    QFETCH(bool, logged);
    LanRemoteActivity a = lanActivity(LanActivityType::Copy, LanActivityPhase(phase));
    a.doneCount = done;
    QCOMPARE(lanActivityShouldAppendLog(a), logged);
}

void TestLanRemoteActivity::texts_data()
{
    QTest::addColumn<LanRemoteActivity>("activity");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<QString>("line2");

    LanRemoteActivity a = lanActivity(LanActivityType::Receive, LanActivityPhase::Started);
    QTest::newRow("receive started without count")
        << a << "書斎PC から操作" << "1ファイルを受信しています" << "書斎PC 受信開始" << "書斎PC から操作" << "";

    a.totalCount = 12;
    a.shareName = QStringLiteral("Photos");
    QTest::newRow("receive started with count")
        << a << "書斎PC から操作" << "12ファイルを受信しています\n共有: Photos" << "書斎PC 受信開始 Photos"
        << "書斎PC から操作" << "Photos / 12件";

    a = lanActivity(LanActivityType::Copy, LanActivityPhase::Completed);
    a.peerName = QStringLiteral("   ");
    a.shareName = QStringLiteral("Photos");
    a.relativePath = QStringLiteral("2024/a.jpg");
    a.totalCount = 3;
    a.doneCount = 3;
    a.skippedFiles = 3;
    a.bytes = 1536;
    a.errorMessage = QStringLiteral("not shown");
    QTest::newRow("completed copy, nameless peer")
        << a << "dev-1 からの操作が完了しました"
        << QStringLiteral("コピー\n共有: Photos\n場所: 2024/a.jpg\n3 / 3\n3ファイルをスキップしました\n理由: 転送準備後に変更\n")
               + QLocale().formattedDataSize(1536, 2, QLocale::DataSizeIecFormat)
        << "dev-1 コピー完了 Photos / 2024 / a.jpg" << "dev-1 からの操作が完了しました" << "Photos / 2024/a.jpg / 3 / 3";

    a = lanActivity(LanActivityType::Copy, LanActivityPhase::Progress);
    a.skippedFiles = 3;
    a.totalCount = 4;
    a.errorMessage = QStringLiteral("hidden");
    QTest::newRow("progress copy skips nothing extra")
        << a << "書斎PC から操作" << "コピー\n4件" << "書斎PC コピー" << "書斎PC から操作" << "4件";

    a = lanActivity(LanActivityType::Delete, LanActivityPhase::Failed);
    a.detail = QStringLiteral("  一行目\n二行目  ");
    a.errorMessage = QStringLiteral(" 失敗理由 ");
    QTest::newRow("multi-line detail")
        << a << "書斎PC からの操作に失敗しました" << "一行目\n二行目\n失敗理由" << "書斎PC 一行目"
        << "書斎PC からの操作に失敗しました" << "一行目\n二行目";

    a = lanActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress);
    a.totalCount = 20;
    QTest::newRow("sort progress checking")
        << a << "書斎PCから振り分け転送" << "ファイルを送信中\n20件" << "書斎PC 20ファイル確認"
        << "書斎PCから振り分け転送" << "20件";

    a.detail = QStringLiteral("ファイルを確認しています");
    a.doneCount = 2;
    QTest::newRow("sort progress detail mentions check")
        << a << "書斎PCから振り分け転送" << "ファイルを確認しています\n2 / 20" << "書斎PC ファイルを確認しています"
        << "書斎PCから振り分け確認中" << "2 / 20";

    a = lanActivity(LanActivityType::SortDistribution, LanActivityPhase::Completed);
    QTest::newRow("sort completed") << a << "書斎PCからの振り分けが完了しました" << "転送が完了しました"
                                    << "書斎PC 振り分け完了" << "書斎PCからの振り分けが完了しました" << "";

    a = lanActivity(LanActivityType::SortDistribution, LanActivityPhase::Cancelled);
    a.errorMessage = QStringLiteral("中止");
    QTest::newRow("sort cancelled") << a << "書斎PCからの振り分けがキャンセルされました"
                                    << "振り分けがキャンセルされました\n中止" << "書斎PC 振り分けキャンセル"
                                    << "書斎PCからの振り分けがキャンセルされました" << "";

    a = lanActivity(LanActivityType(42), LanActivityPhase::Completed);
    QTest::newRow("type out of range") << a << "書斎PC からの操作が完了しました" << "" << "書斎PC 完了"
                                       << "書斎PC からの操作が完了しました" << "";

    a = lanActivity(LanActivityType::Download, LanActivityPhase::Rejected);
    a.errorMessage = QStringLiteral("拒否されました");
    QTest::newRow("download rejected") << a << "書斎PC からの操作を拒否しました"
                                       << "ファイルを取得しています\n拒否されました" << "書斎PC 取得拒否"
                                       << "書斎PC からの操作を拒否しました" << "";
}

void TestLanRemoteActivity::texts()
{
    QFETCH(LanRemoteActivity, activity);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, logLine);
    QFETCH(QString, line1);
    QFETCH(QString, line2);
    QCOMPARE(lanActivityToastTitle(activity), title);
    QCOMPARE(lanActivityToastBody(activity), body);
    QCOMPARE(lanActivityLogLine(activity), logLine);
    QCOMPARE(marqueeRemoteActivityLine1(activity), line1);
    QCOMPARE(marqueeRemoteActivityLine2(activity), line2);
}

void TestLanRemoteActivity::percentInValuesIsNotExpanded()
{
    LanRemoteActivity a = lanActivity(LanActivityType::Rename, LanActivityPhase::Completed);
    a.peerName = QStringLiteral("%2%3");
    a.shareName = QStringLiteral("%1");
    QCOMPARE(lanActivityLogLine(a), QStringLiteral("%2%3 名前変更完了 %1"));
}

void TestLanRemoteActivity::englishTexts()
{
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCoreApplication::installTranslator(&translator);
    LanRemoteActivity a = lanActivity(LanActivityType::Copy, LanActivityPhase::Completed);
    a.totalCount = 5;
    a.shareName = QStringLiteral("Photos");
    const QString title = lanActivityToastTitle(a);
    const QString log = lanActivityLogLine(a);
    LanRemoteActivity sort = lanActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress);
    sort.detail = QStringLiteral("Checking files");
    const QString line1 = marqueeRemoteActivityLine1(sort);
    const QString line2 = marqueeRemoteActivityLine2(a);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(title, QStringLiteral("Operation from 書斎PC is complete"));
    QCOMPARE(log, QStringLiteral("書斎PC Copy complete Photos"));
    QCOMPARE(line1, QStringLiteral("Checking the distribution from 書斎PC"));
    QCOMPARE(line2, QStringLiteral("Photos / 5 items"));
}

PELMORA_TEST_MAIN(TestLanRemoteActivity)
#include "tst_lanremoteactivity.moc"
