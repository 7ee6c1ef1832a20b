#include "TestSupport.h"

#include "collection/CollectionLocalWalker.h"
#include "collection/CollectionPlanner.h"
#include "platform/NativePath.h"

#include <QHash>

#include <atomic>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The local walk of a collection run over real files: byte-exact names,
// sizes and times, links never followed, unreadable entries, a missing
// root, cancelling, and a plan made from what the walk found.
class TestCollectionLocalWalker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsRegularFilesWithSizeAndTime();
    void skipsWhatIsNoReadableRegularFile_data();
    void skipsWhatIsNoReadableRegularFile();
    void rootCases_data();
    void rootCases();
    void cancelStopsEarly();
    void planFromRealTree();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_root;
};

namespace {

// Writes size bytes at path (path given as text, encoded byte-exact) and
// sets its modification time; folders are made as needed.
bool walkerWriteFile(const QString &path, qint64 size, qint64 mtimeMs)
{
    const QString folder = path.left(path.lastIndexOf(u'/'));
    QByteArray partial;
    for (const QString &segment : folder.split(u'/', Qt::SkipEmptyParts)) {
        partial += '/' + NativePath::encode(segment);
        ::mkdir(partial.constData(), 0755);
    }
    const QByteArray bytes = NativePath::encode(path);
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray content(int(size), 'x');
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    struct timespec times[2];
    times[0].tv_sec = mtimeMs / 1000;
    times[0].tv_nsec = (mtimeMs % 1000) * 1000000;
    times[1] = times[0];
    const bool timed = ::futimens(fd, times) == 0;
    ::close(fd);
    return written && timed;
}

bool walkerSymlink(const QString &target, const QString &link)
{
    return ::symlink(NativePath::encode(target).constData(), NativePath::encode(link).constData()) == 0;
}

int walkerRemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// Byte-exact removal: QTemporaryDir cannot remove names that are not UTF-8.
void walkerRemoveTree(const QString &path)
{
    ::nftw(NativePath::encode(path).constData(), walkerRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

QHash<QString, CollectionLocalFile> walkerByRelative(const CollectionLocalWalker::Result &result)
{
    QHash<QString, CollectionLocalFile> map;
    for (const CollectionLocalFile &f : result.files)
        map.insert(f.relativePath, f);
    return map;
}

QString walkerLongJapaneseName()
{
    // 84 three-byte characters and ".ts": 255 bytes.
    QString name;
    for (int i = 0; i < 84; ++i)
        name += QChar(0x3042 + i % 80);
    name += u".ts"_s;
    return name;
}

} // namespace

void TestCollectionLocalWalker::init()
{
    m_dir = new QTemporaryDir();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(u"録画"_s);
    QVERIFY(QDir().mkpath(m_root));
}

void TestCollectionLocalWalker::cleanup()
{
    // Restore permissions so the folder can be removed.
    ::chmod(NativePath::encode(m_root + u"/locked"_s).constData(), 0755);
    walkerRemoveTree(m_dir->path());
    delete m_dir;
    m_dir = nullptr;
}

void TestCollectionLocalWalker::listsRegularFilesWithSizeAndTime()
{
    const QString longName = walkerLongJapaneseName();
    QCOMPARE(NativePath::encodedLength(longName), 255);
    const QString notUtf8 = NativePath::decode(QByteArray("\x82\xa0\x82\xa2.ts")); // Shift_JIS bytes
    QVERIFY(walkerWriteFile(m_root + u"/a.ts"_s, 10, 1'700'000'000'123LL));
    QVERIFY(walkerWriteFile(m_root + u"/番組/第1話.ts"_s, 20, 1'600'000'000'000LL));
    QVERIFY(walkerWriteFile(m_root + u"/番組/深い/"_s + longName, 3, 1'500'000'000'999LL));
    QVERIFY(walkerWriteFile(m_root + u"/sjis/"_s + notUtf8, 4, 1'700'000'000'000LL));
    QVERIFY(walkerWriteFile(m_root + u"/ space.ts"_s, 1, 1'700'000'000'000LL));
    QVERIFY(QDir().mkpath(m_root + u"/empty/folder"_s));

    const CollectionLocalWalker::Result result = CollectionLocalWalker::walk(m_root);
    QVERIFY(result.rootExists);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.unreadableFolders, 0);
    QCOMPARE(result.files.size(), 5);
    const QHash<QString, CollectionLocalFile> files = walkerByRelative(result);

    QCOMPARE(files.value(u"a.ts"_s).size, 10);
    QCOMPARE(files.value(u"a.ts"_s).modifiedMs, 1'700'000'000'123LL);
    QCOMPARE(files.value(u"a.ts"_s).absolutePath, m_root + u"/a.ts"_s);
    QCOMPARE(files.value(u"番組/第1話.ts"_s).size, 20);
    QCOMPARE(files.value(u"番組/深い/"_s + longName).modifiedMs, 1'500'000'000'999LL);
    const CollectionLocalFile sjis = files.value(u"sjis/"_s + notUtf8);
    QCOMPARE(sjis.size, 4);
    // The path names the same bytes on disk.
    struct stat st;
    QCOMPARE(::stat(NativePath::encode(sjis.absolutePath).constData(), &st), 0);
    QCOMPARE(qint64(st.st_size), 4);
    // The relative path is normalised; the absolute one stays exact.
    QCOMPARE(files.value(u"space.ts"_s).absolutePath, m_root + u"/ space.ts"_s);
}

void TestCollectionLocalWalker::skipsWhatIsNoReadableRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to file") << "fileLink";
    QTest::newRow("link to folder") << "folderLink";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("unreadable file") << "unreadableFile";
    QTest::newRow("unreadable folder") << "unreadableFolder";
}

