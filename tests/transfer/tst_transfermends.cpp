#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/DirectTransferPrep.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using Step = TransferOperationContext::DurabilityStep;

// Writes bytes under a path given as NativePath text (any bytes allowed).
QString writeRaw(const QString &path, const QByteArray &bytes = QByteArrayLiteral("data"))
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    TransferCommon::makePath(path.left(slash));
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return QString();
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok ? path : QString();
}

QByteArray readRaw(const QString &path)
{
    QByteArray out;
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

bool exists(const QString &path)
{
    return TransferCommon::entryExists(path);
}

// Names in a folder exactly as the file system holds them.
QList<QByteArray> rawNames(const QString &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(NativePath::encode(folder).constData());
    if (!dir)
        return names;
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Every partial or backup file below root, found by walking with readdir.
QStringList mendLeftovers(const QString &root)
{
    QStringList found;
    QList<TransferCommon::ListedEntry> entries;
    if (!TransferCommon::listFolder(root, true, &entries))
        return found;
    for (const TransferCommon::ListedEntry &e : std::as_const(entries)) {
        const QString path = root + QLatin1Char('/') + e.name;
        if (e.kind == TransferCommon::EntryKind::Directory)
            found += mendLeftovers(path);
        else if (e.name.contains(u".pelmora-"_qs))
            found.append(path);
    }
    return found;
}

qint64 mtimeNs(const QString &path)
{
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// How a source looks when a resumed move comes to it.
enum class ResumedChange {
    None,
    GrownAtRemoval,     // appended to right before its removal
    RewrittenWhileDown, // 64 bytes rewritten in place and the time put back before the start
    NoRecord,           // unchanged, but the journal holds no record of the read (an older one)
    NoRecordOlderThanRun, // the same, and on a local disk nothing changed it since before that run began
};

// The clock the file systems stamp change times with.
qint64 coarseNowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void setMtime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QByteArray mendPattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131) % 251);
    return bytes;
}

struct MendRun
{
    TransferOperationContext ctx;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QStringList logs;
    std::function<void(const ProgressInfo &)> onProgress;
    QString error;

    explicit MendRun(int policy = 0)
    {
        ctx.cancelRequested = &cancel;
        ctx.skipRequested = &skip;
        ctx.log = [this](const QString &line) { logs.append(line); };
        ctx.progress = [this](const ProgressInfo &p) {
            ctx.lastNotifyMs = 0;
            if (onProgress)
                onProgress(p);
        };
        ctx.options.autoRename = policy == 1;
        ctx.options.overwrite = policy == 2;
        ctx.options.skipExisting = policy == 0;
        ctx.executionId = u"5f0c1c9e-3a55-4d1e-9d8e-2b7d1e0f4a11"_qs;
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

// A broadcast title of Japanese characters, three bytes each in UTF-8.
QString japaneseTitle(int characters)
{
    const QString pool = u"ドキュメント７２時間・深夜の商店街で出会った人々の物語「春の特別編」再放送"_qs;
    QString title;
    for (int i = 0; i < characters; ++i)
        title += pool.at(i % pool.size());
    return title;
}

} // namespace

class TestTransferMends : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void derivedNamesFitNameMax_data();
    void derivedNamesFitNameMax();
    void longNamesArrive_data();
    void longNamesArrive();
    void longNamesOfManySmallFilesArrive_data();
    void longNamesOfManySmallFilesArrive();
    void autoRenameOfAFullLengthName_data();
    void autoRenameOfAFullLengthName();
    void interruptedLongNamePartialIsOwned();
    void changedFileInsideAFolderIsSkipped_data();
    void changedFileInsideAFolderIsSkipped();
    void copyThenDeleteDeletesOnlyWhatItCopied_data();
    void copyThenDeleteDeletesOnlyWhatItCopied();
    void moveKeepsModificationTime_data();
    void moveKeepsModificationTime();
    void sourceIsRemovedOnlyAfterSync_data();
    void sourceIsRemovedOnlyAfterSync();
    void failedSyncKeepsTheSource_data();
    void failedSyncKeepsTheSource();
    void sourceChangedAtADurableStepIsKept_data();
    void sourceChangedAtADurableStepIsKept();
    void resumedMoveKeepsAChangedSource_data();
    void resumedMoveKeepsAChangedSource();
    void specialFilesAreNeverOpened();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void conflictQuestionSeesNamesThatAreNotUtf8();
    void manySmallFilesReportInOrder();
    void stopOrSkipAmongManySmallFiles_data();
    void stopOrSkipAmongManySmallFiles();
    void existingFilesAmongManySmallFiles_data();
    void existingFilesAmongManySmallFiles();
    void smallFileChangedWhileReadIsSkipped_data();
    void smallFileChangedWhileReadIsSkipped();
    void smallFileNameTakenWhileReadIsKept_data();
    void smallFileNameTakenWhileReadIsKept();
    void helperThreadsChangeNothingButSpeed_data();
    void helperThreadsChangeNothingButSpeed();
    void throttledReportsEndOnEachFolderLastFile();
    void unnamedSmallFilesGetTheirNameEitherWay_data();
    void unnamedSmallFilesGetTheirNameEitherWay();

private:
    QString otherFs() const { return m_tmpfs; }

    QTemporaryDir m_work;
    QTemporaryDir m_mountDir;
    QString m_tmpfs;
};

void TestTransferMends::initTestCase()
{
    QVERIFY(m_work.isValid());
    const QString point = m_mountDir.filePath(u"tmpfs"_qs);
    QDir().mkpath(point);
    if (QProcess::execute(u"mount"_qs, {u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, u"size=128m"_qs, u"tmpfs"_qs, point}) == 0)
        m_tmpfs = point;
}

void TestTransferMends::cleanupTestCase()
{
    if (!m_tmpfs.isEmpty())
        QProcess::execute(u"umount"_qs, {m_tmpfs});
}

void TestTransferMends::init()
{
    AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, false);
    for (const QString &root : {m_work.path(), m_tmpfs}) {
        if (root.isEmpty())
            continue;
        QList<TransferCommon::ListedEntry> entries;
        TransferCommon::listFolder(root, true, &entries);
        for (const TransferCommon::ListedEntry &e : std::as_const(entries))
            TransferCommon::deletePath(root + QLatin1Char('/') + e.name);
    }
}

void TestTransferMends::derivedNamesFitNameMax_data()
{
    QTest::addColumn<QString>("name");
    // 100 Japanese characters are 300 bytes: no Linux file system takes that
    // name, but the derived names of any text must still be bounded.
    QTest::newRow("100 Japanese characters + .ts") << japaneseTitle(100) + u".ts"_qs;
    QTest::newRow("84 Japanese characters + .ts (255 bytes)") << japaneseTitle(84) + u".ts"_qs;
    QTest::newRow("254 ASCII bytes") << QString(251, QLatin1Char('a')) + u".ts"_qs;
    QTest::newRow("255 ASCII bytes") << QString(252, QLatin1Char('b')) + u".ts"_qs;
    QTest::newRow("emoji (surrogate pairs) near the cut") << QString::fromUcs4(U"\U0001F4FA").repeated(70) + u".ts"_qs;
    QTest::newRow("escaped bytes near the cut") << NativePath::decode(QByteArray(250, '\xff') + ".ts");
}

void TestTransferMends::derivedNamesFitNameMax()
{
    QFETCH(QString, name);
    const QString folder = u"/rec/番組"_qs;
    const QString destination = folder + QLatin1Char('/') + name;
    const QString id = u"5f0c1c9e-3a55-4d1e-9d8e-2b7d1e0f4a11"_qs;
    for (const QString &derived : {TransferConflictResolver::partialFilePath(destination, id),
                                   TransferConflictResolver::partialFilePath(destination, QString()),
                                   TransferConflictResolver::backupPath(destination)}) {
        QVERIFY2(derived.startsWith(folder + QLatin1Char('/')), qPrintable(derived));
        const QString derivedName = derived.mid(folder.size() + 1);
        QVERIFY2(NativePath::encodedLength(derivedName) <= 255, qPrintable(derivedName));
        // Cut on a character boundary: the bytes decode back to the same text.
        QCOMPARE(NativePath::decode(NativePath::encode(derivedName)), derivedName);
        QVERIFY(!derivedName.contains(QChar(0xFFFD)));
    }
    const QString owned = TransferConflictResolver::partialFilePath(destination, id);
    QVERIFY(TransferConflictResolver::isOwnedPartialPath(owned, id));
    QVERIFY(!TransferConflictResolver::isOwnedPartialPath(owned, u"another-run"_qs));
    QVERIFY(TransferConflictResolver::isPartialPath(owned));
    QVERIFY(TransferConflictResolver::backupPath(destination).endsWith(u".pelmora-replace-bak"_qs));
    // Two long names that share their head still get two partial files.
    const QString sibling = folder + QLatin1Char('/') + u"x"_qs + name;
    QVERIFY(TransferConflictResolver::partialFilePath(sibling, id) != owned);
}

