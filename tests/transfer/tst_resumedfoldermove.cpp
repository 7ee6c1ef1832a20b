#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A folder moved to another file system by copy and delete, killed after
// some of its files were put in place, then resumed. What the interrupted run
// left at the destination counts done (nothing is copied twice), but a
// source goes only on a proof that it still holds what that run read: the
// record that run made of the file, or, on a local disk, a change time from
// before that run began. A file rewritten while the program was down, its
// modification time put back, is kept whole. A folder's move records its
// files in batches, every one of them before any of its sources goes.
class TestResumedFolderMove : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void resumedFolderRemovesOnlyProvenSources_data();
    void resumedFolderRemovesOnlyProvenSources();
    void folderMoveRecordsEveryFileBeforeItsSourcesGo();

private:
    QString m_work;
    QString m_other;
    std::unique_ptr<QTemporaryDir> m_workDir;
    std::unique_ptr<QTemporaryDir> m_otherDir;
};

// Named, not anonymous: the area's sources are built together.
namespace ResumedFolder {

qint64 coarseNowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 changedNs(const QString &path)
{
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

void setMtime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// 64 bytes rewritten in place and the modification time put back.
bool rewriteKeepingTime(const QString &path, QByteArray *bytes)
{
    const QByteArray patch(64, 'x');
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::pwrite(fd, patch.constData(), size_t(patch.size()), 100) == patch.size();
    ::close(fd);
    setMtime(path, 1700000000);
    bytes->replace(100, patch.size(), patch);
    return written;
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7) % 251);
    return bytes;
}

struct FolderRun
{
    TransferOperationContext ctx;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QStringList logs;
    QString error;
    FolderRun()
    {
        ctx.cancelRequested = &cancel;
        ctx.skipRequested = &skip;
        ctx.log = [this](const QString &line) { logs.append(line); };
        ctx.options.skipExisting = true;
        ctx.executionId = u"6a1c1c9e-3a55-4d1e-9d8e-2b7d1e0f4a22"_s;
    }
};

} // namespace ResumedFolder

