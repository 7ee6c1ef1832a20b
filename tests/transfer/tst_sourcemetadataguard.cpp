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
    void sameBytesWhereEditsLand_data();
    void sameBytesWhereEditsLand();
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
    const QString copyPath = dir.filePath(u"copy.ts"_qs);
    QVERIFY(PelmoraTest::writeFile(copyPath, QByteArray(8192, 'r')));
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
    QCOMPARE(int(SourceMetadataGuard::lookBeforeRemoval(path, seen, {}, &current)), verdict);
    // The same through the folder's descriptor, as a peer's move asks it,
    // and as asked of a share, where the copy is there to compare with
    // (a share that may make its change times up is compared by bytes).
    const int folder = ::open(NativePath::encode(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    const SourceMetadataGuard::CopyAt copy = SourceMetadataGuard::CopyAt::path(copyPath);
    for (const QString &share : {QString(), dir.path()})
        QCOMPARE(int(SourceMetadataGuard::lookBeforeRemovalAt(folder, "ep.ts", share, seen, copy, &current)), verdict);
    ::close(folder);
}

void TestSourceMetadataGuard::sameBytesWhereEditsLand_data()
{
    using Guard = SourceMetadataGuard;
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("editAt"); // -1: none
    QTest::addColumn<qint64>("copySize");
    QTest::addColumn<int>("verdict");
    using AtRemoval = Guard::AtRemoval;
    const qint64 large = qint64(64) << 20;
    const qint64 middle = large - 2 * Guard::kCompareEndBytes;
    // The centre of the first block spread between the ends, and a byte
    // half way to the next one.
    const qint64 firstBlock = Guard::kCompareEndBytes + middle / (2 * Guard::kCompareSpreadBlocks);
    const qint64 betweenBlocks = firstBlock + middle / (2 * Guard::kCompareSpreadBlocks);
    QTest::newRow("small, same bytes") << qint64(300000) << qint64(-1) << qint64(300000) << int(AtRemoval::Unchanged);
    QTest::newRow("small, one byte in its middle differs")
        << qint64(300000) << qint64(150000) << qint64(300000) << int(AtRemoval::Changed);
    QTest::newRow("empty") << qint64(0) << qint64(-1) << qint64(0) << int(AtRemoval::Unchanged);
    QTest::newRow("large, same bytes") << large << qint64(-1) << large << int(AtRemoval::Unchanged);
    QTest::newRow("large, a tag rewritten at its start") << large << qint64(100) << large << int(AtRemoval::Changed);
    QTest::newRow("large, an index rewritten at its end") << large << large - 10 << large << int(AtRemoval::Changed);
    QTest::newRow("large, a byte within a spread block") << large << firstBlock << large << int(AtRemoval::Changed);
    // What the bounded compare cannot see, as the README says.
    QTest::newRow("large, a byte between spread blocks") << large << betweenBlocks << large << int(AtRemoval::Unchanged);
    QTest::newRow("the copy ends early") << qint64(300000) << qint64(-1) << qint64(200000) << int(AtRemoval::Unknown);
}

// The compare a share without change times of its own needs: the bytes
// of both files where an in-place edit lands.
void TestSourceMetadataGuard::sameBytesWhereEditsLand()
{
    QFETCH(qint64, size);
    QFETCH(qint64, editAt);
    QFETCH(qint64, copySize);
    QFETCH(int, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Sparse files with a pattern at each MiB, so that a block read from
    // the wrong place differs too.
    const auto make = [&dir](const char *name, qint64 length, qint64 flipAt) {
        const int fd = ::open(NativePath::encode(dir.filePath(QString::fromLatin1(name))).constData(),
                              O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, off_t(length)) != 0)
            return -1;
        for (qint64 at = 0; at + 8 <= length; at += qint64(1) << 20) {
            const QByteArray mark = QByteArray::number(at / (qint64(1) << 20)).rightJustified(8, '.');
            if (::pwrite(fd, mark.constData(), 8, off_t(at)) != 8)
                return -1;
        }
        if (flipAt >= 0 && ::pwrite(fd, "!", 1, off_t(flipAt)) != 1)
            return -1;
        return fd;
    };
    const int source = make("source", size, editAt);
    const int copy = make("copy", copySize, -1);
    QVERIFY(source >= 0 && copy >= 0);
    QCOMPARE(int(SourceMetadataGuard::sameBytesWhereEditsLand(source, copy, size)), verdict);
    ::close(source);
    ::close(copy);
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
