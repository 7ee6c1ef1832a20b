#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/VolumeUtils.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

QString makeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("data"))
{
    PelmoraTest::writeFile(path, bytes);
    return path;
}

// One run of the engine with its flags, log and progress records.
struct Run
{
    TransferOperationContext ctx;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QStringList logs;
    QList<ProgressInfo> records;
    std::function<void(const ProgressInfo &)> onProgress;
    QString error;

    explicit Run(int policy = 0)
    {
        ctx.cancelRequested = &cancel;
        ctx.skipRequested = &skip;
        ctx.log = [this](const QString &line) { logs.append(line); };
        ctx.progress = [this](const ProgressInfo &p) {
            ctx.lastNotifyMs = 0; // every chunk reports, so tests can act between chunks
            records.append(p);
            if (onProgress)
                onProgress(p);
        };
        ctx.options.autoRename = policy == 1;
        ctx.options.overwrite = policy == 2;
        ctx.options.skipExisting = policy == 0;
        ctx.executionId = u"run1"_qs;
    }
    void plan(const QString &path)
    {
        const QFileInfo info(path);
        ctx.validateSource = true;
        ctx.plannedSize = info.size();
        ctx.plannedMtimeMs = info.lastModified().toMSecsSinceEpoch();
        ctx.plannedMtimeKnown = true;
    }
    bool copy(const QString &source, const QString &destination)
    {
        return CopyOperation::runFile(ctx, source, destination, &error);
    }
    bool move(const QString &source, const QString &destination)
    {
        return MoveOperation::runToPath(ctx, source, destination, &error);
    }
};

// Every partial or backup file below root.
QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(u".pelmora-"_qs))
            found.append(path);
    }
    return found;
}

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131) % 251);
    return bytes;
}

int crashHelper(const QStringList &args)
{
    // copy <source> <destination> <execution id>: blocks in the middle of the copy.
    if (args.size() != 4 || args.at(0) != u"copy"_qs)
        return 2;
    TransferOperationContext ctx;
    ctx.executionId = args.at(3);
    ctx.options.overwrite = true;
    bool announced = false;
    ctx.progress = [&](const ProgressInfo &p) {
        ctx.lastNotifyMs = 0;
        if (!announced && p.fileDoneBytes > 0 && p.fileDoneBytes < p.fileTotalBytes) {
            announced = true;
            std::fputs("copying\n", stdout);
            std::fflush(stdout);
            QThread::sleep(60); // the parent kills us here
        }
    };
    ctx.lastNotifyMs = 0;
    return CopyOperation::runFile(ctx, args.at(1), args.at(2)) ? 0 : 1;
}

} // namespace

class TestCopyOperation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void filePolicies_data();
    void filePolicies();
    void folderPolicies_data();
    void folderPolicies();
    void copyIntoItselfIsRefused();
    void linksAreCopiedAsLinks();
    void truncationWhileReadIsSkippedAsChanged_data();
    void truncationWhileReadIsSkippedAsChanged();
    void readingPastTheOpenedSizeIsAFailure();
    void sourceChangedBeforeCopy_data();
    void sourceChangedBeforeCopy();
    void sourceChangedDuringCopy_data();
    void sourceChangedDuringCopy();
    void userSkipMidFile();
    void emergencyStopMidFolder();
    void samePathAndMissingSource();
    void hiddenAndEmptyFiles();
    void folderProgressNeverGoesBack();
    void fastMoveReportsAndSkips();
    void moveProgressPriorityCopiesThenDeletes();
    void concurrentCopiesToOneDestination();
    void crashMidCopyLeavesNoTruncatedDestination_data();
    void crashMidCopyLeavesNoTruncatedDestination();
    void listsOfSources();
    void autoRenameWinsOverOverwrite();

private:
    // Destination roots: this file system, and a tmpfs when one can be mounted.
    QString destinationRoot(bool crossFs) const { return crossFs ? m_tmpfs : m_work.path(); }
    void addFsRows(const char *name, std::function<void(QTestData &)> fill);

    QTemporaryDir m_work;
    QTemporaryDir m_mountDir;
    QString m_tmpfs;
};

