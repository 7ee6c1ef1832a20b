#include "TestSupport.h"

#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferOperationContext.h"

#include "platform/NativePath.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Reason = TransferSkipReason;

class TestSourceMetadataGuard : public QObject
{
    Q_OBJECT
private slots:
    void timestamps_data();
    void timestamps();
    void validate();
    void reasonIdsAndTexts();
    void logLines();
    void lookBeforeRemoval_data();
    void lookBeforeRemoval();
    void etaText_data();
    void etaText();
    void copyReportsAreThrottled();
    void countModeAndMoveRecords();
};

void TestSourceMetadataGuard::timestamps_data()
{
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<bool>("match");
    QTest::newRow("equal") << qint64(0) << true;
    QTest::newRow("2000 ms later") << qint64(2000) << true;
    QTest::newRow("2001 ms later") << qint64(2001) << false;
    QTest::newRow("2001 ms earlier") << qint64(-2001) << false;
}

void TestSourceMetadataGuard::timestamps()
{
    QFETCH(qint64, delta);
    const qint64 ten = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    QTEST(SourceMetadataGuard::timestampsMatch(ten, ten + delta, 2000), "match");
    QCOMPARE(SourceMetadataGuard::timestampsMatch(ten, ten + 1, -5), false);
}

void TestSourceMetadataGuard::validate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.ts"_qs);
    PelmoraTest::writeFile(path, "12345");
    const SourceMetadataSnapshot now = SourceMetadataGuard::fromLocalPath(path);
    QVERIFY(now.exists && now.isFile && now.hasSize && now.hasMtime);
    QCOMPARE(now.size, 5);

    const QFileInfo info(path);
    QCOMPARE(SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(5, now.mtimeMsUtc, true), info).reason,
             Reason::None);
    QCOMPARE(SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(6, now.mtimeMsUtc, true), info).reason,
             Reason::SourceChanged);
    QCOMPARE(SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(5, now.mtimeMsUtc - 2001, true), info).reason,
             Reason::SourceChanged);
    // Without a planned time only the size counts.
    QCOMPARE(SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(5, 0, false), info).reason, Reason::None);
    QCOMPARE(SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(5, QDateTime()), info).reason, Reason::None);

    const SourceValidation missing =
        SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(5, 0, false), QFileInfo(dir.filePath(u"gone"_qs)));
    QCOMPARE(missing.reason, Reason::SourceMissing);
    QVERIFY(!missing.current.exists);

    // Replaced by a folder of the same name: missing, not changed.
    QFile::remove(path);
    QDir().mkpath(path);
    QCOMPARE(SourceMetadataGuard::validateFile(SourceMetadataGuard::fromPlanned(5, 0, false), QFileInfo(path)).reason,
             Reason::SourceMissing);
}

void TestSourceMetadataGuard::reasonIdsAndTexts()
{
    for (int r = 0; r <= 3; ++r) {
        const Reason reason = Reason(r);
        QCOMPARE(SourceMetadataGuard::skipReasonFromId(SourceMetadataGuard::skipReasonId(reason)), reason);
        QCOMPARE(int(SourceMetadataGuard::itemResultFor(reason)), r);
    }
    QCOMPARE(SourceMetadataGuard::itemResultFor(Reason(9)), TransferItemResult::Done);
    QCOMPARE(SourceMetadataGuard::skipReasonFromId(u"SourceMissing"_qs), Reason::SourceMissing);
    QCOMPARE(SourceMetadataGuard::skipReasonFromId(u"skipped_conflict"_qs), Reason::DestinationExists);
    QCOMPARE(SourceMetadataGuard::skipReasonFromId(u"Source_Changed"_qs), Reason::None);
    QCOMPARE(SourceMetadataGuard::userMessage(Reason::SourceChanged), u"転送準備後にファイルが変更されたためスキップしました。"_qs);
    QCOMPARE(SourceMetadataGuard::userMessage(Reason::None), QString());
}