void TestCollectionLocalWalker::skipsWhatIsNoReadableRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir outside;
    QVERIFY(walkerWriteFile(outside.filePath(u"secret/x.ts"_s), 5, 1'700'000'000'000LL));
    QVERIFY(walkerWriteFile(m_root + u"/kept.ts"_s, 1, 1'700'000'000'000LL));
    const bool privileged = ::geteuid() == 0;
    int unreadableFolders = 0;
    if (kind == u"fileLink") {
        QVERIFY(walkerSymlink(outside.filePath(u"secret/x.ts"_s), m_root + u"/x.ts"_s));
    } else if (kind == u"folderLink") {
        QVERIFY(walkerSymlink(outside.filePath(u"secret"_s), m_root + u"/secret"_s));
    } else if (kind == u"dangling") {
        QVERIFY(walkerSymlink(u"/nonexistent/x.ts"_s, m_root + u"/x.ts"_s));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(NativePath::encode(m_root + u"/pipe.ts"_s).constData(), 0644), 0);
    } else if (kind == u"unreadableFile") {
        if (privileged)
            QSKIP("permissions do not bind this user");
        QVERIFY(walkerWriteFile(m_root + u"/locked.ts"_s, 1, 1'700'000'000'000LL));
        QCOMPARE(::chmod(NativePath::encode(m_root + u"/locked.ts"_s).constData(), 0), 0);
    } else {
        if (privileged)
            QSKIP("permissions do not bind this user");
        QVERIFY(walkerWriteFile(m_root + u"/locked/x.ts"_s, 1, 1'700'000'000'000LL));
        QCOMPARE(::chmod(NativePath::encode(m_root + u"/locked"_s).constData(), 0), 0);
        unreadableFolders = 1;
    }
    const CollectionLocalWalker::Result result = CollectionLocalWalker::walk(m_root);
    QCOMPARE(result.files.size(), 1);
    QCOMPARE(result.files.first().relativePath, u"kept.ts"_s);
    QCOMPARE(result.unreadableFolders, unreadableFolders);
    if (unreadableFolders)
        QCOMPARE(result.firstUnreadableFolder, m_root + u"/locked"_s);
}

void TestCollectionLocalWalker::rootCases_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("files");
    QTest::newRow("missing") << "missing" << false << 0;
    QTest::newRow("a file") << "file" << false << 0;
    QTest::newRow("empty text") << "empty" << false << 0;
    QTest::newRow("link to the root") << "link" << true << 1;
    QTest::newRow("trailing slashes") << "slashes" << true << 1;
}