void TestCopyOperation::initTestCase()
{
    QVERIFY(m_work.isValid());
    const QString point = m_mountDir.filePath(u"tmpfs"_qs);
    QDir().mkpath(point);
    if (QProcess::execute(u"mount"_qs, {u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, u"size=64m"_qs, u"tmpfs"_qs, point}) == 0)
        m_tmpfs = point;
}

void TestCopyOperation::cleanupTestCase()
{
    if (!m_tmpfs.isEmpty())
        QProcess::execute(u"umount"_qs, {m_tmpfs});
}

void TestCopyOperation::init()
{
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, false);
    for (const QString &root : {m_work.path(), m_tmpfs}) {
        if (root.isEmpty())
            continue;
        QDir dir(root);
        for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            TransferCommon::deletePath(dir.filePath(entry));
    }
}

void TestCopyOperation::addFsRows(const char *name, std::function<void(QTestData &)> fill)
{
    fill(QTest::newRow(qPrintable(QString::fromLatin1(name) + u" / one file system"_qs)) << false);
    fill(QTest::newRow(qPrintable(QString::fromLatin1(name) + u" / across file systems"_qs)) << true);
}

void TestCopyOperation::filePolicies_data()
{
    QTest::addColumn<bool>("crossFs");
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QByteArray>("atDestination");
    QTest::addColumn<QString>("renamedName");
    QTest::addColumn<bool>("sourceStays");
    addFsRows("copy skip", [](QTestData &d) { d << false << 0 << false << 3 << QByteArray("old") << QString() << true; });
    addFsRows("copy auto-rename", [](QTestData &d) { d << false << 1 << true << 0 << QByteArray("old") << u"a (2).ts"_qs << true; });
    addFsRows("copy overwrite", [](QTestData &d) { d << false << 2 << true << 0 << QByteArray("new") << QString() << true; });
    addFsRows("move skip", [](QTestData &d) { d << true << 0 << false << 3 << QByteArray("old") << QString() << true; });
    addFsRows("move auto-rename", [](QTestData &d) { d << true << 1 << true << 0 << QByteArray("old") << u"a (2).ts"_qs << false; });
    addFsRows("move overwrite", [](QTestData &d) { d << true << 2 << true << 0 << QByteArray("new") << QString() << false; });
}

void TestCopyOperation::filePolicies()
{
    QFETCH(bool, crossFs);
    QFETCH(bool, move);
    QFETCH(int, policy);
    if (crossFs && m_tmpfs.isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), "new");
    const QString destDir = destinationRoot(crossFs) + u"/dst"_qs;
    const QString destination = makeFile(destDir + u"/a.ts"_qs, "old");

    Run run(policy);
    run.plan(source);
    const bool result = move ? run.move(source, destination) : run.copy(source, destination);
    QTEST(result, "result");
    QTEST(int(run.ctx.lastSkipReason), "reason");
    QTEST(PelmoraTest::readFile(destination), "atDestination");
    QFETCH(QString, renamedName);
    if (!renamedName.isEmpty()) {
        QCOMPARE(PelmoraTest::readFile(destDir + u"/"_qs + renamedName), QByteArray("new"));
        QCOMPARE(run.ctx.renamedCount, 1);
    }
    QTEST(QFile::exists(source), "sourceStays");
    if (!result) {
        QCOMPARE(run.error, u"同名ファイルが存在するためスキップ"_qs);
        QVERIFY(run.logs.contains(u"[Transfer] skip destination exists file=a.ts"_qs));
    }
    QCOMPARE(run.ctx.replacedCount, policy == 2 ? 1 : 0);
    QCOMPARE(leftovers(destDir), QStringList());
    QVERIFY(!TransferConflictResolver::isClaimed(destination));
}