void TestTransferMends::longNamesArrive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("crossFs");
    QTest::addColumn<bool>("inFolder");
    // The longest names a Linux file system takes: 255 bytes. 100 Japanese
    // characters would be 300 bytes, so the 100-character title mixes in
    // ASCII, as broadcast titles with episode numbers do.
    const QList<std::pair<const char *, QString>> names = {
        {"84 Japanese characters (255 bytes)", japaneseTitle(84) + u".ts"_qs},
        {"100 characters, 70 of them Japanese", japaneseTitle(70) + u" #12 - Special Edition (Rebroadcast).ts"_qs.left(30) + u".ts"_qs},
        {"254 ASCII bytes", QString(251, QLatin1Char('a')) + u".ts"_qs},
    };
    for (const auto &[label, name] : names) {
        for (const bool inFolder : {false, true}) {
            const QString where = inFolder ? u"in a folder"_qs : u"single"_qs;
            QTest::addRow("%s, copy, %s", label, qPrintable(where)) << name << false << false << inFolder;
            QTest::addRow("%s, move by rename, %s", label, qPrintable(where)) << name << true << false << inFolder;
            QTest::addRow("%s, move across file systems, %s", label, qPrintable(where)) << name << true << true << inFolder;
        }
    }
}

void TestTransferMends::longNamesArrive()
{
    QFETCH(QString, name);
    QFETCH(bool, move);
    QFETCH(bool, crossFs);
    QFETCH(bool, inFolder);
    if (crossFs && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QByteArray content = mendPattern(CopyOperation::kChunkBytes + 99);
    const QString sourceFolder = m_work.filePath(u"src/番組フォルダ"_qs);
    const QString source = writeRaw(sourceFolder + QLatin1Char('/') + name, content);
    QVERIFY(!source.isEmpty());
    writeRaw(sourceFolder + u"/short.ts"_qs, "short");
    const QString root = (crossFs ? otherFs() : m_work.path()) + u"/dst"_qs;
    const QString item = inFolder ? sourceFolder : source;
    const QString target = inFolder ? root + u"/番組フォルダ"_qs : root + QLatin1Char('/') + name;
    MendRun run(0);
    const bool ok = move ? run.move(item, target) : run.copy(item, target);
    QVERIFY2(ok, qPrintable(run.error));
    const QString arrived = inFolder ? target + QLatin1Char('/') + name : target;
    QCOMPARE(readRaw(arrived), content);
    QCOMPARE(exists(source), !move);
    QCOMPARE(mendLeftovers(root), QStringList());
}

void TestTransferMends::longNamesOfManySmallFilesArrive_data()
{
    QTest::addColumn<int>("helpers");
    QTest::addColumn<int>("policy");
    QTest::addRow("helper threads, new folder") << 1 << 0;
    QTest::addRow("helper threads, existing folder, auto-rename") << 1 << 1;
    QTest::addRow("walk alone, new folder") << 0 << 0;
    QTest::addRow("walk alone, existing folder, auto-rename") << 0 << 1;
}

// Small files are read ahead in a folder of several: their partial names
// are derived there from the final name and the run's suffix, and a name
// too long for that gets the cut form, even when the cut form happens to
// be exactly as long as the plain one would be.
void TestTransferMends::longNamesOfManySmallFilesArrive()
{
    QFETCH(int, helpers);
    QFETCH(int, policy);
    const int before = CopyOperation::folderHelperThreads();
    const auto restore = qScopeGuard([before] { CopyOperation::setFolderHelperThreads(before); });
    CopyOperation::setFolderHelperThreads(helpers);
    const QStringList names = {
        japaneseTitle(84) + u".ts"_qs,                               // 255 bytes
        QString(251, QLatin1Char('a')) + u".ts"_qs,                  // 254 bytes
        QString(189, QLatin1Char('b')) + japaneseTitle(13), // its cut partial name is as long as the plain one
        u"short.ts"_qs,
        japaneseTitle(40) + u".ts"_qs,
        QString(120, QLatin1Char('c')) + u".txt"_qs,
    };
    const QString source = m_work.filePath(u"src/番組"_qs);
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(!writeRaw(source + QLatin1Char('/') + names.at(i), mendPattern(100 + i)).isEmpty());
    const QString target = m_work.filePath(u"dst/番組"_qs);
    if (policy == 1) {
        // Present already: every name needs its auto-renamed sibling.
        for (const QString &name : names)
            QVERIFY(!writeRaw(target + QLatin1Char('/') + name, "old").isEmpty());
    }
    MendRun run(policy);
    QVERIFY2(run.copy(source, target), qPrintable(run.error));
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names.at(i);
        if (policy == 1)
            QCOMPARE(readRaw(target + QLatin1Char('/') + name), QByteArrayLiteral("old"));
        QCOMPARE(readRaw(source + QLatin1Char('/') + name), mendPattern(100 + i));
    }
    QStringList arrived;
    QList<TransferCommon::ListedEntry> entries;
    QVERIFY(TransferCommon::listFolder(target, true, &entries));
    for (const TransferCommon::ListedEntry &entry : std::as_const(entries))
        arrived.append(entry.name);
    QCOMPARE(arrived.size(), policy == 1 ? 2 * names.size() : names.size());
    if (policy == 0) {
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(readRaw(target + QLatin1Char('/') + names.at(i)), mendPattern(100 + i));
    }
    QCOMPARE(mendLeftovers(m_work.filePath(u"dst"_qs)), QStringList());
}

void TestTransferMends::autoRenameOfAFullLengthName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inFolder");
    const QString ascii = QString(252, QLatin1Char('n')) + u".ts"_qs;             // 255 bytes
    const QString japanese = japaneseTitle(84) + u".ts"_qs;                         // 255 bytes
    QTest::newRow("255 ASCII bytes, single") << ascii << false;
    QTest::newRow("255 ASCII bytes, in a folder") << ascii << true;
    QTest::newRow("255 bytes of Japanese, single") << japanese << false;
    QTest::newRow("255 bytes of Japanese, in a folder") << japanese << true;
}

void TestTransferMends::autoRenameOfAFullLengthName()
{
    QFETCH(QString, name);
    QFETCH(bool, inFolder);
    QCOMPARE(NativePath::encodedLength(name), 255);
    const QString sourceFolder = m_work.filePath(u"src/show"_qs);
    const QString source = writeRaw(sourceFolder + QLatin1Char('/') + name, "new");
    const QString destinationFolder = m_work.filePath(u"dst/show"_qs);
    writeRaw(destinationFolder + QLatin1Char('/') + name, "old");
    MendRun run(1);
    QVERIFY2(inFolder ? run.copy(sourceFolder, destinationFolder)
                      : run.copy(source, destinationFolder + QLatin1Char('/') + name),
             qPrintable(run.error));
    QCOMPARE(run.ctx.renamedCount, 1);
    const QList<QByteArray> names = rawNames(destinationFolder);
    QCOMPARE(names.size(), 2);
    QCOMPARE(readRaw(destinationFolder + QLatin1Char('/') + name), QByteArray("old"));
    for (const QByteArray &raw : names) {
        QVERIFY(raw.size() <= 255);
        const QString decoded = NativePath::decode(raw);
        QVERIFY2(!NativePath::hasEscapedBytes(decoded), raw.constData()); // never cut inside a character
        if (decoded != name) {
            QVERIFY2(decoded.endsWith(u" (2).ts"_qs), qPrintable(decoded));
            QCOMPARE(readRaw(destinationFolder + QLatin1Char('/') + decoded), QByteArray("new"));
        }
    }
    QCOMPARE(mendLeftovers(destinationFolder), QStringList());
}