void TestCollectionLocalWalker::rootCases()
{
    QFETCH(QString, kind);
    QFETCH(bool, exists);
    QFETCH(int, files);
    QVERIFY(walkerWriteFile(m_root + u"/a.ts"_s, 1, 1'700'000'000'000LL));
    QString root;
    if (kind == u"missing") {
        root = m_root + u"/none"_s;
    } else if (kind == u"file") {
        root = m_root + u"/a.ts"_s;
    } else if (kind == u"link") {
        root = m_dir->filePath(u"link"_s);
        QVERIFY(walkerSymlink(m_root, root));
    } else if (kind == u"slashes") {
        root = m_root + u"//"_s;
    }
    const CollectionLocalWalker::Result result = CollectionLocalWalker::walk(root);
    QCOMPARE(result.rootExists, exists);
    QCOMPARE(result.files.size(), files);
    if (files)
        QCOMPARE(result.files.first().absolutePath, (kind == u"link" ? root : m_root) + u"/a.ts"_s);
}

void TestCollectionLocalWalker::cancelStopsEarly()
{
    for (int i = 0; i < 20; ++i)
        QVERIFY(walkerWriteFile(m_root + u"/d%1/f.ts"_s.arg(i), 1, 1'700'000'000'000LL));
    std::atomic_bool cancel{true};
    const CollectionLocalWalker::Result result = CollectionLocalWalker::walk(m_root, &cancel);
    QVERIFY(result.cancelled);
    QVERIFY(result.files.isEmpty());
    cancel = false;
    QCOMPARE(CollectionLocalWalker::walk(m_root, &cancel).files.size(), 20);
}

void TestCollectionLocalWalker::planFromRealTree()
{
    const qint64 t = 1'700'000'000'000LL;
    QVERIFY(walkerWriteFile(m_root + u"/番組/same.ts"_s, 10, t));
    QVERIFY(walkerWriteFile(m_root + u"/番組/changed.ts"_s, 10, t));
    QVERIFY(walkerWriteFile(m_root + u"/番組/Case.TS"_s, 7, t + 1500));
    const CollectionLocalWalker::Result walked = CollectionLocalWalker::walk(m_root);
    QCOMPARE(walked.files.size(), 3);

    CollectionProfile profile;
    profile.id = u"p"_s;
    profile.localDestinationRoot = m_root;
    profile.mode = CollectionMode::Move;
    profile.remoteRelativeRoot = u"TS"_s;
    auto remote = [](const QString &path, qint64 size, qint64 mtime) {
        RemoteFileEntry e;
        e.relativePath = path;
        e.size = size;
        e.modifiedTime = mtime;
        return e;
    };
    const QList<RemoteFileEntry> remoteFiles = {remote(u"TS/番組/same.ts"_s, 10, t + 2000),
                                                remote(u"TS/番組/changed.ts"_s, 11, t),
                                                remote(u"TS/番組/case.ts"_s, 7, t),
                                                remote(u"TS/番組/new.ts"_s, 5, t),
                                                remote(u"TS/../escape.ts"_s, 5, t)};
    const CollectionScanResult r = CollectionPlanner::plan(profile, remoteFiles, walked.files, {}, true);
    QCOMPARE(r.items.size(), 5);
    QCOMPARE(r.items.at(0).compareStatus, CollectionCompareStatus::Same);
    QCOMPARE(r.items.at(1).compareStatus, CollectionCompareStatus::Different);
    QCOMPARE(r.items.at(1).plannedAction, CollectionPlannedAction::Skip);
    QCOMPARE(r.items.at(2).compareStatus, CollectionCompareStatus::Same);
    QCOMPARE(r.items.at(2).localAbsolutePath, m_root + u"/番組/Case.TS"_s);
    QCOMPARE(r.items.at(3).plannedAction, CollectionPlannedAction::Move);
    QCOMPARE(r.items.at(3).localAbsolutePath, m_root + u"/番組/new.ts"_s);
    QCOMPARE(r.items.at(4).compareStatus, CollectionCompareStatus::Ignored);
    QCOMPARE(r.localFiles, 3);
    QCOMPARE(r.plannedBytes, 5);
}

PELMORA_TEST_MAIN(TestCollectionLocalWalker)
#include "tst_collectionlocalwalker.moc"