void TestCopyOperation::folderPolicies_data()
{
    QTest::addColumn<bool>("crossFs");
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<bool>("renamedX");
    QTest::addColumn<bool>("sourceXStays");
    addFsRows("copy skip", [](QTestData &d) { d << false << 0 << true << QByteArray("old x") << false << true; });
    addFsRows("copy auto-rename", [](QTestData &d) { d << false << 1 << true << QByteArray("old x") << true << true; });
    addFsRows("copy overwrite", [](QTestData &d) { d << false << 2 << true << QByteArray("new x") << false << true; });
    // A move that had to leave a file behind says so; the file stays at the source.
    addFsRows("move skip", [](QTestData &d) { d << true << 0 << false << QByteArray("old x") << false << true; });
    addFsRows("move auto-rename", [](QTestData &d) { d << true << 1 << true << QByteArray("old x") << true << false; });
    // Overwrite merges: the existing tree is never deleted first.
    addFsRows("move overwrite", [](QTestData &d) { d << true << 2 << true << QByteArray("new x") << false << false; });
}

void TestCopyOperation::folderPolicies()
{
    QFETCH(bool, crossFs);
    QFETCH(bool, move);
    QFETCH(int, policy);
    QFETCH(bool, result);
    if (crossFs && m_tmpfs.isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString source = m_work.filePath(u"src/show"_qs);
    makeFile(source + u"/x.ts"_qs, "new x");
    makeFile(source + u"/sub/y.ts"_qs, "new y");
    QDir().mkpath(source + u"/empty"_qs);
    const QString destination = destinationRoot(crossFs) + u"/dst/show"_qs;
    makeFile(destination + u"/x.ts"_qs, "old x");
    makeFile(destination + u"/keep.ts"_qs, "keep");

    Run run(policy);
    QCOMPARE(move ? run.move(source, destination) : run.copy(source, destination), result);
    QTEST(PelmoraTest::readFile(destination + u"/x.ts"_qs), "x");
    QCOMPARE(PelmoraTest::readFile(destination + u"/sub/y.ts"_qs), QByteArray("new y"));
    QCOMPARE(PelmoraTest::readFile(destination + u"/keep.ts"_qs), QByteArray("keep"));
    QVERIFY(QFileInfo(destination + u"/empty"_qs).isDir());
    QTEST(QFile::exists(destination + u"/x (2).ts"_qs), "renamedX");
    QTEST(QFile::exists(source + u"/x.ts"_qs), "sourceXStays");
    if (policy == 0) {
        QCOMPARE(run.ctx.skippedExisting, 1);
        QCOMPARE(run.ctx.skippedBytes, 5);
    }
    if (move) {
        QCOMPARE(QFile::exists(source + u"/sub/y.ts"_qs), false);
        QCOMPARE(QFileInfo::exists(source), !result);
        if (!result)
            QCOMPARE(run.error, u"一部の項目を移動できなかったため移動元に残しました: %1"_qs.arg(source));
    }
    QCOMPARE(leftovers(destinationRoot(crossFs)), QStringList());
}

void TestCopyOperation::copyIntoItselfIsRefused()
{
    const QString folder = m_work.filePath(u"rec"_qs);
    makeFile(folder + u"/a.ts"_qs);
    for (const bool move : {false, true}) {
        Run run(2);
        const QString inside = folder + u"/sub/rec"_qs;
        QVERIFY(!(move ? run.move(folder, inside) : run.copy(folder, inside)));
        QCOMPARE(run.error, (move ? u"フォルダを自身の配下へ移動できません: %1"_qs : u"フォルダを自身の配下へコピーできません: %1"_qs)
                                .arg(folder));
        QVERIFY(!QFileInfo::exists(folder + u"/sub"_qs));
        // Reached through a link to the folder: still itself.
        const QString link = m_work.filePath(u"link"_qs);
        QFile::link(folder, link);
        QVERIFY(!(move ? run.move(folder, link + u"/sub/rec"_qs) : run.copy(folder, link + u"/sub/rec"_qs)));
        QVERIFY(!QFileInfo::exists(folder + u"/sub"_qs));
        QFile::remove(link);
    }
    QVERIFY(QFile::exists(folder + u"/a.ts"_qs));
}

void TestCopyOperation::linksAreCopiedAsLinks()
{
    const QString outside = m_work.filePath(u"outside"_qs);
    const QString precious = makeFile(outside + u"/precious.ts"_qs, "keep me");
    const QString source = m_work.filePath(u"src/tree"_qs);
    makeFile(source + u"/file.ts"_qs);
    QDir().mkpath(source);
    QVERIFY(QFile::link(outside, source + u"/dirlink"_qs));
    QVERIFY(QFile::link(u"file.ts"_qs, source + u"/relative-link"_qs));
    QVERIFY(QFile::link(u"/nowhere/at/all"_qs, source + u"/broken"_qs));

    Run copyRun(0);
    const QString copied = m_work.filePath(u"copy/tree"_qs);
    QVERIFY2(copyRun.copy(source, copied), qPrintable(copyRun.error));
    QVERIFY(QFileInfo(copied + u"/dirlink"_qs).isSymLink());
    QCOMPARE(QFile::symLinkTarget(copied + u"/dirlink"_qs), outside);
    QCOMPARE(QFile::symLinkTarget(copied + u"/relative-link"_qs), copied + u"/file.ts"_qs);
    QVERIFY(TransferCommon::isLink(copied + u"/broken"_qs));
    QCOMPARE(TransferCommon::byteSizeForPath(copied), 4);

    // Moving the tree away (copy then delete) removes the links, never their targets.
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, true);
    Run moveRun(0);
    QVERIFY2(moveRun.move(source, m_work.filePath(u"moved/tree"_qs)), qPrintable(moveRun.error));
    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(PelmoraTest::readFile(precious), QByteArray("keep me"));
    QVERIFY(QFileInfo(m_work.filePath(u"moved/tree/dirlink"_qs)).isSymLink());

    // A link in the destination where the copy needs a folder is not entered.
    const QString elsewhere = m_work.filePath(u"elsewhere"_qs);
    QDir().mkpath(elsewhere);
    makeFile(m_work.filePath(u"src2/tree/sub/new.ts"_qs));
    QDir().mkpath(m_work.filePath(u"copy2/tree"_qs));
    QVERIFY(QFile::link(elsewhere, m_work.filePath(u"copy2/tree/sub"_qs)));
    Run guarded(2);
    QVERIFY(!guarded.copy(m_work.filePath(u"src2/tree"_qs), m_work.filePath(u"copy2/tree"_qs)));
    QCOMPARE(guarded.error, u"コピー先フォルダを作成できません: %1"_qs.arg(m_work.filePath(u"copy2/tree/sub"_qs)));
    QVERIFY(QDir(elsewhere).isEmpty());

    // A single link as the item is a link at the destination too.
    Run single(0);
    QVERIFY(single.copy(copied + u"/dirlink"_qs, m_work.filePath(u"one-link"_qs)));
    QVERIFY(QFileInfo(m_work.filePath(u"one-link"_qs)).isSymLink());
}

