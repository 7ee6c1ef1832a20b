#include "TestSupport.h"

#include "lan/protocol/LanActivityLog.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanLogFile.h"
#include "lan/protocol/LanSecurityLog.h"

#include <QDateTime>

namespace {
QByteArray lanLogLines(int first, int count, const char *stem)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += QByteArray(stem) + QByteArray::number(i) + '\n';
    return out;
}
} // namespace

// security.log and activity.log: lines, escaping, rotation and tail reads.
class TestLanLogFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { LanClock::useSystemTime(); }
    void securityLines_data();
    void securityLines();
    void escapedControlCharacters_data();
    void escapedControlCharacters();
    void activityLineAndRotation();
    void securityLogRotates();
    void thirdRotationDropsTheOldest();
    void tailReads_data();
    void tailReads();
    void activityReadTopsUpFromTheOlderFile();

private:
    QTemporaryDir m_dir;
};

void TestLanLogFiles::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("lanlogs-%1").arg(QLatin1String(QTest::currentTestFunction())));
    LanClock::setManualTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toMSecsSinceEpoch());
}

void TestLanLogFiles::securityLines_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("event and detail") << "pair_request" << "peer=A" << QByteArray("2026-03-04T05:06:07 pair_request peer=A\n");
    QTest::newRow("empty detail, no trailing blank") << "auth_failed" << "" << QByteArray("2026-03-04T05:06:07 auth_failed\n");
    QTest::newRow("empty event") << "" << "x" << QByteArray("2026-03-04T05:06:07  x\n");
    QTest::newRow("forged line in a peer name")
        << "pair_request" << "name=evil\n2026-03-04T05:06:07 pair_accepted peer=evil"
        << QByteArray("2026-03-04T05:06:07 pair_request name=evil\\n2026-03-04T05:06:07 pair_accepted peer=evil\n");
}

void TestLanLogFiles::securityLines()
{
    QFETCH(QString, event);
    QFETCH(QString, detail);
    QFETCH(QByteArray, line);
    lanAppendSecurityLog(event, detail);
    QCOMPARE(PelmoraTest::readFile(LanSecurityLog::filePath()), line);
    QVERIFY(LanSecurityLog::filePath().endsWith(QStringLiteral("/network/security.log")));
}

void TestLanLogFiles::escapedControlCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("line feed") << "a\nb" << "a\\nb";
    QTest::newRow("carriage return and tab") << "a\r\tb" << "a\\r\\tb";
    QTest::newRow("backslash") << "C:\\x" << "C:\\\\x";
    QTest::newRow("escape and bell") << QStringLiteral("\x1b[31m\x07") << "\\x1b[31m\\x07";
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << "a\\x2028b";
    QTest::newRow("plain Japanese") << "書斎PC" << "書斎PC";
}

void TestLanLogFiles::escapedControlCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(LanLogFile::escapeControlCharacters(text), escaped);
}

void TestLanLogFiles::activityLineAndRotation()
{
    const QString path = LanActivityLog::filePath();
    LanRemoteActivity a;
    a.peerName = QStringLiteral("居間\nPC");
    a.type = LanActivityType::Copy;
    a.phase = LanActivityPhase::Completed;
    a.shareName = QStringLiteral("Photos");
    lanAppendActivityLog(a);
    QCOMPARE(PelmoraTest::readFile(path), QByteArray("05:06:07 居間\\nPC コピー完了 Photos\n"));

    // 1 MiB less one byte: appended to without rotation.
    QVERIFY(PelmoraTest::writeFile(path, QByteArray(LanActivityLog::RotationBytes - 1, 'x')));
    lanAppendActivityLog(a);
    QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
    // Exactly 1 MiB: rotated first, then a fresh file.
    QVERIFY(PelmoraTest::writeFile(path, QByteArray(LanActivityLog::RotationBytes, 'y')));
    lanAppendActivityLog(a);
    QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), LanActivityLog::RotationBytes);
    QCOMPARE(PelmoraTest::readFile(path), QByteArray("05:06:07 居間\\nPC コピー完了 Photos\n"));
}

// A flood of events cannot grow security.log without end: it rotates like
// the activity log, keeping two older files.
void TestLanLogFiles::securityLogRotates()
{
    const QString path = LanSecurityLog::filePath();
    QVERIFY(PelmoraTest::writeFile(path, QByteArray(LanSecurityLog::RotationBytes - 1, 'x')));
    lanAppendSecurityLog(QStringLiteral("Auth failed"), QStringLiteral("a"));
    QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
    QVERIFY(PelmoraTest::writeFile(path, QByteArray(LanSecurityLog::RotationBytes, 'y')));
    QVERIFY(PelmoraTest::writeFile(path + QStringLiteral(".1"), "older\n"));
    lanAppendSecurityLog(QStringLiteral("Auth failed"), QStringLiteral("b"));
    QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), LanSecurityLog::RotationBytes);
    QCOMPARE(PelmoraTest::readFile(path + QStringLiteral(".2")), QByteArray("older\n"));
    QCOMPARE(PelmoraTest::readFile(path), QByteArray("2026-03-04T05:06:07 Auth failed b\n"));
}