void TestSourceMetadataGuard::logLines()
{
    const SourceMetadataSnapshot planned = SourceMetadataGuard::fromPlanned(100, 5000, true);
    SourceMetadataSnapshot current = planned;
    current.size = 120;
    current.mtimeMsUtc = 9000;
    QCOMPARE(SourceMetadataGuard::logLine(u"a.ts"_qs, planned, current, Reason::SourceChanged),
             u"[Transfer] skip changed source file=a.ts plannedSize=100 currentSize=120 plannedMtime=5000 currentMtime=9000"_qs);
    QCOMPARE(SourceMetadataGuard::logLine(QString(), planned, current, Reason::SourceMissing),
             u"[Transfer] skip missing source file=(unknown) plannedSize=100"_qs);
    QCOMPARE(SourceMetadataGuard::logLine(u"a.ts"_qs, planned, current, Reason::DestinationExists),
             u"[Transfer] skip destination exists file=a.ts"_qs);
}

void TestSourceMetadataGuard::lookBeforeRemoval_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("verdict");
    using AtRemoval = SourceMetadataGuard::AtRemoval;
    QTest::newRow("unchanged") << u"none"_qs << int(AtRemoval::Unchanged);
    QTest::newRow("rewritten in place, time put back") << u"rewrite"_qs << int(AtRemoval::Changed);
    QTest::newRow("replaced by rename, same size and time") << u"replace"_qs << int(AtRemoval::Changed);
    QTest::newRow("a link put in its place") << u"link"_qs << int(AtRemoval::Changed);
    QTest::newRow("removed") << u"remove"_qs << int(AtRemoval::Missing);
}

// The proof before a source is deleted: only the very file that was read,
// unchanged, passes; a writer that puts the modification time back still
// moves the change time, and a file put in its place is another inode.
void TestSourceMetadataGuard::lookBeforeRemoval()
{
    QFETCH(QString, change);
    QFETCH(int, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"ep.ts"_qs);
    const QByteArray encoded = NativePath::encode(path);
    QVERIFY(PelmoraTest::writeFile(path, QByteArray(8192, 'r')));
    struct stat seen;
    QVERIFY(::stat(encoded.constData(), &seen) == 0);
    // Change times tick with the clock's granularity: wait until a change
    // made now would show as one.
    QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > qint64(seen.st_ctim.tv_sec) * 1000 + seen.st_ctim.tv_nsec / 1000000 + 20);
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    if (change == u"rewrite"_qs) {
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, "QQQQ", 4, 100), ssize_t(4));
        QCOMPARE(::futimens(fd, times), 0);
        ::close(fd);
    } else if (change == u"replace"_qs) {
        const QString other = dir.filePath(u"other"_qs);
        QVERIFY(PelmoraTest::writeFile(other, QByteArray(8192, 'x')));
        QCOMPARE(::utimensat(AT_FDCWD, NativePath::encode(other).constData(), times, 0), 0);
        QCOMPARE(::rename(NativePath::encode(other).constData(), encoded.constData()), 0);
    } else if (change == u"link"_qs) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_qs), path));
    } else if (change == u"remove"_qs) {
        QVERIFY(QFile::remove(path));
    }
    SourceMetadataSnapshot current;
    QCOMPARE(int(SourceMetadataGuard::lookBeforeRemoval(path, seen, &current)), verdict);
    // The same through the folder's descriptor, as a peer's move asks it.
    const int folder = ::open(NativePath::encode(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    for (const bool onShare : {false, true})
        QCOMPARE(int(SourceMetadataGuard::lookBeforeRemovalAt(folder, "ep.ts", onShare, seen, &current)), verdict);
    ::close(folder);
}

void TestSourceMetadataGuard::etaText_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing left") << qint64(0) << 0.0 << u"約 0 秒"_qs;
    QTest::newRow("no speed") << qint64(10) << 0.0 << u"-"_qs;
    QTest::newRow("59.9 s") << qint64(599) << 10.0 << u"約 59 秒"_qs;
    QTest::newRow("90 s") << qint64(900) << 10.0 << u"約 2 分"_qs;
    QTest::newRow("3601 s") << qint64(3601) << 1.0 << u"約 1 時間 1 分"_qs;
}

void TestSourceMetadataGuard::etaText()
{
    QFETCH(qint64, remaining);
    QFETCH(double, speed);
    QTEST(TransferOperationContext::etaText(remaining, speed), "text");
}