void TestCopyOperation::truncationWhileReadIsSkippedAsChanged_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move by copy then delete") << true;
}

void TestCopyOperation::truncationWhileReadIsSkippedAsChanged()
{
    QFETCH(bool, move);
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, true);
    const qint64 size = 3 * CopyOperation::kChunkBytes + 17;
    const QString source = makeFile(m_work.filePath(u"src/big.ts"_qs), pattern(size));
    const QString destination = m_work.filePath(u"dst/big.ts"_qs);
    Run run(2);
    // The source loses its tail while it is read (a failing disk, a truncating writer).
    run.onProgress = [&](const ProgressInfo &p) {
        if (p.state == 2 && p.fileDoneBytes == 0)
            QFile::resize(source, CopyOperation::kChunkBytes);
    };
    QVERIFY(!(move ? run.move(source, destination) : run.copy(source, destination)));
    // What is told is what happened: the file changed while it was read
    // (never a size "mismatch" between two equal sizes).
    QCOMPARE(run.error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
    QCOMPARE(run.ctx.lastSkipReason, TransferSkipReason::SourceChanged);
    QVERIFY(!QFile::exists(destination));
    QVERIFY(QFile::exists(source));
    QCOMPARE(leftovers(m_work.filePath(u"dst"_qs)), QStringList());
}