void TestTransferMends::interruptedLongNamePartialIsOwned()
{
    // A run that dies in the middle of a long-named file (no clean-up at
    // all) leaves a partial file that its execution id still recognises.
    const QString name = japaneseTitle(84) + u".ts"_qs;
    const QString source = writeRaw(m_work.filePath(u"src/"_qs) + name, mendPattern(4 * CopyOperation::kChunkBytes));
    const QString folder = m_work.filePath(u"dst"_qs);
    const QString id = u"crashed-run-0001"_qs;
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TransferOperationContext ctx;
        ctx.executionId = id;
        ctx.progress = [&](const ProgressInfo &p) {
            ctx.lastNotifyMs = 0;
            if (p.fileDoneBytes > 0 && p.fileDoneBytes < p.fileTotalBytes)
                ::_exit(0); // as abrupt as kill -9: no destructor, no clean-up
        };
        CopyOperation::runFile(ctx, source, folder + QLatin1Char('/') + name);
        ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!exists(folder + QLatin1Char('/') + name));
    // What a recovery pass does: remove what the dead run owns, by its id.
    QList<TransferCommon::ListedEntry> entries;
    QVERIFY(TransferCommon::listFolder(folder, true, &entries));
    QCOMPARE(entries.size(), 1);
    const QString partial = folder + QLatin1Char('/') + entries.first().name;
    QVERIFY(TransferConflictResolver::isOwnedPartialPath(partial, id));
    QVERIFY(!TransferConflictResolver::isOwnedPartialPath(partial, u"other-run"_qs));
    QVERIFY(TransferCommon::deletePath(partial));
    QCOMPARE(rawNames(folder), QList<QByteArray>());
}

void TestTransferMends::changedFileInsideAFolderIsSkipped_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("change");
    QTest::newRow("copy, appended") << false << u"append"_qs;
    QTest::newRow("copy, truncated") << false << u"truncate"_qs;
    QTest::newRow("move across file systems, appended") << true << u"append"_qs;
    QTest::newRow("move across file systems, truncated") << true << u"truncate"_qs;
}