void TestLanLogFiles::thirdRotationDropsTheOldest()
{
    const QString path = m_dir.filePath(QStringLiteral("rot.log"));
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(PelmoraTest::writeFile(path, QByteArray::number(i).repeated(10)));
        lanRotateLogFileIfNeeded(path, 10, 2);
    }
    QVERIFY(!QFile::exists(path));
    QCOMPARE(PelmoraTest::readFile(path + QStringLiteral(".1")), QByteArray("4").repeated(10));
    QCOMPARE(PelmoraTest::readFile(path + QStringLiteral(".2")), QByteArray("3").repeated(10));
    QVERIFY(!QFile::exists(path + QStringLiteral(".3")));
    // Nothing happens below the threshold or with nothing to keep.
    QVERIFY(PelmoraTest::writeFile(path, "123456789"));
    lanRotateLogFileIfNeeded(path, 10, 2);
    lanRotateLogFileIfNeeded(path, 1, 0);
    lanRotateLogFileIfNeeded(QStringLiteral("  "), 1, 2);
    QCOMPARE(PelmoraTest::readFile(path), QByteArray("123456789"));
}

void TestLanLogFiles::tailReads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("blank lines skipped, blanks kept")
        << QByteArray("a\n\n   \n  b  \r\nc") << 0 << qint64(0)
        << QStringList{QStringLiteral("a"), QStringLiteral("  b  "), QStringLiteral("c")};
    QTest::newRow("last lines only") << lanLogLines(0, 10, "l") << 3 << qint64(0)
                                     << QStringList{QStringLiteral("l7"), QStringLiteral("l8"), QStringLiteral("l9")};
    QTest::newRow("byte window drops the partial first line")
        << QByteArray("first line\nsecond\nthird\n") << 0 << qint64(10)
        << QStringList{QStringLiteral("third")};
    QTest::newRow("missing file") << QByteArray() << 5 << qint64(100) << QStringList();
}

void TestLanLogFiles::tailReads()
{
    QFETCH(QByteArray, content);
    QFETCH(int, maxLines);
    QFETCH(qint64, maxBytes);
    QFETCH(QStringList, expected);
    const QString path = m_dir.filePath(QStringLiteral("tail-%1.log").arg(QString::number(qHash(QByteArray(QTest::currentDataTag())))));
    if (!content.isEmpty())
        QVERIFY(PelmoraTest::writeFile(path, content));
    QCOMPARE(lanReadLogTailLines(path, maxLines, maxBytes), expected);
}

void TestLanLogFiles::activityReadTopsUpFromTheOlderFile()
{
    const QString path = LanActivityLog::filePath();
    QVERIFY(PelmoraTest::writeFile(path + QStringLiteral(".1"), lanLogLines(0, 300, "old")));
    QVERIFY(PelmoraTest::writeFile(path + QStringLiteral(".2"), lanLogLines(0, 300, "oldest")));
    // Without "activity.log" the older file alone answers.
    QStringList lines = lanReadActivityLogLines(200);
    QCOMPARE(lines.size(), 200);
    QCOMPARE(lines.first(), QStringLiteral("old100"));
    QVERIFY(PelmoraTest::writeFile(path, lanLogLines(0, 150, "new")));
    lines = lanReadActivityLogLines(200);
    QCOMPARE(lines.size(), 200);
    QCOMPARE(lines.at(0), QStringLiteral("old250"));
    QCOMPARE(lines.at(49), QStringLiteral("old299"));
    QCOMPARE(lines.at(50), QStringLiteral("new0"));
    QCOMPARE(lines.last(), QStringLiteral("new149"));
    // A file beyond 256 KiB gives whole lines of its last 256 KiB only.
    QVERIFY(PelmoraTest::writeFile(path, lanLogLines(0, 40000, "line-")));
    lines = lanReadActivityLogLines(0);
    QVERIFY(lines.size() < 40000);
    QCOMPARE(lines.last(), QStringLiteral("line-39999"));
    QVERIFY(lines.first().startsWith(QStringLiteral("line-")));
    QCOMPARE(lines.first().mid(5).toInt() + int(lines.size()), 40000);
}

PELMORA_TEST_MAIN(TestLanLogFiles)
#include "tst_lanlogfiles.moc"