void TestCopyOperation::readingPastTheOpenedSizeIsAFailure()
{
    // A file whose reported size is not its content (size 0, content follows).
    const QString source = u"/proc/self/status"_qs;
    if (QFileInfo(source).size() != 0)
        QSKIP("this kernel reports a size for /proc files");
    Run run(2);
    const QString destination = m_work.filePath(u"status"_qs);
    QVERIFY(!run.copy(source, destination));
    QVERIFY(!QFile::exists(destination));
    QCOMPARE(leftovers(m_work.path()), QStringList());
}

void TestCopyOperation::sourceChangedBeforeCopy_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("logStart");
    QTest::newRow("copy, grown") << false << u"size"_qs << 1 << u"[Transfer] skip changed source file=a.ts plannedSize=4 currentSize=6"_qs;
    QTest::newRow("copy, touched") << false << u"mtime"_qs << 1 << u"[Transfer] skip changed source file=a.ts plannedSize=4 currentSize=4"_qs;
    QTest::newRow("copy, gone") << false << u"delete"_qs << 2 << QString();
    QTest::newRow("move, grown") << true << u"size"_qs << 1 << u"[Transfer] skip changed source file=a.ts"_qs;
    QTest::newRow("move, touched") << true << u"mtime"_qs << 1 << u"[Transfer] skip changed source file=a.ts"_qs;
    QTest::newRow("move, gone") << true << u"delete"_qs << 2 << QString();
}

void TestCopyOperation::sourceChangedBeforeCopy()
{
    QFETCH(bool, move);
    QFETCH(QString, change);
    QFETCH(QString, logStart);
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), "data");
    Run run(2);
    run.plan(source);
    if (change == u"size"_qs) {
        makeFile(source, "data++");
    } else if (change == u"mtime"_qs) {
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    } else {
        QFile::remove(source);
    }
    const QString destination = m_work.filePath(u"dst/a.ts"_qs);
    QVERIFY(!(move ? run.move(source, destination) : run.copy(source, destination)));
    QTEST(int(run.ctx.lastSkipReason), "reason");
    QCOMPARE(run.error, SourceMetadataGuard::userMessage(run.ctx.lastSkipReason));
    if (!logStart.isEmpty()) {
        QCOMPARE(run.logs.size(), 1);
        QVERIFY2(run.logs.first().startsWith(logStart), qPrintable(run.logs.first()));
    }
    QVERIFY(!QFileInfo::exists(m_work.filePath(u"dst"_qs)) || QDir(m_work.filePath(u"dst"_qs)).isEmpty());
    QCOMPARE(QFile::exists(source), change != u"delete"_qs);
}

void TestCopyOperation::sourceChangedDuringCopy_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move by copy then delete") << true;
}

void TestCopyOperation::sourceChangedDuringCopy()
{
    QFETCH(bool, move);
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, true);
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), pattern(2 * CopyOperation::kChunkBytes));
    const QString destination = makeFile(m_work.filePath(u"dst/a.ts"_qs), "old");
    Run run(2);
    run.plan(source);
    run.onProgress = [&](const ProgressInfo &p) {
        if (p.fileDoneBytes == CopyOperation::kChunkBytes) {
            QFile f(source);
            if (f.open(QIODevice::Append))
                f.write("appended by the recorder");
        }
    };
    QVERIFY(!(move ? run.move(source, destination) : run.copy(source, destination)));
    QCOMPARE(run.ctx.lastSkipReason, TransferSkipReason::SourceChanged);
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("old"));
    QVERIFY(QFile::exists(source));
    QCOMPARE(leftovers(m_work.filePath(u"dst"_qs)), QStringList());
}