void TestResumedFolderMove::init()
{
    PelmoraTest::useFreshDataRoot(u"resumedfolder"_s);
    m_workDir = std::make_unique<QTemporaryDir>();
    m_otherDir = std::make_unique<QTemporaryDir>(u"/dev/shm/pelmora-resumedfolder-XXXXXX"_s);
    QVERIFY(m_workDir->isValid());
    struct stat here;
    struct stat there;
    if (!m_otherDir->isValid() || ::stat(NativePath::encode(m_workDir->path()).constData(), &here) != 0
        || ::stat(NativePath::encode(m_otherDir->path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        QSKIP("no tmpfs at /dev/shm beside the temporary folder");
    m_work = m_workDir->path();
    m_other = m_otherDir->path();
}

void TestResumedFolderMove::resumedFolderRemovesOnlyProvenSources_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("startNotedAhead");
    QTest::newRow("recorded, unchanged") << true << false << false;
    QTest::newRow("recorded, one file rewritten while down") << true << true << false;
    QTest::newRow("not recorded, unchanged since before the run") << false << false << false;
    QTest::newRow("not recorded, one file rewritten while down") << false << true << false;
    // The interrupted run's start noted by a clock an hour ahead, set right
    // since: the change times prove nothing, every source is kept.
    QTest::newRow("not recorded, unchanged, start noted an hour ahead") << false << false << true;
    QTest::newRow("not recorded, one file rewritten while down, start noted an hour ahead") << false << true << true;
}

void TestResumedFolderMove::resumedFolderRemovesOnlyProvenSources()
{
    using namespace ResumedFolder;
    QFETCH(bool, recorded);
    QFETCH(bool, rewritten);
    QFETCH(bool, startNotedAhead);
    const QString folder = m_work + u"/season"_s;
    const QString target = m_other + u"/out/season"_s;
    const QStringList names = {u"ep1.ts"_s, u"sub/ep2.ts"_s, u"ep3.ts"_s};
    QHash<QString, QByteArray> bytes;
    QList<PlacedFileRecord> records;
    for (int i = 0; i < names.size(); ++i) {
        const QString source = folder + u'/' + names.at(i);
        const QString copy = target + u'/' + names.at(i);
        bytes.insert(names.at(i), pattern(20000 + i, i));
        QVERIFY(PelmoraTest::writeFile(source, bytes.value(names.at(i))));
        setMtime(source, 1700000000);
        // What the interrupted run put in place: the whole file, the source's time.
        QVERIFY(PelmoraTest::writeFile(copy, bytes.value(names.at(i))));
        setMtime(copy, 1700000000);
        struct stat made;
        struct stat read;
        QVERIFY(::lstat(NativePath::encode(copy).constData(), &made) == 0);
        QVERIFY(::lstat(NativePath::encode(source).constData(), &read) == 0);
        records.append(PlacedFileRecord::of(source, copy, true, made, read));
    }
    // The interrupted run began after the files were last changed (without
    // a record only that proves a source), or, with records, before.
    qint64 lastChange = 0;
    for (const QString &name : names)
        lastChange = std::max(lastChange, changedNs(folder + u'/' + name));
    QTRY_VERIFY(coarseNowNs() > lastChange + 2000000);
    qint64 runStartedMs = recorded ? QDateTime::currentMSecsSinceEpoch() - 60000 : coarseNowNs() / 1000000;
    QTRY_VERIFY(coarseNowNs() / 1000000 > runStartedMs);
    if (startNotedAhead)
        runStartedMs += 3600 * 1000;
    const QString changedName = names.at(1);
    QByteArray changedBytes = bytes.value(changedName);
    if (rewritten)
        QVERIFY(rewriteKeepingTime(folder + u'/' + changedName, &changedBytes));

    FolderRun run;
    run.ctx.resumeSinceMs = runStartedMs;
    run.ctx.resumeIsMove = true;
    if (recorded)
        run.ctx.setResumedPlacements(records);
    const bool ok = MoveOperation::runToPath(run.ctx, folder, target, &run.error);

    if (startNotedAhead) {
        // Kept and told, each by name; every copy that run left counted
        // done, the rewritten source whole beside its copy.
        QVERIFY2(ok, qPrintable(run.error + u'\n' + run.logs.join(u'\n')));
        QCOMPARE(run.ctx.keptUnproven.size(), names.size());
        QCOMPARE(run.ctx.resumedDoneCount, int(names.size()));
        for (const QString &name : names) {
            QCOMPARE(PelmoraTest::readFile(folder + u'/' + name), name == changedName ? changedBytes : bytes.value(name));
            QCOMPARE(PelmoraTest::readFile(target + u'/' + name), bytes.value(name));
            QVERIFY2(run.logs.join(u'\n').contains(folder + u'/' + name), qPrintable(run.logs.join(u'\n')));
        }
        return;
    }
    if (!rewritten) {
        QVERIFY2(ok, qPrintable(run.error + u'\n' + run.logs.join(u'\n')));
        QVERIFY(!QFileInfo::exists(folder));
        for (const QString &name : names)
            QCOMPARE(PelmoraTest::readFile(target + u'/' + name), bytes.value(name));
        return;
    }
    // The changed file stays whole at its source; the others moved.
    QCOMPARE(PelmoraTest::readFile(folder + u'/' + changedName), changedBytes);
    for (const QString &name : names) {
        if (name != changedName)
            QVERIFY2(!QFileInfo::exists(folder + u'/' + name), qPrintable(name));
    }
    QCOMPARE(PelmoraTest::filesUnder(folder), QStringList{changedName});
    if (recorded) {
        // The recorded copy of what it was goes: filed again, it arrives whole.
        QVERIFY(!ok);
        QVERIFY(!QFileInfo::exists(target + u'/' + changedName));
        QCOMPARE(run.ctx.skippedChanged, 1);
    } else {
        // A copy nobody recorded is not taken for the run's to the point of
        // deleting its source: both stay, the user is told the source was
        // kept for want of a proof, by its name, and the move goes on.
        QVERIFY2(ok, qPrintable(run.error + u'\n' + run.logs.join(u'\n')));
        QCOMPARE(run.ctx.keptUnproven, QStringList{folder + u'/' + changedName});
        QCOMPARE(PelmoraTest::readFile(target + u'/' + changedName), bytes.value(changedName));
        const QString told = run.logs.join(u'\n');
        QVERIFY2(told.contains(u"前回中断した移動の移動元が読み取った時のままか確かめられないため、移動元を残しました: "_s + folder
                               + u'/' + changedName),
                 qPrintable(told));
    }
}

void TestResumedFolderMove::folderMoveRecordsEveryFileBeforeItsSourcesGo()
{
    using namespace ResumedFolder;
    const QString folder = m_work + u"/season"_s;
    QSet<QString> sources;
    // Small files read ahead on helper threads, and one copied chunk by chunk.
    for (int i = 0; i < 40; ++i) {
        const QString path = folder + u"/clip %1.ts"_s.arg(i);
        QVERIFY(PelmoraTest::writeFile(path, pattern(3000 + i, i)));
        sources.insert(path);
    }
    const QString large = folder + u"/sub/long.ts"_s;
    QVERIFY(PelmoraTest::writeFile(large, pattern(9 * 1024 * 1024, 3)));
    sources.insert(large);

    FolderRun run;
    QList<QList<PlacedFileRecord>> saves;
    run.ctx.notePlacements = [&](const QList<PlacedFileRecord> &records) { saves.append(records); };
    QSet<QString> recordedBeforeRemoval;
    bool removalSeen = false;
    run.ctx.durabilityHook = [&](TransferOperationContext::DurabilityStep step, const QString &) {
        if (step == TransferOperationContext::DurabilityStep::RemoveSource && !removalSeen) {
            removalSeen = true;
            for (const QList<PlacedFileRecord> &save : std::as_const(saves)) {
                for (const PlacedFileRecord &record : save)
                    recordedBeforeRemoval.insert(record.source);
            }
        }
        return true;
    };
    const QString target = m_other + u"/out/season"_s;
    QVERIFY2(MoveOperation::runToPath(run.ctx, folder, target, &run.error), qPrintable(run.error));
    QVERIFY(removalSeen);
    QCOMPARE(recordedBeforeRemoval, sources);
    // Each record names the very file at its destination.
    for (const QList<PlacedFileRecord> &save : std::as_const(saves)) {
        for (const PlacedFileRecord &record : save) {
            QVERIFY(record.move);
            QVERIFY2(record.placedFileIsThere(), qPrintable(record.destination));
        }
    }
    // Batched: not one save a file.
    QVERIFY2(saves.size() < 5, qPrintable(QString::number(saves.size())));
}

PELMORA_TEST_MAIN(TestResumedFolderMove)
#include "tst_resumedfoldermove.moc"
