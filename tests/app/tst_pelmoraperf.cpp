#include "TestSupport.h"

#include "app/PelmoraPerf.h"

#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

namespace {
int perfHelper(const QStringList &args)
{
    const QString mode = args.value(0);
    if (mode == QLatin1String("start")) {
        PelmoraPerf::markProcessStart();
        PelmoraPerf::logSinceProcessStart(QStringLiteral("MainWindow constructed"));
        return 0;
    }
    if (mode == QLatin1String("before-mark")) {
        PelmoraPerf::logSinceProcessStart(QStringLiteral("early"));
        return 0;
    }
    return 99;
}

QStringList lines(const QString &path)
{
    return QString::fromUtf8(PelmoraTest::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

class TestPelmoraPerf : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void switchWords_data();
    void switchWords();
    void processStartResetsTheLog();
    void beforeTheMarkLogsZero();
    void scopeLogsItsNameOnlyWhenOn();
    void defaultFileIsPrivateAndNeverFollowsALink();
};

void TestPelmoraPerf::cleanup()
{
    qunsetenv("PELMORA_PERF");
    qunsetenv("PELMORA_PERF_LOG");
}

void TestPelmoraPerf::switchWords_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow(" Yes ") << QByteArray(" Yes ") << true;
    QTest::newRow("TRUE") << QByteArray("TRUE") << true;
    QTest::newRow("on") << QByteArray("on") << true;
    QTest::newRow("2") << QByteArray("2") << false;
    QTest::newRow("enabled") << QByteArray("enabled") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestPelmoraPerf::switchWords()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    qputenv("PELMORA_PERF", value);
    QCOMPARE(PelmoraPerf::enabled(), on);
}

void TestPelmoraPerf::processStartResetsTheLog()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("perf.log"));
    QVERIFY(PelmoraTest::writeFile(log, "stale line of an earlier run\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_PERF"), QStringLiteral("on"));
    env.insert(QStringLiteral("PELMORA_PERF_LOG"), log);
    const auto r = PelmoraTest::runHelper({QStringLiteral("start")}, 30000, env);
    QCOMPARE(r.exitCode, 0);
    const QStringList l = lines(log);
    QCOMPARE(l.size(), 2);
    QVERIFY2(l.at(0).startsWith(QStringLiteral("[Perf] process start: 0 ms (")), qPrintable(l.at(0)));
    QVERIFY(QRegularExpression(QStringLiteral("^\\[Perf\\] MainWindow constructed: \\d+ ms$")).match(l.at(1)).hasMatch());
    // The process-start line goes only to the file; the timing goes to both.
    QVERIFY(!r.standardError.contains("process start"));
    QVERIFY(r.standardError.contains("[Perf] MainWindow constructed:"));
}

void TestPelmoraPerf::beforeTheMarkLogsZero()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("perf.log"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_PERF"), QStringLiteral("1"));
    env.insert(QStringLiteral("PELMORA_PERF_LOG"), log);
    QCOMPARE(PelmoraTest::runHelper({QStringLiteral("before-mark")}, 30000, env).exitCode, 0);
    QCOMPARE(lines(log), QStringList{QStringLiteral("[Perf] early: 0 ms")});
}

void TestPelmoraPerf::scopeLogsItsNameOnlyWhenOn()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("perf.log"));
    qputenv("PELMORA_PERF_LOG", QFile::encodeName(log));
    {
        PelmoraPerf::Scope off(QStringLiteral("silent"));
    }
    QVERIFY(!QFileInfo::exists(log));

    qputenv("PELMORA_PERF", "1");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[Perf\\] scoped work: \\d+ ms$")));
    qint64 elapsed = 0;
    {
        PelmoraPerf::Scope scope(QStringLiteral("scoped work"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15)
            QThread::msleep(1);
        elapsed = scope.elapsedMs();
    }
    const QStringList l = lines(log);
    QCOMPARE(l.size(), 1);
    const qint64 logged = l.first().section(QLatin1Char(' '), -2, -2).toLongLong();
    QVERIFY(logged >= 15 && logged >= elapsed);
}

void TestPelmoraPerf::defaultFileIsPrivateAndNeverFollowsALink()
{
    qputenv("PELMORA_PERF", "1");
    const QString path = PelmoraPerf::logFilePath();
    QVERIFY(path.startsWith(PelmoraTest::sandboxRoot()));
    QVERIFY(!path.startsWith(QDir::tempPath() + QStringLiteral("/Pelmora_perf.log")));
    QFile::remove(path);
    QTest::ignoreMessage(QtInfoMsg, "[Perf] first: 1 ms");
    PelmoraPerf::log(QStringLiteral("first"), 1);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // A link planted in place of the log is not written through.
    QFile::remove(path);
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QVERIFY(PelmoraTest::writeFile(victim, "precious"));
    QVERIFY(QFile::link(victim, path));
    QTest::ignoreMessage(QtInfoMsg, "[Perf] second: 2 ms");
    PelmoraPerf::log(QStringLiteral("second"), 2);
    QCOMPARE(PelmoraTest::readFile(victim), QByteArray("precious"));
    QFile::remove(path);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestPelmoraPerf, perfHelper)
#include "tst_pelmoraperf.moc"