void TestCopyOperation::userSkipMidFile()
{
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), pattern(3 * CopyOperation::kChunkBytes));
    const QString destination = makeFile(m_work.filePath(u"dst/a.ts"_qs), "old");
    Run run(2);
    run.onProgress = [&](const ProgressInfo &p) {
        if (p.fileDoneBytes > 0)
            run.skip = true;
    };
    QVERIFY(run.copy(source, destination));
    QCOMPARE(run.error, u"ファイルをスキップしました。"_qs);
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("old"));
    QCOMPARE(leftovers(m_work.filePath(u"dst"_qs)), QStringList());
    // A move that starts with the flag set does nothing.
    QVERIFY(!run.move(source, destination));
    QCOMPARE(run.error, u"ファイルをスキップしました。"_qs);
    QVERIFY(QFile::exists(source));
}

void TestCopyOperation::emergencyStopMidFolder()
{
    const QString source = m_work.filePath(u"src/tree"_qs);
    makeFile(source + u"/1.ts"_qs, "one");
    makeFile(source + u"/2.ts"_qs, pattern(2 * CopyOperation::kChunkBytes));
    makeFile(source + u"/3.ts"_qs, "three");
    const QString destination = m_work.filePath(u"dst/tree"_qs);
    Run run(0);
    run.onProgress = [&](const ProgressInfo &p) {
        if (p.fileName == u"2.ts"_qs && p.fileDoneBytes > 0)
            run.cancel = true;
    };
    QVERIFY(!run.copy(source, destination));
    QCOMPARE(run.error, u"緊急停止されました。"_qs);
    QCOMPARE(PelmoraTest::readFile(destination + u"/1.ts"_qs), QByteArray("one"));
    QVERIFY(!QFile::exists(destination + u"/2.ts"_qs));
    QVERIFY(!QFile::exists(destination + u"/3.ts"_qs));
    QCOMPARE(leftovers(destination), QStringList());
}

void TestCopyOperation::samePathAndMissingSource()
{
    const QString source = makeFile(m_work.filePath(u"a.ts"_qs), "same");
    Run run(2);
    QVERIFY(!run.copy(source, m_work.filePath(u"./x/../a.ts"_qs)));
    QCOMPARE(run.error, u"同一パスにはコピーできません: %1"_qs.arg(source));
    QCOMPARE(PelmoraTest::readFile(source), QByteArray("same"));
    QCOMPARE(leftovers(m_work.path()), QStringList());

    const QString missing = m_work.filePath(u"missing.ts"_qs);
    QVERIFY(!run.copy(missing, m_work.filePath(u"b.ts"_qs)));
    QCOMPARE(run.error, u"コピー元が存在しません: %1"_qs.arg(missing));
    QVERIFY(!run.move(missing, m_work.filePath(u"b.ts"_qs)));
    QCOMPARE(run.error, u"移動元が存在しません: %1"_qs.arg(missing));
}

void TestCopyOperation::hiddenAndEmptyFiles()
{
    const QString source = m_work.filePath(u"src/tree"_qs);
    makeFile(source + u"/.hidden"_qs, "secret");
    makeFile(source + u"/empty.ts"_qs, QByteArray());
    Run run(0);
    const QString destination = m_work.filePath(u"dst/tree"_qs);
    QVERIFY(run.copy(source, destination));
    QVERIFY(!QFile::exists(destination + u"/.hidden"_qs));
    QVERIFY(QFile::exists(destination + u"/empty.ts"_qs));
    QCOMPARE(QFileInfo(destination + u"/empty.ts"_qs).size(), 0);

    // Moving such a folder leaves the hidden file where it was and says so.
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, true);
    Run moveRun(1);
    QVERIFY(!moveRun.move(source, m_work.filePath(u"moved"_qs)));
    QCOMPARE(PelmoraTest::readFile(source + u"/.hidden"_qs), QByteArray("secret"));
    QVERIFY(!QFile::exists(source + u"/empty.ts"_qs));
}