void TestTransferMends::changedFileInsideAFolderIsSkipped()
{
    QFETCH(bool, move);
    QFETCH(QString, change);
    if (move && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString source = m_work.filePath(u"src/show"_qs);
    const QString growing = writeRaw(source + u"/b.ts"_qs, mendPattern(2 * CopyOperation::kChunkBytes));
    writeRaw(source + u"/a.ts"_qs, "first");
    writeRaw(source + u"/c.ts"_qs, "last");
    writeRaw(source + u"/sub/d.ts"_qs, "deeper");
    const QString destination = (move ? otherFs() : m_work.path()) + u"/dst/show"_qs;
    MendRun run(0);
    run.onProgress = [&](const ProgressInfo &p) {
        if (p.fileName == u"b.ts"_qs && p.fileDoneBytes == CopyOperation::kChunkBytes) {
            if (change == u"append"_qs) {
                QFile f(growing);
                if (f.open(QIODevice::Append))
                    f.write("appended by the recorder");
            } else {
                QFile::resize(growing, 100);
            }
        }
    };
    const bool ok = move ? run.move(source, destination) : run.copy(source, destination);
    QCOMPARE(run.ctx.skippedChanged, 1);
    QCOMPARE(readRaw(destination + u"/a.ts"_qs), QByteArray("first"));
    QCOMPARE(readRaw(destination + u"/c.ts"_qs), QByteArray("last"));
    QCOMPARE(readRaw(destination + u"/sub/d.ts"_qs), QByteArray("deeper"));
    QVERIFY(!exists(destination + u"/b.ts"_qs));
    QVERIFY(std::any_of(run.logs.cbegin(), run.logs.cend(), [](const QString &line) {
        return line.startsWith(u"[Transfer] skip changed source file=b.ts"_qs);
    }));
    QCOMPARE(mendLeftovers(destination), QStringList());
    if (move) {
        // The changed file stays at its source; the move says it is incomplete.
        QVERIFY(!ok);
        QCOMPARE(run.error, u"一部の項目を移動できなかったため移動元に残しました: %1"_qs.arg(source));
        QVERIFY(exists(growing));
        QVERIFY(!exists(source + u"/a.ts"_qs));
        QVERIFY(!exists(source + u"/sub"_qs));
    } else {
        QVERIFY2(ok, qPrintable(run.error));
        QCOMPARE(run.ctx.lastSkipReason, TransferSkipReason::None);
    }
}

void TestTransferMends::copyThenDeleteDeletesOnlyWhatItCopied_data()
{
    QTest::addColumn<bool>("crossFs");
    QTest::newRow("across file systems") << true;
    QTest::newRow("one file system, progress priority") << false;
}

void TestTransferMends::copyThenDeleteDeletesOnlyWhatItCopied()
{
    QFETCH(bool, crossFs);
    if (crossFs && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    if (!crossFs)
        AppSettingsStore::setValue(u"operation/moveProgressPriority"_qs, true);
    const QString source = m_work.filePath(u"src/show"_qs);
    writeRaw(source + u"/ep1.ts"_qs, "one");
    writeRaw(source + u"/sub/ep2.ts"_qs, "two");
    writeRaw(source + u"/.hidden.txt"_qs, "hidden");
    writeRaw(source + u"/sub/.thumb/t.jpg"_qs, "thumb");
    QVERIFY(TransferCommon::makePath(source + u"/.state/empty"_qs));
    QVERIFY(TransferCommon::makePath(source + u"/empty"_qs));
    QVERIFY(::mkfifo(NativePath::encode(source + u"/pipe"_qs).constData(), 0600) == 0);
    const QString destination = (crossFs ? otherFs() : m_work.path()) + u"/dst/show"_qs;

    MendRun run(0);
    QVERIFY(!run.move(source, destination));
    // The result says so.
    QCOMPARE(run.error, u"一部の項目を移動できなかったため移動元に残しました: %1"_qs.arg(source));
    QCOMPARE(run.ctx.skippedSpecial, 1);
    QVERIFY(run.logs.contains(u"[Transfer] skip special file file=pipe"_qs));
    // Everything copied arrived and is gone from the source ...
    QCOMPARE(readRaw(destination + u"/ep1.ts"_qs), QByteArray("one"));
    QCOMPARE(readRaw(destination + u"/sub/ep2.ts"_qs), QByteArray("two"));
    QVERIFY(TransferCommon::isRealDirectory(destination + u"/empty"_qs));
    QVERIFY(!exists(source + u"/ep1.ts"_qs));
    QVERIFY(!exists(source + u"/sub/ep2.ts"_qs));
    QVERIFY(!exists(source + u"/empty"_qs));
    // ... and everything the copy left out is still there.
    QCOMPARE(readRaw(source + u"/.hidden.txt"_qs), QByteArray("hidden"));
    QCOMPARE(readRaw(source + u"/sub/.thumb/t.jpg"_qs), QByteArray("thumb"));
    QVERIFY(TransferCommon::isRealDirectory(source + u"/.state/empty"_qs));
    QCOMPARE(TransferCommon::entryKind(source + u"/pipe"_qs), TransferCommon::EntryKind::Special);
    QVERIFY(!exists(destination + u"/.hidden.txt"_qs));
    QVERIFY(!exists(destination + u"/pipe"_qs));
    QCOMPARE(mendLeftovers(destination), QStringList());
}

void TestTransferMends::moveKeepsModificationTime_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("move across file systems, file") << true << false;
    QTest::newRow("move across file systems, folder") << true << true;
    QTest::newRow("plain copy takes the current time") << false << false;
}

void TestTransferMends::moveKeepsModificationTime()
{
    QFETCH(bool, move);
    QFETCH(bool, inFolder);
    if (otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const qint64 recorded = 1700000000; // 2023-11-14
    const QString folder = m_work.filePath(u"src/show"_qs);
    const QString file = writeRaw(folder + u"/ep.ts"_qs, mendPattern(1000));
    writeRaw(folder + u"/sub/ep2.ts"_qs, "x");
    QVERIFY(::symlink("ep.ts", NativePath::encode(folder + u"/link"_qs).constData()) == 0);
    setMtime(folder + u"/sub/ep2.ts"_qs, recorded + 5);
    setMtime(folder + u"/sub"_qs, recorded + 7);
    setMtime(folder + u"/link"_qs, recorded + 9);
    setMtime(file, recorded);
    setMtime(folder, recorded + 11);
    const qint64 fileTime = mtimeNs(file);
    const QString root = otherFs() + u"/dst"_qs;
    MendRun run(0);
    const QString target = inFolder ? root + u"/show"_qs : root + u"/ep.ts"_qs;
    const QString item = inFolder ? folder : file;
    QVERIFY2(move ? run.move(item, target) : run.copy(item, target), qPrintable(run.error));
    const QString arrived = inFolder ? target + u"/ep.ts"_qs : target;
    if (!move) {
        QVERIFY(mtimeNs(arrived) > (recorded + 3600) * 1000000000LL);
        return;
    }
    QCOMPARE(mtimeNs(arrived), fileTime);
    if (inFolder) {
        QCOMPARE(mtimeNs(target + u"/sub/ep2.ts"_qs), (recorded + 5) * 1000000000LL + 123456789);
        QCOMPARE(mtimeNs(target + u"/sub"_qs), (recorded + 7) * 1000000000LL + 123456789);
        QCOMPARE(mtimeNs(target + u"/link"_qs), (recorded + 9) * 1000000000LL + 123456789);
        QCOMPARE(mtimeNs(target), (recorded + 11) * 1000000000LL + 123456789);
        QVERIFY(!exists(folder));
    }
}

void TestTransferMends::sourceIsRemovedOnlyAfterSync_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

void TestTransferMends::sourceIsRemovedOnlyAfterSync()
{
    QFETCH(bool, inFolder);
    if (otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString folder = m_work.filePath(u"src/show"_qs);
    const QString file = writeRaw(folder + u"/ep.ts"_qs, mendPattern(5000));
    writeRaw(folder + u"/sub/ep2.ts"_qs, "two");
    const QString target = otherFs() + (inFolder ? u"/dst/show"_qs : u"/dst/ep.ts"_qs);
    MendRun run(0);
    QStringList events;
    run.ctx.durabilityHook = [&](Step step, const QString &path) {
        // At every removal the copy must already be complete at its place.
        if (step == Step::RemoveSource && path.endsWith(u".ts"_qs)) {
            const QString copy = inFolder ? target + path.mid(folder.size()) : target;
            if (readRaw(copy) != readRaw(path))
                events.append(u"removal before the copy was complete: "_qs + path);
        }
        const char *names[] = {"sync-file", "commit", "sync-folder", "syncfs", "remove"};
        events.append(QString::fromLatin1(names[int(step)]) + QLatin1Char(' ') + path);
        return true;
    };
    QVERIFY2(run.move(inFolder ? folder : file, target), qPrintable(run.error));
    if (inFolder) {
        QCOMPARE(events.first(), u"syncfs "_qs + target);
        // Folders first, as the copy walked; then the folders, deepest first.
        QCOMPARE(events.mid(1), (QStringList{u"remove "_qs + folder + u"/sub/ep2.ts"_qs, u"remove "_qs + file,
                                             u"remove "_qs + folder + u"/sub"_qs, u"remove "_qs + folder}));
    } else {
        QCOMPARE(events, (QStringList{u"sync-file "_qs + target, u"commit "_qs + target,
                                      u"sync-folder "_qs + otherFs() + u"/dst"_qs, u"remove "_qs + file}));
    }
    QVERIFY(!exists(file));
}

void TestTransferMends::failedSyncKeepsTheSource_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<int>("failingStep");
    QTest::newRow("file, fsync of the file fails") << false << int(Step::SyncFile);
    QTest::newRow("file, fsync of its folder fails") << false << int(Step::SyncFolder);
    QTest::newRow("folder, syncfs fails") << true << int(Step::SyncFileSystem);
}

void TestTransferMends::failedSyncKeepsTheSource()
{
    QFETCH(bool, inFolder);
    QFETCH(int, failingStep);
    if (otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString folder = m_work.filePath(u"src/show"_qs);
    const QString file = writeRaw(folder + u"/ep.ts"_qs, "payload");
    const QString target = otherFs() + (inFolder ? u"/dst/show"_qs : u"/dst/ep.ts"_qs);
    MendRun run(0);
    bool removed = false;
    run.ctx.durabilityHook = [&](Step step, const QString &) {
        removed = removed || step == Step::RemoveSource;
        return int(step) != failingStep;
    };
    QVERIFY(!run.move(inFolder ? folder : file, target));
    QVERIFY(!removed);
    QVERIFY2(run.error.startsWith(u"移動先をディスクに書き込めませんでした: "_qs)
                 || run.error.startsWith(u"ファイルのコピーに失敗しました: "_qs),
             qPrintable(run.error));
    QCOMPARE(readRaw(file), QByteArray("payload"));
}

void TestTransferMends::sourceChangedAtADurableStepIsKept_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<bool>("planned"); // a filing job's move, checked against its plan too
    QTest::addColumn<int>("growAt");   // the step before which 47 bytes are appended; -1: none
    QTest::newRow("file, filing job, unchanged") << false << true << -1;
    QTest::newRow("file, panel move, unchanged") << false << false << -1;
    for (const bool planned : {true, false}) {
        const char *who = planned ? "filing job" : "panel move";
        QTest::addRow("file, %s, grown before the copy's check", who) << false << planned << int(Step::SyncFile);
        QTest::addRow("file, %s, grown after the copy's check", who) << false << planned << int(Step::CommitFile);
        QTest::addRow("file, %s, grown after the rename into place", who)
            << false << planned << int(Step::SyncFolder);
        QTest::addRow("file, %s, grown after the destination folder's sync", who)
            << false << planned << int(Step::RemoveSource);
    }
    QTest::newRow("folder, unchanged") << true << false << -1;
    QTest::newRow("folder, grown after the file system's sync") << true << false << int(Step::SyncFileSystem);
    QTest::newRow("folder, grown right before its removal") << true << false << int(Step::RemoveSource);
}

// A recording still being written while it is moved to another file system:
// whenever the bytes arrive before its delete, the source stays whole, the
// copy of what it was goes, and the move says it skipped the file as changed.
void TestTransferMends::sourceChangedAtADurableStepIsKept()
{
    QFETCH(bool, inFolder);
    QFETCH(bool, planned);
    QFETCH(int, growAt);
    if (otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString folder = m_work.filePath(u"src/show"_qs);
    const QByteArray recording = mendPattern(300000);
    const QString file = writeRaw(folder + u"/ep.ts"_qs, recording);
    QVERIFY(!file.isEmpty());
    if (inFolder) {
        // Enough small files that the folder's files are read ahead.
        for (const QString &name : {u"a.ts"_qs, u"b.ts"_qs, u"c.ts"_qs, u"sub/d.ts"_qs})
            writeRaw(folder + QLatin1Char('/') + name, name.toUtf8());
    }
    const QString item = inFolder ? folder : file;
    const QString target = otherFs() + (inFolder ? u"/dst/show"_qs : u"/dst/ep.ts"_qs);
    const QString copy = inFolder ? target + u"/ep.ts"_qs : target;
    MendRun run(0);
    if (planned) {
        // As the filing job's worker sets a planned file up.
        run.ctx.validateSource = true;
        run.ctx.plannedSize = recording.size();
        run.ctx.plannedMtimeMs = mtimeNs(file) / 1000000;
        run.ctx.plannedMtimeKnown = true;
        QCOMPARE(run.ctx.learnSource(file), TransferCommon::EntryKind::File);
    }
    const QByteArray appended(47, 'z');
    int grown = 0;
    run.ctx.durabilityHook = [&](Step step, const QString &path) {
        if (int(step) == growAt && (step != Step::RemoveSource || path == file) && grown == 0) {
            const int fd = ::open(NativePath::encode(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0 && ::write(fd, appended.constData(), size_t(appended.size())) == appended.size())
                ++grown;
            if (fd >= 0)
                ::close(fd);
        }
        return true;
    };
    const bool ok = run.move(item, target);
    if (growAt < 0) {
        QVERIFY2(ok, qPrintable(run.error));
        QCOMPARE(readRaw(copy), recording);
        QVERIFY(!exists(item));
        QCOMPARE(run.ctx.lastSkipReason, TransferSkipReason::None);
        QCOMPARE(run.ctx.skippedChanged, 0);
        return;
    }
    QCOMPARE(grown, 1);
    QVERIFY(!ok);
    // Every byte stays at the source; no copy and no partial file is left.
    const QByteArray kept = readRaw(file);
    QCOMPARE(kept.size(), recording.size() + appended.size());
    QCOMPARE(kept, recording + appended);
    QVERIFY(!exists(copy));
    QCOMPARE(mendLeftovers(otherFs()), QStringList());
    QVERIFY(std::any_of(run.logs.cbegin(), run.logs.cend(), [](const QString &line) {
        return line.startsWith(u"[Transfer] skip changed source file=ep.ts"_qs);
    }));
    if (inFolder) {
        QCOMPARE(run.ctx.skippedChanged, 1);
        QCOMPARE(run.error, u"一部の項目を移動できなかったため移動元に残しました: %1"_qs.arg(folder));
        // The rest of the folder moved.
        QCOMPARE(readRaw(target + u"/a.ts"_qs), QByteArray("a.ts"));
        QCOMPARE(readRaw(target + u"/sub/d.ts"_qs), QByteArray("sub/d.ts"));
        QCOMPARE(rawNames(folder), QList<QByteArray>{"ep.ts"});
    } else {
        QCOMPARE(run.ctx.lastSkipReason, TransferSkipReason::SourceChanged);
        QCOMPARE(run.error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
        QCOMPARE(rawNames(otherFs() + u"/dst"_qs), QList<QByteArray>());
        qInfo("%s: source kept with %lld bytes, skipped as changed", QTest::currentDataTag(),
              qint64(kept.size()));
    }
}

void TestTransferMends::resumedMoveKeepsAChangedSource_data()
{
    QTest::addColumn<bool>("crossFs");
    QTest::addColumn<int>("change");
    const QList<std::pair<int, const char *>> changes = {
        {int(ResumedChange::None), "unchanged"},
        {int(ResumedChange::GrownAtRemoval), "grown before its removal"},
        {int(ResumedChange::RewrittenWhileDown), "rewritten while down, its time put back"},
        {int(ResumedChange::NoRecord), "unchanged, no record of the read"},
        {int(ResumedChange::NoRecordOlderThanRun), "no record, unchanged since before the run began"},
    };
    for (const bool crossFs : {false, true}) {
        for (const auto &change : changes) {
            const QString name = QStringLiteral("%1, %2")
                                     .arg(crossFs ? QStringLiteral("another file system") : QStringLiteral("one file system"),
                                          QString::fromLatin1(change.second));
            QTest::newRow(qPrintable(name)) << crossFs << change.first;
        }
    }
}

// A move resumed after a crash finds the file the interrupted run already
// put at the destination: the source goes only if it is still exactly the
// file that run recorded when it read its bytes (identity, size, times with
// the change time, which no writer can put back). A changed one stays whole
// and that run's copy goes, so it is filed again whole; without a record
// only a local change time from before that run began proves the source
// unchanged, and otherwise both stay, the source named as kept.
void TestTransferMends::resumedMoveKeepsAChangedSource()
{
    QFETCH(bool, crossFs);
    QFETCH(int, change);
    if (crossFs && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QByteArray recording = mendPattern(300000);
    const QString file = writeRaw(m_work.filePath(u"src/ep.ts"_qs), recording);
    const QString target = (crossFs ? otherFs() : m_work.path()) + u"/dst/ep.ts"_qs;
    // What the interrupted run left: the whole file, with the source's time,
    // and its record of both, written before its rename.
    QVERIFY(!writeRaw(target, recording).isEmpty());
    setMtime(file, 1700000000);
    setMtime(target, 1700000000);
    struct stat made;
    struct stat read;
    QVERIFY(::lstat(NativePath::encode(target).constData(), &made) == 0);
    QVERIFY(::lstat(NativePath::encode(file).constData(), &read) == 0);
    MendRun run(1);
    run.ctx.resumeSinceMs = QDateTime::currentMSecsSinceEpoch() - 60000;
    if (ResumedChange(change) == ResumedChange::NoRecordOlderThanRun) {
        // That run began after the source's last change.
        const qint64 changed = qint64(read.st_ctim.tv_sec) * 1000000000 + read.st_ctim.tv_nsec;
        QTRY_VERIFY(coarseNowNs() > changed + 2000000);
        run.ctx.resumeSinceMs = coarseNowNs() / 1000000;
    }
    run.ctx.resumeIsMove = true;
    if (ResumedChange(change) != ResumedChange::NoRecord && ResumedChange(change) != ResumedChange::NoRecordOlderThanRun)
        run.ctx.setResumedPlacements({PlacedFileRecord::of(file, target, true, made, read)});
    QByteArray rewritten = recording;
    if (ResumedChange(change) == ResumedChange::RewrittenWhileDown) {
        // The file system's clock moves on first, as it has after a restart.
        QTRY_VERIFY(coarseNowNs() > qint64(read.st_ctim.tv_sec) * 1000000000 + read.st_ctim.tv_nsec);
        const QByteArray patch(64, 'x');
        rewritten.replace(1000, patch.size(), patch);
        const int fd = ::open(NativePath::encode(file).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, patch.constData(), size_t(patch.size()), 1000), ssize_t(patch.size()));
        ::close(fd);
        setMtime(file, 1700000000);
        QCOMPARE(mtimeNs(file), qint64(1700000000) * 1000000000 + 123456789);
    }
    const QByteArray appended(47, 'z');
    run.ctx.durabilityHook = [&](Step step, const QString &path) {
        if (ResumedChange(change) == ResumedChange::GrownAtRemoval && step == Step::RemoveSource && path == file) {
            const int fd = ::open(NativePath::encode(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, appended.constData(), size_t(appended.size()));
                ::close(fd);
            }
        }
        return true;
    };
    const bool ok = run.move(file, target);
    switch (ResumedChange(change)) {
    case ResumedChange::None:
    case ResumedChange::NoRecordOlderThanRun:
        QVERIFY2(ok, qPrintable(run.error));
        QCOMPARE(run.ctx.resumedDoneCount, 1);
        QVERIFY(!exists(file));
        QCOMPARE(readRaw(target), recording);
        return;
    case ResumedChange::NoRecord:
        // Both stay, the source kept on purpose and told by name: not a
        // failure, the run goes on.
        QVERIFY2(ok, qPrintable(run.error));
        QCOMPARE(run.ctx.resumedDoneCount, 1);
        QCOMPARE(readRaw(file), recording);
        QCOMPARE(readRaw(target), recording);
        QCOMPARE(run.ctx.keptUnproven, QStringList{file});
        QVERIFY2(run.logs.join(u'\n').contains(file), qPrintable(run.logs.join(u'\n')));
        return;
    case ResumedChange::GrownAtRemoval:
    case ResumedChange::RewrittenWhileDown:
        break;
    }
    QVERIFY(!ok);
    QCOMPARE(readRaw(file), ResumedChange(change) == ResumedChange::GrownAtRemoval ? recording + appended : rewritten);
    // That run's copy of what the source was is gone: filed again, the
    // recording arrives whole under its own name, under any policy.
    QCOMPARE(rawNames(PathText::parentPathOrDot(target)), QList<QByteArray>());
    QCOMPARE(run.ctx.lastSkipReason, TransferSkipReason::SourceChanged);
    QCOMPARE(run.error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
}

void TestTransferMends::specialFilesAreNeverOpened()
{
    const QString fifo = m_work.filePath(u"pipe.ts"_qs);
    QVERIFY(::mkfifo(NativePath::encode(fifo).constData(), 0600) == 0);
    // Run on a thread: a regression would block in open(2) on the pipe.
    bool copied = true;
    bool moved = true;
    QString copyError;
    QString moveError;
    QThread *worker = QThread::create([&] {
        MendRun run(2);
        copied = run.copy(fifo, m_work.filePath(u"out/pipe.ts"_qs));
        copyError = run.error;
        if (!otherFs().isEmpty()) {
            MendRun moveRun(2);
            moved = moveRun.move(fifo, otherFs() + u"/pipe.ts"_qs);
            moveError = moveRun.error;
        } else {
            moved = false;
            moveError = copyError;
        }
    });
    worker->start();
    if (!worker->wait(20000)) {
        // Unblock the reader so the test can end, then fail.
        const int w = ::open(NativePath::encode(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
        worker->wait();
        delete worker;
        QFAIL("the copy blocked on a pipe");
    }
    delete worker;
    QVERIFY(!copied);
    QCOMPARE(copyError, u"通常のファイルではないためコピーできません: %1"_qs.arg(fifo));
    QVERIFY(!moved);
    QCOMPARE(moveError, u"通常のファイルではないためコピーできません: %1"_qs.arg(fifo));
    QCOMPARE(TransferCommon::entryKind(fifo), TransferCommon::EntryKind::Special);
    QVERIFY(!exists(m_work.filePath(u"out/pipe.ts"_qs)));

    // Inside a folder copy a pipe is left out with a log line; the rest is copied.
    const QString folder = m_work.filePath(u"tree"_qs);
    writeRaw(folder + u"/a.ts"_qs, "a");
    QVERIFY(::mkfifo(NativePath::encode(folder + u"/b.pipe"_qs).constData(), 0600) == 0);
    writeRaw(folder + u"/c.ts"_qs, "c");
    MendRun run(0);
    QVERIFY2(run.copy(folder, m_work.filePath(u"copy"_qs)), qPrintable(run.error));
    QCOMPARE(rawNames(m_work.filePath(u"copy"_qs)), (QList<QByteArray>{"a.ts", "c.ts"}));
    QCOMPARE(run.ctx.skippedSpecial, 1);
    QVERIFY(run.logs.contains(u"[Transfer] skip special file file=b.pipe"_qs));
}

void TestTransferMends::namesThatAreNotUtf8_data()
{
    QTest::addColumn<int>("way"); // 0 copy, 1 move by rename, 2 move across file systems
    QTest::addColumn<bool>("inFolder");
    for (const bool inFolder : {false, true}) {
        const char *where = inFolder ? "in a folder" : "single";
        QTest::addRow("copy, %s", where) << 0 << inFolder;
        QTest::addRow("move by rename, %s", where) << 1 << inFolder;
        QTest::addRow("move across file systems, %s", where) << 2 << inFolder;
    }
}

void TestTransferMends::namesThatAreNotUtf8()
{
    QFETCH(int, way);
    QFETCH(bool, inFolder);
    if (way == 2 && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    // "テスト番組.ts" in Shift_JIS, as old recorders wrote it, and a stray byte.
    const QByteArray sjis("\x83\x65\x83\x58\x83\x67\x94\xd4\x91\x67.ts");
    const QByteArray stray("rec\xff.ts");
    const QByteArray sjisFolder("\x98\x5e\x89\xe6"); // "録画" in Shift_JIS
    const QString source = m_work.filePath(u"src/"_qs) + NativePath::decode(sjisFolder);
    const QString sjisPath = writeRaw(source + QLatin1Char('/') + NativePath::decode(sjis), "shift_jis");
    const QString strayPath = writeRaw(source + QLatin1Char('/') + NativePath::decode(stray), "stray");
    QVERIFY(!sjisPath.isEmpty() && !strayPath.isEmpty());
    QVERIFY(rawNames(source).contains(sjis));
    const QString root = (way == 2 ? otherFs() : m_work.path()) + u"/dst"_qs;
    MendRun run(0);
    if (inFolder) {
        const QString target = root + QLatin1Char('/') + NativePath::decode(sjisFolder);
        QVERIFY2(way == 0 ? run.copy(source, target) : run.move(source, target), qPrintable(run.error));
        QCOMPARE(rawNames(root), QList<QByteArray>{sjisFolder});
        QCOMPARE(rawNames(target), (QList<QByteArray>{stray, sjis}));
        QCOMPARE(readRaw(target + QLatin1Char('/') + NativePath::decode(sjis)), QByteArray("shift_jis"));
        QCOMPARE(readRaw(target + QLatin1Char('/') + NativePath::decode(stray)), QByteArray("stray"));
        QCOMPARE(exists(source), way == 0);
    } else {
        for (const QString &path : {sjisPath, strayPath}) {
            const QString name = path.mid(source.size() + 1);
            QVERIFY2(way == 0 ? run.copy(path, root + QLatin1Char('/') + name)
                              : run.move(path, root + QLatin1Char('/') + name),
                     qPrintable(run.error));
            QCOMPARE(exists(path), way == 0);
        }
        QCOMPARE(rawNames(root), (QList<QByteArray>{stray, sjis}));
        QCOMPARE(readRaw(root + QLatin1Char('/') + NativePath::decode(stray)), QByteArray("stray"));
    }
    QCOMPARE(mendLeftovers(root), QStringList());
}

void TestTransferMends::conflictQuestionSeesNamesThatAreNotUtf8()
{
    const QString stray = NativePath::decode(QByteArray("rec\xff.ts"));
    const QString source = m_work.filePath(u"src/show"_qs);
    writeRaw(source + QLatin1Char('/') + stray, "new");
    writeRaw(source + u"/sub/"_qs + stray, "new");
    writeRaw(source + u"/.hidden"_qs, "new");
    const QString destination = m_work.filePath(u"dst"_qs);
    writeRaw(destination + u"/show/"_qs + stray, "old");
    writeRaw(destination + u"/show/sub/"_qs + stray, "old");
    writeRaw(destination + u"/show/.hidden"_qs, "old");
    QStringList conflicts = DirectTransferPrep::conflictingPaths({source}, destination);
    conflicts.sort();
    QCOMPARE(conflicts, (QStringList{destination + u"/show"_qs, destination + u"/show/"_qs + stray,
                                     destination + u"/show/sub"_qs, destination + u"/show/sub/"_qs + stray}));
}

namespace {

// A folder of many small files (read ahead by the engine's helper) with a
// few larger ones among them (copied chunk by chunk by the walk itself).
QStringList makeManyFiles(const QString &folder, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = u"f%1.dat"_qs.arg(i, 3, 10, QLatin1Char('0'));
        const qint64 size = i % 17 == 5 ? CopyOperation::kChunkBytes + 1000 + i : 100 + i * 37;
        writeRaw(folder + QLatin1Char('/') + name, mendPattern(size).mid(i % 7));
        names.append(name);
    }
    return names;
}

} // namespace

void TestTransferMends::manySmallFilesReportInOrder()
{
    const QString source = m_work.filePath(u"src/many"_qs);
    const QStringList names = makeManyFiles(source, 60);
    writeRaw(source + u"/sub/inner.dat"_qs, "inner");
    MendRun run(0);
    run.ctx.overallTotalBytes = TransferCommon::byteSizeForPath(source);
    QStringList finals;
    qint64 last = -1;
    bool backwards = false;
    run.onProgress = [&](const ProgressInfo &p) {
        backwards = backwards || p.doneBytes < last;
        last = p.doneBytes;
        if (p.fileDoneBytes == p.fileTotalBytes && p.fileTotalBytes > 1) {
            finals.append(p.fileName);
            // Each file's final report comes after its commit, never before.
            if (!exists(p.destinationPath))
                finals.append(u"not yet committed: "_qs + p.destinationPath);
        }
    };
    const QString destination = m_work.filePath(u"dst/many"_qs);
    QVERIFY2(run.copy(source, destination), qPrintable(run.error));
    QCOMPARE(finals, QStringList{u"inner.dat"_qs} + names);
    QVERIFY(!backwards);
    QCOMPARE(last, run.ctx.overallTotalBytes);
    for (const QString &name : names)
        QCOMPARE(readRaw(destination + QLatin1Char('/') + name), readRaw(source + QLatin1Char('/') + name));
    QCOMPARE(mendLeftovers(destination), QStringList());
}

void TestTransferMends::stopOrSkipAmongManySmallFiles_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("at");
    QTest::newRow("stop at a small file") << true << false << 23;
    QTest::newRow("stop at a large file") << true << false << 22;
    QTest::newRow("skip at a small file") << false << false << 30;
    QTest::newRow("stop during a move across file systems") << true << true << 41;
    QTest::newRow("skip during a move across file systems") << false << true << 12;
}

void TestTransferMends::stopOrSkipAmongManySmallFiles()
{
    QFETCH(bool, cancel);
    QFETCH(bool, move);
    QFETCH(int, at);
    if (move && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const QString source = m_work.filePath(u"src/many"_qs);
    const QStringList names = makeManyFiles(source, 60);
    const QString destination = (move ? otherFs() : m_work.path()) + u"/dst/many"_qs;
    MendRun run(0);
    const QString stopAt = names.at(at);
    run.onProgress = [&](const ProgressInfo &p) {
        if (p.fileName == stopAt && p.fileDoneBytes == 0)
            (cancel ? run.cancel : run.skip) = true;
    };
    const bool ok = move ? run.move(source, destination) : run.copy(source, destination);
    // As one file after the other: the files before are there, the rest not.
    QCOMPARE(ok, !cancel); // a skip is the outcome "done" for copy and move alike
    QCOMPARE(run.error, cancel ? u"緊急停止されました。"_qs : u"ファイルをスキップしました。"_qs);
    for (int i = 0; i < names.size(); ++i) {
        const QString copy = destination + QLatin1Char('/') + names.at(i);
        QVERIFY2(exists(copy) == (i < at), qPrintable(copy));
        // A stopped or skipped move deletes nothing.
        QVERIFY(exists(source + QLatin1Char('/') + names.at(i)));
    }
    QCOMPARE(mendLeftovers(destination), QStringList());
    QVERIFY(!TransferConflictResolver::isClaimed(destination + QLatin1Char('/') + names.at(at + 1)));
}

void TestTransferMends::existingFilesAmongManySmallFiles_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("skip") << 0;
    QTest::newRow("auto-rename") << 1;
    QTest::newRow("overwrite") << 2;
}

void TestTransferMends::existingFilesAmongManySmallFiles()
{
    QFETCH(int, policy);
    const QString source = m_work.filePath(u"src/many"_qs);
    const QStringList names = makeManyFiles(source, 40);
    const QString destination = m_work.filePath(u"dst/many"_qs);
    qint64 existingBytes = 0;
    for (const int i : {3, 4, 5, 20, 39}) {
        writeRaw(destination + QLatin1Char('/') + names.at(i), "old");
        existingBytes += TransferCommon::byteSizeForPath(source + QLatin1Char('/') + names.at(i));
    }
    writeRaw(destination + u"/f004 (2).dat"_qs, "taken");
    MendRun run(policy);
    QVERIFY2(run.copy(source, destination), qPrintable(run.error));
    for (int i = 0; i < names.size(); ++i) {
        const bool existed = i == 3 || i == 4 || i == 5 || i == 20 || i == 39;
        const QByteArray original = readRaw(source + QLatin1Char('/') + names.at(i));
        const QByteArray atName = readRaw(destination + QLatin1Char('/') + names.at(i));
        QCOMPARE(atName, existed && policy != 2 ? QByteArray("old") : original);
    }
    QCOMPARE(run.ctx.skippedExisting, policy == 0 ? 5 : 0);
    QCOMPARE(run.ctx.skippedBytes, policy == 0 ? existingBytes : 0);
    QCOMPARE(run.ctx.renamedCount, policy == 1 ? 5 : 0);
    QCOMPARE(run.ctx.replacedCount, policy == 2 ? 5 : 0);
    if (policy == 1) {
        QCOMPARE(readRaw(destination + u"/f004 (2).dat"_qs), QByteArray("taken"));
        QCOMPARE(readRaw(destination + u"/f004 (3).dat"_qs), readRaw(source + u"/f004.dat"_qs));
        QCOMPARE(readRaw(destination + u"/f003 (2).dat"_qs), readRaw(source + u"/f003.dat"_qs));
        // The rename notices come in the files' order.
        QStringList notices;
        for (const QString &line : std::as_const(run.logs)) {
            if (line.startsWith(u"名前を変更して転送: "_qs))
                notices.append(line);
        }
        QCOMPARE(notices, (QStringList{u"名前を変更して転送: f003 (2).dat"_qs, u"名前を変更して転送: f004 (3).dat"_qs,
                                       u"名前を変更して転送: f005 (2).dat"_qs, u"名前を変更して転送: f020 (2).dat"_qs,
                                       u"名前を変更して転送: f039 (2).dat"_qs}));
    } else if (policy == 0) {
        QCOMPARE(run.logs.count(u"[Transfer] skip destination exists file=f020.dat"_qs), 1);
    }
    QCOMPARE(mendLeftovers(destination), QStringList());
}

namespace {

QString describe(const ProgressInfo &p)
{
    return QStringList{p.filePath, p.fileName, p.destinationPath, QString::number(p.state), p.statusText,
                       p.fileProgressText, QString::number(p.filePercent), QString::number(p.totalBytes),
                       QString::number(p.doneBytes), QString::number(p.fileDoneBytes),
                       QString::number(p.fileTotalBytes), QString::number(p.overallPercent), p.overallText,
                       QString::number(p.skippedFiles), QString::number(p.skippedChanged),
                       QString::number(p.skippedExisting), QString::number(p.skippedBytes), p.etaText}
        .join(u" | "_qs);
}

} // namespace

void TestTransferMends::smallFileChangedWhileReadIsSkipped_data()
{
    QTest::addColumn<int>("helpers");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("grow");
    QTest::newRow("read ahead, appended") << 1 << false << true;
    QTest::newRow("read ahead, rewritten in place") << 1 << false << false;
    QTest::newRow("read ahead, move across file systems") << 1 << true << true;
    QTest::newRow("walk alone, appended") << 0 << false << true;
    QTest::newRow("walk alone, move across file systems") << 0 << true << false;
}

void TestTransferMends::smallFileChangedWhileReadIsSkipped()
{
    QFETCH(int, helpers);
    QFETCH(bool, move);
    QFETCH(bool, grow);
    if (move && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const int before = CopyOperation::folderHelperThreads();
    const auto restore = qScopeGuard([before] { CopyOperation::setFolderHelperThreads(before); });
    CopyOperation::setFolderHelperThreads(helpers);
    const QString source = m_work.filePath(u"src/show"_qs);
    const QStringList names = makeManyFiles(source, 12);
    const QString changed = source + QLatin1Char('/') + names.at(8);
    const qint64 changedSize = TransferCommon::byteSizeForPath(changed);
    const QString destination = (move ? otherFs() : m_work.path()) + u"/dst/show"_qs;
    MendRun run(0);
    run.ctx.afterReadHook = [changed, grow](const QString &path) {
        if (path != changed)
            return;
        // A recorder still writing: more bytes, or the same size with new content.
        const int fd = ::open(NativePath::encode(changed).constData(), O_WRONLY | O_CLOEXEC | (grow ? O_APPEND : 0));
        if (fd < 0)
            return;
        const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        if (grow)
            (void)!::write(fd, "more", 4);
        else
            ::futimens(fd, later);
        ::close(fd);
    };
    const bool ok = move ? run.move(source, destination) : run.copy(source, destination);
    QCOMPARE(run.ctx.skippedChanged, 1);
    QCOMPARE(run.ctx.skippedBytes, changedSize);
    QVERIFY(std::any_of(run.logs.cbegin(), run.logs.cend(), [&](const QString &line) {
        return line.startsWith(u"[Transfer] skip changed source file=%1"_qs.arg(names.at(8)));
    }));
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(exists(destination + QLatin1Char('/') + names.at(i)), i != 8);
    QCOMPARE(mendLeftovers(destination), QStringList());
    if (move) {
        QVERIFY(!ok);
        QCOMPARE(rawNames(source), QList<QByteArray>{names.at(8).toUtf8()});
    } else {
        QVERIFY2(ok, qPrintable(run.error));
    }
}

void TestTransferMends::smallFileNameTakenWhileReadIsKept_data()
{
    QTest::addColumn<int>("helpers");
    QTest::newRow("read ahead") << 1;
    QTest::newRow("walk alone") << 0;
}

// Another program creates the destination name while the copy reads the
// source: what it wrote stays, and nothing half-written is left behind.
void TestTransferMends::smallFileNameTakenWhileReadIsKept()
{
    QFETCH(int, helpers);
    const int before = CopyOperation::folderHelperThreads();
    const auto restore = qScopeGuard([before] { CopyOperation::setFolderHelperThreads(before); });
    CopyOperation::setFolderHelperThreads(helpers);
    const QString source = m_work.filePath(u"src/show"_qs);
    const QStringList names = makeManyFiles(source, 12);
    const QString destination = m_work.filePath(u"dst/show"_qs);
    const QString taken = destination + QLatin1Char('/') + names.at(5);
    const QString takenSource = source + QLatin1Char('/') + names.at(5);
    MendRun run(0);
    run.ctx.afterReadHook = [taken, takenSource](const QString &path) {
        if (path == takenSource)
            PelmoraTest::writeFile(taken, "written meanwhile");
    };
    QVERIFY(!run.copy(source, destination));
    QVERIFY2(run.error.contains(u"コピー中に同じ名前の項目が作成されたため上書きしませんでした"_qs), qPrintable(run.error));
    QCOMPARE(PelmoraTest::readFile(taken), QByteArray("written meanwhile"));
    QCOMPARE(mendLeftovers(destination), QStringList());
}

// With the listener as the transfer worker sets it (reports throttled),
// small files in the middle of a folder may leave their last report to the
// next one, but each folder's last file reports, and the run ends on the
// whole total.
void TestTransferMends::throttledReportsEndOnEachFolderLastFile()
{
    const QString source = m_work.filePath(u"src/many"_qs);
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names.append(u"f%1.dat"_qs.arg(i, 3, 10, QLatin1Char('0')));
        writeRaw(source + QLatin1Char('/') + names.last(), mendPattern(200 + i));
    }
    writeRaw(source + u"/sub/a.dat"_qs, mendPattern(10));
    writeRaw(source + u"/sub/b.dat"_qs, mendPattern(20));
    writeRaw(source + u"/sub/c.dat"_qs, mendPattern(30));
    writeRaw(source + u"/sub/d.dat"_qs, mendPattern(40));
    TransferOperationContext ctx;
    ctx.options.skipExisting = true;
    ctx.executionId = u"5f0c1c9e-3a55-4d1e-9d8e-2b7d1e0f4a11"_qs;
    ctx.overallTotalBytes = TransferCommon::byteSizeForPath(source);
    std::atomic<qint64> overall{0};
    ctx.overallBytesOut = &overall;
    QStringList finals;
    ProgressInfo last;
    ctx.progress = [&](const ProgressInfo &p) {
        if (p.fileDoneBytes == p.fileTotalBytes && p.fileTotalBytes > 1)
            finals.append(p.fileName);
        last = p;
    };
    QString error;
    QVERIFY2(CopyOperation::runFile(ctx, source, m_work.filePath(u"dst/many"_qs), &error), qPrintable(error));
    QVERIFY(finals.contains(u"d.dat"_qs));
    QCOMPARE(finals.last(), names.last());
    QCOMPARE(last.fileName, names.last());
    QCOMPARE(last.doneBytes, ctx.overallTotalBytes);
    QCOMPARE(last.overallPercent, 100);
    QCOMPARE(overall.load(), ctx.overallTotalBytes);
}

void TestTransferMends::unnamedSmallFilesGetTheirNameEitherWay_data()
{
    QTest::addColumn<bool>("byDescriptor");
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("by descriptor") << true << false;
    QTest::newRow("by descriptor, a name taken meanwhile") << true << true;
    QTest::newRow("through /proc") << false << false;
    QTest::newRow("through /proc, a name taken meanwhile") << false << true;
}

// Small files written unnamed get their name at commit by either route;
// neither replaces a name another program took while the file was read.
void TestTransferMends::unnamedSmallFilesGetTheirNameEitherWay()
{
    QFETCH(bool, byDescriptor);
    QFETCH(bool, nameTaken);
    const int before = CopyOperation::folderHelperThreads();
    const auto restore = qScopeGuard([before] {
        CopyOperation::setFolderHelperThreads(before);
        CopyOperation::setDescriptorLinks(true);
    });
    CopyOperation::setFolderHelperThreads(1);
    CopyOperation::setDescriptorLinks(byDescriptor);
    const QString source = m_work.filePath(u"src/show"_qs);
    const QStringList names = makeManyFiles(source, 12);
    const QString destination = m_work.filePath(u"dst/show"_qs);
    const QString taken = destination + QLatin1Char('/') + names.at(7);
    const QString takenSource = source + QLatin1Char('/') + names.at(7);
    MendRun run(0);
    if (nameTaken) {
        run.ctx.afterReadHook = [taken, takenSource](const QString &path) {
            if (path == takenSource)
                PelmoraTest::writeFile(taken, "written meanwhile");
        };
    }
    const bool ok = run.copy(source, destination);
    QCOMPARE(ok, !nameTaken);
    for (int i = 0; i < names.size(); ++i) {
        const QString arrived = destination + QLatin1Char('/') + names.at(i);
        if (nameTaken && i == 7)
            QCOMPARE(PelmoraTest::readFile(arrived), QByteArray("written meanwhile"));
        else if (!nameTaken || i < 7)
            QCOMPARE(PelmoraTest::readFile(arrived), PelmoraTest::readFile(source + QLatin1Char('/') + names.at(i)));
    }
    QCOMPARE(mendLeftovers(destination), QStringList());
}

void TestTransferMends::helperThreadsChangeNothingButSpeed_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("stop"); // "", "cancel" or "skip"
    QTest::newRow("copy") << 0 << false << QString();
    QTest::newRow("copy onto existing files, skip") << 0 << false << QString();
    QTest::newRow("copy onto existing files, auto-rename") << 1 << false << QString();
    QTest::newRow("copy onto existing files, overwrite") << 2 << false << QString();
    QTest::newRow("copy, stopped") << 0 << false << u"cancel"_qs;
    QTest::newRow("copy, skipped") << 0 << false << u"skip"_qs;
    QTest::newRow("move across file systems") << 1 << true << QString();
    QTest::newRow("move across file systems, stopped") << 0 << true << u"cancel"_qs;
}

void TestTransferMends::helperThreadsChangeNothingButSpeed()
{
    QFETCH(int, policy);
    QFETCH(bool, move);
    QFETCH(QString, stop);
    if (move && otherFs().isEmpty())
        QSKIP("no second file system: mounting a tmpfs needs root");
    const bool existing = QString::fromLatin1(QTest::currentDataTag()).contains(u"existing"_qs);
    const QString source = m_work.filePath(u"src/many"_qs);
    const QString destination = (move ? otherFs() : m_work.path()) + u"/dst/many"_qs;
    const int before = CopyOperation::folderHelperThreads();
    const auto restore = qScopeGuard([before] { CopyOperation::setFolderHelperThreads(before); });
    QStringList outcome[2];
    for (const int helpers : {0, 1}) {
        init();
        const QStringList names = makeManyFiles(source, 45);
        writeRaw(source + u"/sub/a.dat"_qs, "a");
        writeRaw(source + u"/sub/b.dat"_qs, "bb");
        if (existing) {
            for (const int i : {0, 7, 22, 23, 44})
                writeRaw(destination + QLatin1Char('/') + names.at(i), "old");
        }
        CopyOperation::setFolderHelperThreads(helpers);
        MendRun run(policy);
        run.ctx.overallTotalBytes = TransferCommon::byteSizeForPath(source);
        run.ctx.elapsedMs = 1000;
        QStringList &seen = outcome[helpers];
        run.onProgress = [&](const ProgressInfo &p) {
            seen.append(describe(p));
            if (!stop.isEmpty() && p.fileName == names.at(31) && p.fileDoneBytes == 0)
                (stop == u"cancel"_qs ? run.cancel : run.skip) = true;
        };
        const bool ok = move ? run.move(source, destination) : run.copy(source, destination);
        seen.append(u"result %1 / %2"_qs.arg(ok).arg(run.error));
        seen += run.logs;
        seen.append(u"counters %1 %2 %3 %4 %5"_qs.arg(run.ctx.skippedExisting)
                        .arg(run.ctx.renamedCount)
                        .arg(run.ctx.replacedCount)
                        .arg(run.ctx.skippedBytes)
                        .arg(run.ctx.skippedSpecial));
        for (const QString &root : {source, destination}) {
            QList<TransferCommon::ListedEntry> entries;
            TransferCommon::listFolder(root, true, &entries);
            QStringList listing;
            for (const TransferCommon::ListedEntry &e : std::as_const(entries))
                listing.append(e.name + QLatin1Char('=') + QString::fromLatin1(readRaw(root + QLatin1Char('/') + e.name).toHex().left(16)));
            listing.sort();
            seen.append(listing.join(u", "_qs));
        }
        QCOMPARE(mendLeftovers(destination), QStringList());
    }
    QCOMPARE(outcome[1].size(), outcome[0].size());
    for (qsizetype i = 0; i < outcome[0].size(); ++i)
        QCOMPARE(outcome[1].at(i), outcome[0].at(i));
}

PELMORA_TEST_MAIN(TestTransferMends)
#include "tst_transfermends.moc"
