#include "TestSupport.h"

#include "startup/AppStartup.h"
#include "transfer/TransferPlanningProgress.h"
#include "transfer/ProgressInfo.h"
#include "orchestration/TransferPlanner.h"

#include <QMetaType>

// Runs the real pelmora executable and checks what each mode prints and returns.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void buildInfoNeedsNoDisplay();
    void modePrecedence_data();
    void modePrecedence();
    void smokeTestLogsBuildLinesAndQuits();
    void smokeTestWithPerfWritesItsMarks();
    void queuedValueTypesAreRegistered();

private:
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &args, QProcessEnvironment env = QProcessEnvironment::systemEnvironment());
};

TestStartup::Run TestStartup::run(const QStringList &args, QProcessEnvironment env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(PelmoraTest::pelmoraExecutable(), args);
    Run r;
    if (!p.waitForStarted(60000))
        return r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestStartup::buildInfoNeedsNoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Run r = run({QStringLiteral("--build-info")}, env);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList keys;
    for (const QString &l : lines)
        keys.append(l.section(QLatin1Char('='), 0, 0));
    QCOMPARE(keys, (QStringList{QStringLiteral("Product"), QStringLiteral("Version"), QStringLiteral("BuildId"),
                                QStringLiteral("BuildDate"), QStringLiteral("Architecture"), QStringLiteral("Executable"),
                                QStringLiteral("CloudStorageSettings"), QStringLiteral("CloudStorageDetector")}));
    QCOMPARE(lines.at(0), QStringLiteral("Product=Pelmora"));
    QCOMPARE(lines.at(1), QStringLiteral("Version=1.10.0"));
    QVERIFY(QRegularExpression(QStringLiteral("^BuildId=([0-9a-f]{7,}|nogit-[0-9a-f]{12})$")).match(lines.at(2)).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^BuildDate=\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")).match(lines.at(3)).hasMatch());
    QCOMPARE(lines.at(5), QStringLiteral("Executable=") + QFileInfo(PelmoraTest::pelmoraExecutable()).absoluteFilePath());
    QCOMPARE(lines.at(6), QStringLiteral("CloudStorageSettings=1"));
    QCOMPARE(lines.at(7), QStringLiteral("CloudStorageDetector=1"));
}

void TestStartup::modePrecedence_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdoutStart");

    QTest::newRow("recording event wins over build info")
        << QStringList{QStringLiteral("--build-info"), QStringLiteral("--recording-event")} << 2 << QByteArray();
    QTest::newRow("watch event anywhere wins")
        << QStringList{QStringLiteral("--smoke-test"), QStringLiteral("--lan-port"), QStringLiteral("--watch-event")} << 2 << QByteArray();
    QTest::newRow("build info wins over settings smoke")
        << QStringList{QStringLiteral("--settings-smoke"), QStringLiteral("--build-info")} << 0 << QByteArray("Product=Pelmora\n");
    QTest::newRow("settings smoke wins over smoke test")
        << QStringList{QStringLiteral("--smoke-test"), QStringLiteral("--settings-smoke")} << 0 << QByteArray("SettingsCloudStorage=1\n");
    QTest::newRow("value that looks like an option is a value")
        << QStringList{QStringLiteral("--lan-device-name"), QStringLiteral("--build-info"), QStringLiteral("--settings-smoke")} << 0 << QByteArray("SettingsCloudStorage=1\n");
}

void TestStartup::modePrecedence()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutStart);
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    if (stdoutStart.isEmpty())
        QVERIFY2(r.out.isEmpty(), r.out.constData());
    else
        QVERIFY2(r.out.startsWith(stdoutStart), r.out.constData());
    if (stdoutStart.startsWith("Settings"))
        QCOMPARE(r.out, stdoutStart);
}

void TestStartup::smokeTestLogsBuildLinesAndQuits()
{
    const Run r = run({QStringLiteral("--smoke-test"), QStringLiteral("--lan-port")});
    QCOMPARE(r.exitCode, 0);
    QStringList buildLines;
    for (const QString &l : QString::fromUtf8(r.err).split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("[Build] ")))
            buildLines.append(l);
    QCOMPARE(buildLines.size(), 8);
    QCOMPARE(buildLines.first(), QStringLiteral("[Build] Product=Pelmora"));
    QVERIFY(buildLines.last().startsWith(QStringLiteral("[Build] CloudStorageDetector=1")));
}

void TestStartup::smokeTestWithPerfWritesItsMarks()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("perf.log"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_PERF"), QStringLiteral("1"));
    env.insert(QStringLiteral("PELMORA_PERF_LOG"), log);
    const Run r = run({QStringLiteral("--smoke-test")}, env);
    QCOMPARE(r.exitCode, 0);
    QStringList names;
    for (const QString &l : QString::fromUtf8(PelmoraTest::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names.append(l.section(QLatin1Char(':'), 0, 0));
    QCOMPARE(names, (QStringList{QStringLiteral("[Perf] process start"), QStringLiteral("[Perf] LAN initialize"),
                                 QStringLiteral("[Perf] FilePanel initializeDefaultPanels"),
                                 QStringLiteral("[Perf] MainWindow ctor body"), QStringLiteral("[Perf] MainWindow constructed"),
                                 QStringLiteral("[Perf] MainWindow first show"), QStringLiteral("[Perf] WatchService start"),
                                 QStringLiteral("[Perf] Collection startup check"), QStringLiteral("[Perf] smoke ready")}));
}

void TestStartup::queuedValueTypesAreRegistered()
{
    AppStartup::registerMetaTypes();
    QVERIFY(QMetaType::fromName("ProgressInfo").isValid());
    QVERIFY(QMetaType::fromName("TransferPlanner::Result").isValid());
    QVERIFY(QMetaType::fromName("TransferPlanningProgress").isValid());
    QCOMPARE(QMetaType::fromName("ProgressInfo"), QMetaType::fromType<ProgressInfo>());
}

PELMORA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