void TestCopyOperation::folderProgressNeverGoesBack()
{
    const QString source = m_work.filePath(u"src/tree"_qs);
    for (int i = 0; i < 5; ++i)
        makeFile(source + u"/f%1.ts"_qs.arg(i), pattern(CopyOperation::kChunkBytes + i));
    makeFile(m_work.filePath(u"dst/tree/f2.ts"_qs), "exists");
    Run run(0);
    run.ctx.overallTotalBytes = TransferCommon::byteSizeForPath(source);
    run.ctx.elapsedMs = 10;
    QVERIFY(run.copy(source, m_work.filePath(u"dst/tree"_qs)));
    qint64 last = -1;
    for (const ProgressInfo &p : std::as_const(run.records)) {
        QVERIFY2(p.doneBytes >= last, qPrintable(u"%1 after %2"_qs.arg(p.doneBytes).arg(last)));
        last = p.doneBytes;
    }
    QCOMPARE(last, run.ctx.overallTotalBytes);
    QCOMPARE(run.ctx.completedBytes, 0); // the worker accounts for the item itself
}

void TestCopyOperation::fastMoveReportsAndSkips()
{
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), "move me");
    const QString destination = m_work.filePath(u"dst/a.ts"_qs);
    Run run(0);
    QVERIFY(run.move(source, destination));
    QCOMPARE(run.records.size(), 2);
    QCOMPARE(run.records.first().state, 3);
    QCOMPARE(run.records.first().fileProgressText, u"完了待ち"_qs);
    QCOMPARE(run.records.last().fileProgressText, u"100%"_qs);
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("move me"));

    const QString second = makeFile(m_work.filePath(u"src/a.ts"_qs), "second");
    Run skipRun(0);
    QVERIFY(!skipRun.move(second, destination));
    QCOMPARE(skipRun.ctx.lastSkipReason, TransferSkipReason::DestinationExists);
    QVERIFY(QFile::exists(second));
}

void TestCopyOperation::moveProgressPriorityCopiesThenDeletes()
{
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, true);
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), "payload");
    const QString destination = m_work.filePath(u"dst/a.ts"_qs);
    Run run(0);
    run.plan(source);
    QVERIFY(run.move(source, destination));
    QCOMPARE(run.records.first().state, 4);
    QCOMPARE(run.records.last().state, 4);
    QCOMPARE(run.records.last().filePercent, 100);
    QVERIFY(std::any_of(run.records.cbegin(), run.records.cend(), [](const ProgressInfo &p) {
        return p.state == 2 && p.statusText == u"コピー後削除（移動）"_qs;
    }));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("payload"));
}

void TestCopyOperation::concurrentCopiesToOneDestination()
{
    const QString big = makeFile(m_work.filePath(u"src/big.ts"_qs), pattern(3 * CopyOperation::kChunkBytes));
    const QString small = makeFile(m_work.filePath(u"src/small.ts"_qs), "small");
    const QString destination = m_work.filePath(u"dst/one.ts"_qs);
    QSemaphore midway;
    QSemaphore resume;
    bool firstResult = false;
    QString firstError;
    QThread *first = QThread::create([&] {
        Run run(2);
        run.onProgress = [&](const ProgressInfo &p) {
            if (p.fileDoneBytes == CopyOperation::kChunkBytes) {
                midway.release();
                resume.acquire();
            }
        };
        firstResult = run.copy(big, destination);
        firstError = run.error;
    });
    first->start();
    QVERIFY(midway.tryAcquire(1, 30000));
    bool secondResult = true;
    QString secondError;
    QThread *second = QThread::create([&] {
        Run run(2);
        secondResult = run.copy(small, destination);
        secondError = run.error;
    });
    second->start();
    QVERIFY(second->wait(30000));
    resume.release();
    QVERIFY(first->wait(30000));
    delete first;
    delete second;
    QVERIFY2(firstResult, qPrintable(firstError));
    QVERIFY(!secondResult);
    QCOMPARE(secondError, u"別の転送が同じ転送先を使用中です: %1"_qs.arg(destination));
    QCOMPARE(PelmoraTest::readFile(destination), PelmoraTest::readFile(big));
    QCOMPARE(leftovers(m_work.filePath(u"dst"_qs)), QStringList());
    QVERIFY(!TransferConflictResolver::isClaimed(destination));
}

void TestCopyOperation::crashMidCopyLeavesNoTruncatedDestination_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new destination") << false;
    QTest::newRow("replacing a file") << true;
}