void TestSourceMetadataGuard::copyReportsAreThrottled()
{
    TransferOperationContext ctx;
    QList<ProgressInfo> records;
    std::atomic<qint64> overall{-1};
    std::atomic<qint64> file{-1};
    ctx.progress = [&](const ProgressInfo &p) { records.append(p); };
    ctx.overallBytesOut = &overall;
    ctx.fileBytesOut = &file;
    ctx.completedBytes = 1000;
    ctx.overallTotalBytes = 2000;
    ctx.elapsedMs = 1000;
    ctx.totalFiles = 2;
    ctx.currentDestination = u"/d/a.ts"_qs;
    ctx.pendingNotice = u"名前を変更して転送: a (2).ts"_qs;
    for (int chunk = 1; chunk <= 10; ++chunk)
        ctx.notifyCopyBytes(chunk * 100, 1000, u"/s/a.ts"_qs, QString());
    QCOMPARE(records.size(), 2); // the first and the final report
    QCOMPARE(overall.load(), 2000);
    QCOMPARE(file.load(), 1000);
    const ProgressInfo &last = records.last();
    QCOMPARE(last.state, 2);
    QCOMPARE(last.fileName, u"a.ts"_qs);
    QCOMPARE(last.destinationPath, u"/d/a.ts"_qs);
    QCOMPARE(last.statusText, ctx.pendingNotice);
    QCOMPARE(last.filePercent, 100);
    QCOMPARE(last.fileProgressText, u"100%"_qs);
    QCOMPARE(last.doneBytes, 2000);
    QCOMPARE(last.overallPercent, 100);
    QCOMPARE(last.speedBytesPerSecond, 2000.0);
    QCOMPARE(last.etaText, u"約 0 秒"_qs);
    QVERIFY(last.overallText.endsWith(u"  100%"_qs));

    // A total of 0 is never final: an empty file's report may be dropped.
    ctx.pendingNotice.clear();
    records.clear();
    ctx.notifyCopyBytes(0, 0, u"/s/empty"_qs, QString());
    QCOMPARE(records.size(), 0);
    ctx.lastNotifyMs = 0;
    ctx.elapsedMs = 0;
    ctx.notifyCopyBytes(0, 0, u"/s/empty"_qs, u"通知"_qs);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().statusText, u"通知"_qs);
    QCOMPARE(records.first().fileTotalBytes, 1);
    QCOMPARE(records.first().etaText, u"計算不能"_qs);
}

void TestSourceMetadataGuard::countModeAndMoveRecords()
{
    TransferOperationContext ctx;
    QList<ProgressInfo> records;
    ctx.progress = [&](const ProgressInfo &p) { records.append(p); };
    ctx.countMode = true;
    ctx.skippedExisting = 2;
    ctx.notifyCopyBytes(5, 10, u"/s/a"_qs, QString());
    QCOMPARE(records.last().overallPercent, 0); // no total files
    QCOMPARE(records.last().overallText, u"0 / 0  0%"_qs);
    QCOMPARE(records.last().skippedFiles, 2);
    QCOMPARE(records.last().statusText, u"コピー中"_qs);

    ctx.doneFiles = 1;
    ctx.totalFiles = 4;
    ctx.notifyFastMove(u"/s/a"_qs, 150, QString());
    QCOMPARE(records.last().state, 3);
    QCOMPARE(records.last().filePercent, 100);
    QCOMPARE(records.last().fileProgressText, u"完了待ち"_qs);
    QCOMPARE(records.last().overallText, u"1 / 4  25%"_qs);
    QCOMPARE(records.last().etaText, u"計算不可"_qs);
    QVERIFY(records.last().countMode);

    ctx.notifyCopyDeleteMove(u"/s/a"_qs, 40, 4, 10);
    QCOMPARE(records.last().state, 4);
    QCOMPARE(records.last().statusText, u"コピー後削除（移動）"_qs);
    QCOMPARE(records.last().skippedFiles, 0);
    QVERIFY(!records.last().countMode);
    QCOMPARE(records.size(), 3);
}

PELMORA_TEST_MAIN(TestSourceMetadataGuard)
#include "tst_sourcemetadataguard.moc"
