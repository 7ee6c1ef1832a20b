#include "TestSupport.h"

#include "startup/StartupOptions.h"

class TestStartupOptions : public QObject
{
    Q_OBJECT
private slots:
    void init() { qunsetenv("PELMORA_PERF"); }
    void parse_data();
    void parse();
    void restartWaitsOncePerValidOccurrence();
};

void TestStartupOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("perf");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("buildInfo");

    const QString exe = QStringLiteral("pelmora");
    QTest::newRow("no arguments") << QStringList{exe} << -1 << QString() << QString() << false << false << false;
    QTest::newRow("trailing lan-port ignored")
        << QStringList{exe, QStringLiteral("--lan-port")} << -1 << QString() << QString() << false << false << false;
    QTest::newRow("lan-port not a number")
        << QStringList{exe, QStringLiteral("--lan-port"), QStringLiteral("abc")} << 0 << QString() << QString() << false << false << false;
    QTest::newRow("lan-port beyond 32 bits")
        << QStringList{exe, QStringLiteral("--lan-port"), QStringLiteral("99999999999")} << 0 << QString() << QString() << false << false << false;
    QTest::newRow("later lan-port wins")
        << QStringList{exe, QStringLiteral("--lan-port"), QStringLiteral("5000"), QStringLiteral("--lan-port"), QStringLiteral("6000")}
        << 6000 << QString() << QString() << false << false << false;
    QTest::newRow("device name swallows an option")
        << QStringList{exe, QStringLiteral("--lan-device-name"), QStringLiteral("--perf")} << -1 << QStringLiteral("--perf") << QString() << false << false << false;
    QTest::newRow("options are case-sensitive")
        << QStringList{exe, QStringLiteral("--PERF"), QStringLiteral("--Build-Info")} << -1 << QString() << QString() << false << false << false;
    QTest::newRow("all together")
        << QStringList{exe, QStringLiteral("stray"), QStringLiteral("--perf"), QStringLiteral("--lan-enabled"), QStringLiteral("--build-info"),
                       QStringLiteral("--lan-test-profile"), QStringLiteral("second_pc-2")}
        << -1 << QString() << QStringLiteral("second_pc-2") << true << true << true;
    QTest::newRow("profile with a path is refused")
        << QStringList{exe, QStringLiteral("--lan-test-profile"), QStringLiteral("../evil")} << -1 << QString() << QString() << false << false << false;
    QTest::newRow("profile too long is refused")
        << QStringList{exe, QStringLiteral("--lan-test-profile"), QString(65, QLatin1Char('a'))} << -1 << QString() << QString() << false << false << false;
}

void TestStartupOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, port);
    QFETCH(QString, deviceName);
    QFETCH(QString, profile);
    QFETCH(bool, perf);
    QFETCH(bool, enabled);
    QFETCH(bool, buildInfo);

    if (QTest::currentDataTag() == QByteArray("profile with a path is refused")
        || QTest::currentDataTag() == QByteArray("profile too long is refused"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ignored --lan-test-profile")));
    const StartupOptions o = StartupOptions::parse(args);
    QCOMPARE(o.lan.port, port);
    QCOMPARE(o.lan.deviceName, deviceName);
    QCOMPARE(o.lan.profileSuffix, profile);
    QCOMPARE(o.perf, perf);
    QCOMPARE(qgetenv("PELMORA_PERF") == "1", perf);
    QCOMPARE(o.lan.enabled, enabled);
    QCOMPARE(o.buildInfo, buildInfo);
}

void TestStartupOptions::restartWaitsOncePerValidOccurrence()
{
    QList<qint64> waited;
    const StartupOptions o = StartupOptions::parse(
        {QStringLiteral("pelmora"), QStringLiteral("--restart-after-pid"), QStringLiteral("0"),
         QStringLiteral("--restart-after-pid"), QStringLiteral("-5"), QStringLiteral("--restart-after-pid"),
         QStringLiteral("word"), QStringLiteral("--restart-after-pid"), QStringLiteral("4242"),
         QStringLiteral("--restart-after-pid"), QStringLiteral("4242")},
        [&](qint64 pid) { waited.append(pid); });
    QCOMPARE(waited, (QList<qint64>{4242, 4242}));
    QCOMPARE(o.restartAfterPids, waited);
}

PELMORA_TEST_MAIN(TestStartupOptions)
#include "tst_startupoptions.moc"