void TestCopyOperation::crashMidCopyLeavesNoTruncatedDestination()
{
    QFETCH(bool, existing);
    const QByteArray content = pattern(16 * CopyOperation::kChunkBytes);
    const QString source = makeFile(m_work.filePath(u"src/large.ts"_qs), content);
    const QString destination = m_work.filePath(u"dst/large.ts"_qs);
    if (existing)
        makeFile(destination, "the old recording");
    const QString executionId = u"crash-run"_qs;

    QScopedPointer<QProcess> child(PelmoraTest::startHelper({u"copy"_qs, source, destination, executionId}));
    QVERIFY(child->waitForStarted(10000));
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += child->readAllStandardOutput()).contains("copying")
                                 || child->state() == QProcess::NotRunning,
                             30000);
    // Ended before the middle of the copy: say how, for the log.
    QVERIFY2(child->state() == QProcess::Running,
             qPrintable(u"the copying child ended (exit %1, status %2): %3 %4"_qs.arg(
                 QString::number(child->exitCode()), QString::number(int(child->exitStatus())),
                 QString::fromLocal8Bit(output), QString::fromLocal8Bit(child->readAllStandardError().right(2000)))));
    child->kill();
    QVERIFY(child->waitForFinished(10000));

    if (existing)
        QCOMPARE(PelmoraTest::readFile(destination), QByteArray("the old recording"));
    else
        QVERIFY(!QFile::exists(destination));
    const QStringList left = leftovers(m_work.filePath(u"dst"_qs));
    QCOMPARE(left.size(), 1);
    QVERIFY(TransferConflictResolver::isOwnedPartialPath(left.first(), executionId));
    QVERIFY(QFileInfo(left.first()).size() < content.size());

    // The next run writes the complete file; the dead run's partial file is
    // left for the recovery journal, which knows its execution id.
    Run run(2);
    QVERIFY(run.copy(source, destination));
    QCOMPARE(QFileInfo(destination).size(), content.size());
}

void TestCopyOperation::listsOfSources()
{
    const QString a = makeFile(m_work.filePath(u"src/a.ts"_qs), "a");
    const QString b = makeFile(m_work.filePath(u"src/b.ts"_qs), "b");
    const QString folder = m_work.filePath(u"dst"_qs);
    Run run(0);
    QVERIFY(CopyOperation::runToDirectory(run.ctx, {a, b}, folder, &run.error));
    QCOMPARE(run.logs, (QStringList{u"コピー: %1"_qs.arg(a), u"コピー: %1"_qs.arg(b)}));
    QVERIFY(CopyOperation::runToDirectory(run.ctx, {}, folder, &run.error));
    run.logs.clear();
    const QString moved = m_work.filePath(u"moved"_qs);
    QVERIFY(MoveOperation::runToDirectory(run.ctx, {a, b}, moved, &run.error));
    QCOMPARE(run.logs, (QStringList{u"移動: %1"_qs.arg(a), u"移動: %1"_qs.arg(b)}));
    QVERIFY(QFile::exists(moved + u"/b.ts"_qs));
    run.cancel = true;
    QVERIFY(!MoveOperation::runToDirectory(run.ctx, {moved + u"/a.ts"_qs}, folder, &run.error));
    QCOMPARE(run.error, u"緊急停止されました。"_qs);
}

void TestCopyOperation::autoRenameWinsOverOverwrite()
{
    const QString source = makeFile(m_work.filePath(u"src/a.ts"_qs), "new");
    const QString destination = makeFile(m_work.filePath(u"dst/a.ts"_qs), "old");
    Run run(2);
    run.ctx.options.autoRename = true;
    QVERIFY(run.copy(source, destination));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("old"));
    QCOMPARE(PelmoraTest::readFile(m_work.filePath(u"dst/a (2).ts"_qs)), QByteArray("new"));
    QVERIFY(run.logs.contains(u"名前を変更して転送: a (2).ts"_qs));
}

PELMORA_TEST_MAIN_WITH_HELPER(TestCopyOperation, crashHelper)
#include "tst_copyoperation.moc"
