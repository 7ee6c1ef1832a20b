#include "TestSupport.h"

#include "LanTestTree.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanRemoteFs.h"
#include "lan/protocol/LanSentFiles.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/BeneathOpen.h"
#include "platform/NativePath.h"

#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {
bool remoteFsTestLink(const QString &target, const QString &link)
{
    return ::symlink(NativePath::encode(target).constData(), NativePath::encode(link).constData()) == 0;
}

// Every entry below a folder with its kind and size, links not followed:
// the state a refused request must leave unchanged.
QStringList remoteFsTestSnapshot(const QString &folder, const QString &prefix = QString())
{
    QStringList out;
    QList<QByteArray> names;
    BeneathOpen::Fd fd(::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return out;
    DIR *dir = ::fdopendir(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return out;
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray n(d->d_name);
        if (n != "." && n != "..")
            names.append(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray &n : names) {
        struct stat st {};
        if (::fstatat(fd.get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = prefix + NativePath::decode(n);
        const char kind = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
        out.append(QStringLiteral("%1 %2 %3").arg(QLatin1Char(kind)).arg(name).arg(S_ISREG(st.st_mode) ? qint64(st.st_size) : 0));
        if (S_ISDIR(st.st_mode))
            out += remoteFsTestSnapshot(folder + QLatin1Char('/') + NativePath::decode(n), name + QLatin1Char('/'));
    }
    return out;
}


void remoteFsTestSetMtime(const QString &path, qint64 ms)
{
    struct timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}
} // namespace

class TestLanRemoteFs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void create_data();
    void create();
    void rename_data();
    void rename();
    void batchRename();
    void deleteItem_data();
    void deleteItem();
    void deleteOfASentFileIsProven_data();
    void deleteOfASentFileIsProven();
    void deleteEmptyFolder_data();
    void deleteEmptyFolder();
    void listing();
    void listingRefusals_data();
    void listingRefusals();
    void enumeration();
    void hostileRequestsStayInside();
    void swappedFolderIsNeverFollowed_data();
    void swappedFolderIsNeverFollowed();

private:
    QString path(const QString &relative) const { return m_base + QLatin1Char('/') + relative; }
    QTemporaryDir m_dir;
    QString m_base;
    QString m_share;
};

void TestLanRemoteFs::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("remotefs"));
    AppSettingsStore::reload();
    m_base = m_dir.path() + QStringLiteral("/t");
    lanTestRemoveTree(AT_FDCWD, NativePath::encode(m_base));
    m_share = m_base + QStringLiteral("/Share");
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/a/b")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/outside/deep")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/Share2")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/ReadOnly")));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/a.txt"), "A"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/b.txt"), "BB"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/a/in.txt"), "in"));
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/outside/secret.txt"), "secret"));
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/Share2/x.txt"), "x"));
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/ReadOnly/r.txt"), "r"));
    QVERIFY(remoteFsTestLink(QStringLiteral("a"), m_share + QStringLiteral("/inLink")));
    QVERIFY(remoteFsTestLink(m_base + QStringLiteral("/outside"), m_share + QStringLiteral("/outLink")));
    QVERIFY(remoteFsTestLink(QStringLiteral("../Share2"), m_share + QStringLiteral("/a/b/sibLink")));
    LanShareRegistry *registry = LanShareRegistry::instance();
    registry->load();
    LanShare rw;
    rw.id = QStringLiteral("rw");
    rw.displayName = QStringLiteral("RW");
    rw.localPath = m_share;
    rw.permissions = LanSharePermission::ReadWrite;
    QVERIFY(registry->upsert(rw));
    LanShare ro;
    ro.id = QStringLiteral("ro");
    ro.displayName = QStringLiteral("RO");
    ro.localPath = m_base + QStringLiteral("/ReadOnly");
    QVERIFY(registry->upsert(ro));
}

void TestLanRemoteFs::cleanup()
{
    lanTestRemoveTree(AT_FDCWD, NativePath::encode(m_base));
    BeneathOpen::setUseOpenat2ForTesting(true);
    LanSentFiles::clearForTesting();
}

void TestLanRemoteFs::create_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");    // empty: success
    QTest::addColumn<QString>("created"); // below the share, on success
    for (const bool folder : {true, false}) {
        const char *kind = folder ? "folder: " : "file: ";
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString::fromLatin1(kind) + QString::fromUtf8(name))); };
        row("unknown share") << folder << "nope" << "" << "n" << "share_not_found" << QString();
        row("read-only share") << folder << "ro" << "" << "n" << "not_writable" << QString();
        row("read-only share and a bad name") << folder << "ro" << "" << ".." << "not_writable" << QString();
        row("two periods") << folder << "rw" << "" << ".." << "invalid_name" << QString();
        row("device name") << folder << "rw" << "" << "CON" << "invalid_name" << QString();
        row("slash") << folder << "rw" << "" << "x/y" << "invalid_name" << QString();
        row("backslash") << folder << "rw" << "" << "x\\y" << "invalid_name" << QString();
        row("blank") << folder << "rw" << "" << "   " << "invalid_name" << QString();
        row("colon") << folder << "rw" << "" << "x:y" << "invalid_name" << QString();
        row("NUL") << folder << "rw" << "" << QStringLiteral("x\0y") << "invalid_name" << QString();
        row("bad name and a bad parent") << folder << "rw" << "../outside" << "CON" << "invalid_name" << QString();
        row("climbing parent") << folder << "rw" << "../outside" << "n" << "path_unsafe" << QString();
        row("parent through a link to outside") << folder << "rw" << "outLink" << "n" << "path_unsafe" << QString();
        row("parent through a link to inside") << folder << "rw" << "inLink" << "n" << "path_unsafe" << QString();
        row("parent through a link to the sibling") << folder << "rw" << "a/b/sibLink" << "n" << "path_unsafe" << QString();
        row("existing folder") << folder << "rw" << "" << "a" << "already_exists" << QString();
        row("existing file") << folder << "rw" << "" << "a.txt" << "already_exists" << QString();
        // A link under the new name is refused as a link before its existence counts.
        row("existing link") << folder << "rw" << "" << "outLink" << "path_unsafe" << QString();
        row("at the root") << folder << "rw" << "" << "new" << "" << "new";
        row("below a folder") << folder << "rw" << "a/b" << "new" << "" << "a/b/new";
        row("blanks around the name") << folder << "rw" << "a" << " x.txt " << "" << "a/x.txt";
        row("other case of an existing name") << folder << "rw" << "" << "A.TXT" << "" << "A.TXT";
        if (folder)
            row("missing parent is made") << folder << "rw" << "m1/m2" << "new" << "" << "m1/m2/new";
        else
            row("missing parent") << folder << "rw" << "m1/m2" << "new" << "io_error" << QString();
    }
}

void TestLanRemoteFs::create()
{
    QFETCH(bool, folder);
    QFETCH(QString, shareId);
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, created);
    for (const bool openat2 : {true, false}) {
        init();
        BeneathOpen::setUseOpenat2ForTesting(openat2);
        const QStringList before = remoteFsTestSnapshot(m_base);
        QString error = QStringLiteral("untouched");
        const bool ok = folder ? LanRemoteFs::createDirectory(shareId, parent, name, &error)
                               : LanRemoteFs::createFile(shareId, parent, name, &error);
        QCOMPARE(ok, code.isEmpty());
        QCOMPARE(error, code.isEmpty() ? QStringLiteral("untouched") : code);
        if (!ok) {
            QCOMPARE(remoteFsTestSnapshot(m_base), before);
            continue;
        }
        struct stat st {};
        QVERIFY(::lstat(NativePath::encode(m_share + QLatin1Char('/') + created).constData(), &st) == 0);
        QVERIFY(folder ? S_ISDIR(st.st_mode) : (S_ISREG(st.st_mode) && st.st_size == 0));
        QCOMPARE(remoteFsTestSnapshot(m_base + QStringLiteral("/outside")),
                 (QStringList{QStringLiteral("d deep 0"), QStringLiteral("f secret.txt 6")}));
    }
}

void TestLanRemoteFs::rename_data()
{
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("renamed"); // below the share, on success
    QTest::newRow("unknown share") << "nope" << "a.txt" << "c.txt" << "share_not_found" << QString();
    QTest::newRow("read-only share") << "ro" << "r.txt" << "c.txt" << "not_writable" << QString();
    QTest::newRow("bad name") << "rw" << "a.txt" << "../c" << "invalid_name" << QString();
    QTest::newRow("reserved name") << "rw" << "a.txt" << "aux.txt" << "invalid_name" << QString();
    QTest::newRow("the share root") << "rw" << "" << "c" << "path_unsafe" << QString();
    QTest::newRow("climbing item") << "rw" << "../outside/secret.txt" << "c.txt" << "path_unsafe" << QString();
    QTest::newRow("item through a link") << "rw" << "outLink/secret.txt" << "c.txt" << "path_unsafe" << QString();
    QTest::newRow("the link itself") << "rw" << "outLink" << "c" << "path_unsafe" << QString();
    QTest::newRow("missing item") << "rw" << "missing.txt" << "c.txt" << "item_not_found" << QString();
    QTest::newRow("name of another item") << "rw" << "a.txt" << "b.txt" << "already_exists" << QString();
    QTest::newRow("same name") << "rw" << "a.txt" << "a.txt" << "already_exists" << QString();
    QTest::newRow("case only, free on a case-sensitive disk") << "rw" << "a.txt" << "A.txt" << "" << "A.txt";
    QTest::newRow("plain rename") << "rw" << "a.txt" << "c.txt" << "" << "c.txt";
    QTest::newRow("folder") << "rw" << "a/b" << "c" << "" << "a/c";
    QTest::newRow("blanks around the name") << "rw" << "a/in.txt" << " d.txt " << "" << "a/d.txt";
}

void TestLanRemoteFs::rename()
{
    QFETCH(QString, shareId);
    QFETCH(QString, item);
    QFETCH(QString, newName);
    QFETCH(QString, code);
    QFETCH(QString, renamed);
    const QStringList before = remoteFsTestSnapshot(m_base);
    QString error = QStringLiteral("untouched");
    QCOMPARE(LanRemoteFs::renamePath(shareId, item, newName, &error), code.isEmpty());
    QCOMPARE(error, code.isEmpty() ? QStringLiteral("untouched") : code);
    if (!code.isEmpty()) {
        QCOMPARE(remoteFsTestSnapshot(m_base), before);
        return;
    }
    QVERIFY(QFileInfo::exists(m_share + QLatin1Char('/') + renamed));
    QVERIFY(!QFileInfo::exists(m_share + QLatin1Char('/') + item));
}

void TestLanRemoteFs::batchRename()
{
    // Case-only rename onto another existing item: two different files on
    // Linux; neither is replaced.
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/A.txt"), "other"));
    QString error;
    QVERIFY(!LanRemoteFs::renamePath(QStringLiteral("rw"), QStringLiteral("a.txt"), QStringLiteral("A.txt"), &error));
    QCOMPARE(error, QStringLiteral("already_exists"));
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/A.txt")), QByteArray("other"));
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/a.txt")), QByteArray("A"));
    QVERIFY(QFile::remove(m_share + QStringLiteral("/A.txt")));

    const QStringList before = remoteFsTestSnapshot(m_base);
    // Two targets differing only in case: refused before any rename.
    QVERIFY(!LanRemoteFs::batchRename(QStringLiteral("rw"),
                                      {{QStringLiteral("a.txt"), QStringLiteral("n.txt")},
                                       {QStringLiteral("b.txt"), QStringLiteral("N.txt")}},
                                      &error));
    QCOMPARE(error, QStringLiteral("already_exists"));
    // A swap is refused too.
    QVERIFY(!LanRemoteFs::batchRename(QStringLiteral("rw"),
                                      {{QStringLiteral("a.txt"), QStringLiteral("b.txt")},
                                       {QStringLiteral("b.txt"), QStringLiteral("a.txt")}},
                                      &error));
    QCOMPARE(error, QStringLiteral("already_exists"));
    QVERIFY(!LanRemoteFs::batchRename(QStringLiteral("rw"), {{QStringLiteral("a.txt"), QStringLiteral("CON")}}, &error));
    QCOMPARE(error, QStringLiteral("invalid_name"));
    QCOMPARE(remoteFsTestSnapshot(m_base), before);
    QVERIFY(LanRemoteFs::batchRename(QStringLiteral("rw"), {}, &error));

    // Unchanged names are skipped; the third pair fails and the first two stay.
    QVERIFY(!LanRemoteFs::batchRename(QStringLiteral("rw"),
                                      {{QStringLiteral("a.txt"), QStringLiteral("a.txt")},
                                       {QStringLiteral("b.txt"), QStringLiteral("c.txt")},
                                       {QStringLiteral("a/in.txt"), QStringLiteral("in2.txt")},
                                       {QStringLiteral("missing.txt"), QStringLiteral("z.txt")}},
                                      &error));
    QCOMPARE(error, QStringLiteral("item_not_found"));
    QVERIFY(QFile::exists(m_share + QStringLiteral("/a.txt")));
    QVERIFY(QFile::exists(m_share + QStringLiteral("/c.txt")));
    QVERIFY(QFile::exists(m_share + QStringLiteral("/a/in2.txt")));
    QVERIFY(!LanRemoteFs::batchRename(QStringLiteral("ro"), {{QStringLiteral("r.txt"), QStringLiteral("s.txt")}}, &error));
    QCOMPARE(error, QStringLiteral("not_writable"));
}

void TestLanRemoteFs::deleteItem_data()
{
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("item");
    QTest::addColumn<qint64>("expectedSize");
    QTest::addColumn<qint64>("timeOffset"); // from the file's time; INT64_MIN: not checked
    QTest::addColumn<QString>("code");
    const qint64 no = std::numeric_limits<qint64>::min();
    QTest::newRow("unknown share") << "nope" << "a.txt" << qint64(-1) << no << "share_not_found";
    QTest::newRow("read-only share") << "ro" << "r.txt" << qint64(-1) << no << "not_writable";
    QTest::newRow("empty path") << "rw" << "" << qint64(-1) << no << "path_unsafe";
    QTest::newRow("only separators") << "rw" << "//" << qint64(-1) << no << "path_unsafe";
    QTest::newRow("climbing") << "rw" << "../outside" << qint64(-1) << no << "path_unsafe";
    QTest::newRow("link to outside") << "rw" << "outLink" << qint64(-1) << no << "path_unsafe";
    QTest::newRow("link to inside") << "rw" << "inLink" << qint64(-1) << no << "path_unsafe";
    QTest::newRow("through a link") << "rw" << "outLink/secret.txt" << qint64(-1) << no << "path_unsafe";
    QTest::newRow("missing") << "rw" << "missing" << qint64(-1) << no << "item_not_found";
    QTest::newRow("size and time match at 2000 ms") << "rw" << "b.txt" << qint64(2) << qint64(2000) << "";
    QTest::newRow("time 2001 ms off") << "rw" << "b.txt" << qint64(2) << qint64(2001) << "source_changed";
    QTest::newRow("time 2001 ms before") << "rw" << "b.txt" << qint64(-1) << qint64(-2001) << "source_changed";
    QTest::newRow("size 0 against 2 bytes") << "rw" << "b.txt" << qint64(0) << no << "source_changed";
    QTest::newRow("only the time") << "rw" << "b.txt" << qint64(-1) << qint64(1500) << "";
    QTest::newRow("nothing checked") << "rw" << "b.txt" << qint64(-1) << no << "";
    QTest::newRow("folder with an expectation") << "rw" << "a" << qint64(5) << no << "source_changed";
    QTest::newRow("folder with a time expectation") << "rw" << "a" << qint64(-1) << qint64(0) << "source_changed";
    QTest::newRow("folder without one goes whole") << "rw" << "a" << qint64(-1) << no << "";
    QTest::newRow("pipe with an expectation") << "rw" << "pipe" << qint64(0) << no << "source_changed";
    QTest::newRow("pipe without one") << "rw" << "pipe" << qint64(-1) << no << "";
}

void TestLanRemoteFs::deleteItem()
{
    QFETCH(QString, shareId);
    QFETCH(QString, item);
    QFETCH(qint64, expectedSize);
    QFETCH(qint64, timeOffset);
    QFETCH(QString, code);
    QVERIFY(::mkfifo(NativePath::encode(m_share + QStringLiteral("/pipe")).constData(), 0600) == 0);
    const qint64 fileTime = 1700000000123;
    remoteFsTestSetMtime(m_share + QStringLiteral("/b.txt"), fileTime);
    const qint64 expectedTime = timeOffset == std::numeric_limits<qint64>::min() ? -1 : fileTime + timeOffset;
    const QStringList before = remoteFsTestSnapshot(m_base);
    QString error = QStringLiteral("untouched");
    QCOMPARE(LanRemoteFs::deletePathIfMetadataMatches(shareId, item, expectedSize, expectedTime, &error), code.isEmpty());
    QCOMPARE(error, code.isEmpty() ? QStringLiteral("untouched") : code);
    if (!code.isEmpty()) {
        QCOMPARE(remoteFsTestSnapshot(m_base), before);
        return;
    }
    QVERIFY(!QFileInfo::exists(m_share + QLatin1Char('/') + item));
    // A folder's links went as links: their targets are untouched.
    QCOMPARE(remoteFsTestSnapshot(m_base + QStringLiteral("/Share2")), QStringList{QStringLiteral("f x.txt 1")});
    QVERIFY(LanRemoteFs::deletePath(QStringLiteral("rw"), QStringLiteral("a.txt"), &error));
}

void TestLanRemoteFs::deleteOfASentFileIsProven_data()
{
    QTest::addColumn<QString>("since"); // what happened to the file after it was sent
    QTest::addColumn<bool>("expectNew"); // the peer expects the file as it is now
    QTest::addColumn<QString>("code");
    QTest::newRow("unchanged") << "" << false << "";
    QTest::newRow("rewritten, its time put back") << "rewritten" << false << "source_changed";
    QTest::newRow("replaced by a file of the same size and time") << "replaced" << false << "source_changed";
    QTest::newRow("grown, the peer expecting what it received") << "grown" << false << "source_changed";
    QTest::newRow("grown, the peer expecting it as it is now") << "grown" << true << "";
}

void TestLanRemoteFs::deleteOfASentFileIsProven()
{
    // A peer downloaded b.txt from here to move it, and asks to delete it
    // with the size and time it received.
    QFETCH(QString, since);
    QFETCH(bool, expectNew);
    QFETCH(QString, code);
    const QString file = m_share + QStringLiteral("/b.txt");
    const QByteArray encoded = NativePath::encode(file);
    struct stat sent {};
    QVERIFY(::stat(encoded.constData(), &sent) == 0);
    LanSentFiles::note(file, sent);
    const auto sentMs = [](const struct stat &st) {
        return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    };
    if (since == QLatin1String("rewritten") || since == QLatin1String("replaced")) {
        if (since == QLatin1String("replaced")) {
            QVERIFY(PelmoraTest::writeFile(file + QStringLiteral(".new"), "XX"));
            QVERIFY(::rename(NativePath::encode(file + QStringLiteral(".new")).constData(), encoded.constData()) == 0);
        } else {
            QVERIFY(PelmoraTest::writeFile(file, "XX"));
        }
        const struct timespec times[2] = {sent.st_atim, sent.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, encoded.constData(), times, 0) == 0);
    } else if (since == QLatin1String("grown")) {
        QFile grown(file);
        QVERIFY(grown.open(QIODevice::Append));
        QCOMPARE(grown.write("+"), qint64(1));
        grown.close();
        // The same time as sent: the size alone no longer matches.
        const struct timespec times[2] = {sent.st_atim, sent.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, encoded.constData(), times, 0) == 0);
    }
    struct stat now {};
    QVERIFY(::stat(encoded.constData(), &now) == 0);
    const struct stat &expected = expectNew ? now : sent;
    QString error = QStringLiteral("untouched");
    const bool removed = LanRemoteFs::deletePathIfMetadataMatches(QStringLiteral("rw"), QStringLiteral("b.txt"),
                                                                  qint64(expected.st_size), sentMs(expected), &error);
    QCOMPARE(removed, code.isEmpty());
    QCOMPARE(error, code.isEmpty() ? QStringLiteral("untouched") : code);
    QCOMPARE(QFileInfo::exists(file), !code.isEmpty());
}

void TestLanRemoteFs::deleteEmptyFolder_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("code");
    QTest::newRow("share root") << "" << "" << "path_unsafe";
    QTest::newRow("only separators") << "/" << "" << "path_unsafe";
    QTest::newRow("hidden file inside") << "h" << "" << "not_empty";
    QTest::newRow("a file") << "a.txt" << "" << "io_error";
    QTest::newRow("missing") << "gone" << "" << "item_not_found";
    QTest::newRow("link to an empty folder") << "emptyLink" << "" << "path_unsafe";
    QTest::newRow("the limit itself") << "e/f" << "e/f" << "path_unsafe";
    QTest::newRow("limit in other case") << "E/F/g" << "e/f" << "path_unsafe";
    QTest::newRow("outside the limit") << "e/x" << "e/f" << "path_unsafe";
    QTest::newRow("below the limit") << "e/f/g" << "e/f" << "";
    QTest::newRow("empty folder") << "e/f/g" << "" << "";
}

void TestLanRemoteFs::deleteEmptyFolder()
{
    QFETCH(QString, item);
    QFETCH(QString, limit);
    QFETCH(QString, code);
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/e/f/g")));
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/E/F/g")));
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/e/x")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/outside/empty")));
    QVERIFY(remoteFsTestLink(m_base + QStringLiteral("/outside/empty"), m_share + QStringLiteral("/emptyLink")));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/h/.hidden"), "x"));
    const QStringList before = remoteFsTestSnapshot(m_base);
    QString error = QStringLiteral("untouched");
    QCOMPARE(LanRemoteFs::deleteDirectoryIfEmpty(QStringLiteral("rw"), item, &error, limit), code.isEmpty());
    QCOMPARE(error, code.isEmpty() ? QStringLiteral("untouched") : code);
    if (!code.isEmpty())
        QCOMPARE(remoteFsTestSnapshot(m_base), before);
    else
        QVERIFY(!QFileInfo::exists(m_share + QLatin1Char('/') + item));
    QVERIFY(!LanRemoteFs::deleteDirectoryIfEmpty(QStringLiteral("ro"), QStringLiteral("x"), &error));
    QCOMPARE(error, QStringLiteral("not_writable"));
}

void TestLanRemoteFs::listing()
{
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/B.txt"), "b"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/.hidden"), "h"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/com1.txt"), "reserved"));
    QVERIFY(::mkfifo(NativePath::encode(m_share + QStringLiteral("/pipe")).constData(), 0600) == 0);
    const QString odd = NativePath::decode(QByteArray("\x93\xfa.ts"));
    const QByteArray oddPath = NativePath::encode(m_share + QLatin1Char('/') + odd);
    const int oddFd = ::open(oddPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(oddFd >= 0);
    ::close(oddFd);
    QList<RemoteFileEntry> entries;
    qint64 freeBytes = -2;
    bool writable = false;
    QString error = QStringLiteral("untouched");
    QVERIFY(LanRemoteFs::listDirectory(QStringLiteral("RW"), QString(), &entries, &freeBytes, &writable, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(writable);
    QVERIFY(freeBytes >= 0);
    QStringList names;
    for (const RemoteFileEntry &e : entries)
        names.append(e.name);
    // Folders first, then by code units: "B.txt" before "a.txt"; links and
    // the reserved name left out; the pipe is listed as a file.
    QCOMPARE(names, (QStringList{QStringLiteral("a"), QStringLiteral(".hidden"), QStringLiteral("B.txt"),
                                 QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("pipe"), odd}));
    const RemoteFileEntry &folder = entries.at(0);
    QCOMPARE(folder.type, RemoteEntryType::Directory);
    QCOMPARE(folder.size, qint64(0));
    QCOMPARE(folder.shareId, QStringLiteral("rw"));
    QCOMPARE(entries.at(4).relativePath, QStringLiteral("b.txt"));
    QCOMPARE(entries.at(4).size, qint64(2));
    QVERIFY(entries.at(4).modifiedTime > 0);
    QVERIFY(entries.at(4).writable);
    QCOMPARE(entries.at(4).freeBytes, qint64(-1));
    QCOMPARE(entries.at(5).type, RemoteEntryType::File);

    QVERIFY(LanRemoteFs::listDirectory(QStringLiteral("rw"), QStringLiteral("a"), &entries, nullptr, nullptr, &error));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).relativePath, QStringLiteral("a/b"));
    QCOMPARE(entries.at(1).relativePath, QStringLiteral("a/in.txt"));

    QVERIFY(LanRemoteFs::listDirectory(QStringLiteral("ro"), QString(), &entries, nullptr, &writable, &error));
    QVERIFY(!writable);
    QCOMPARE(entries.size(), 1);
    QVERIFY(!entries.first().writable);
    QVERIFY(!LanRemoteFs::listDirectory(QStringLiteral("rw"), QString(), nullptr, nullptr, nullptr, &error));
    // Qt cannot remove a name that is not UTF-8.
    QCOMPARE(::unlink(oddPath.constData()), 0);
}

void TestLanRemoteFs::listingRefusals_data()
{
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown share") << "nope" << "" << "share_not_found";
    QTest::newRow("a file") << "rw" << "a.txt" << "share_unavailable";
    QTest::newRow("missing") << "rw" << "missing" << "share_unavailable";
    QTest::newRow("climbing: a wire code, not a reason") << "rw" << "../outside" << "path_unsafe";
    QTest::newRow("reserved name: a wire code") << "rw" << "CON" << "path_unsafe";
    QTest::newRow("link to outside") << "rw" << "outLink" << "path_unsafe";
    QTest::newRow("link to inside") << "rw" << "inLink" << "path_unsafe";
}

void TestLanRemoteFs::listingRefusals()
{
    QFETCH(QString, shareId);
    QFETCH(QString, folder);
    QFETCH(QString, code);
    QList<RemoteFileEntry> entries{RemoteFileEntry()};
    QString error;
    QVERIFY(!LanRemoteFs::listDirectory(shareId, folder, &entries, nullptr, nullptr, &error));
    QCOMPARE(error, code);
    QVERIFY(entries.isEmpty());
}

void TestLanRemoteFs::enumeration()
{
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/.hidden"), "h"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/.dot/in.txt"), "h"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/a/b/deep.ts"), "deep"));
    QVERIFY(::mkfifo(NativePath::encode(m_share + QStringLiteral("/a/pipe")).constData(), 0600) == 0);
    QList<RemoteFileEntry> entries;
    QString error = QStringLiteral("untouched");
    QVERIFY(LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {}, &entries, nullptr, &error));
    QVERIFY(entries.isEmpty());
    // The whole share: no hidden entries, no links followed, the pipe never opened.
    QVERIFY(LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {QString()}, &entries, nullptr, &error));
    QStringList paths;
    for (const RemoteFileEntry &e : entries) {
        paths.append(e.relativePath);
        QCOMPARE(e.type, RemoteEntryType::File);
    }
    paths.sort();
    QCOMPARE(paths, (QStringList{QStringLiteral("a.txt"), QStringLiteral("a/b/deep.ts"), QStringLiteral("a/in.txt"),
                                 QStringLiteral("b.txt")}));
    QCOMPARE(error, QStringLiteral("untouched"));
    // A file below two given folders is listed twice.
    QVERIFY(LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {QStringLiteral("a/b"), QStringLiteral("a")}, &entries,
                                        nullptr, &error));
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.first().relativePath, QStringLiteral("a/b/deep.ts"));

    std::atomic_bool cancel{true};
    QVERIFY(!LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {QString()}, &entries, &cancel, &error));
    QCOMPARE(error, QStringLiteral("cancelled"));
    QVERIFY(!LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {QStringLiteral("outLink")}, &entries, nullptr, &error));
    QCOMPARE(error, QStringLiteral("path_unsafe"));
    QVERIFY(!LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {QStringLiteral("a.txt")}, &entries, nullptr, &error));
    QCOMPARE(error, QStringLiteral("path_unsafe"));
    QVERIFY(!LanRemoteFs::enumerateFiles(QStringLiteral("nope"), {QString()}, &entries, nullptr, &error));
    QCOMPARE(error, QStringLiteral("share_not_found"));

    // Cancelled from another thread while walking a larger tree.
    for (int i = 0; i < 200; ++i)
        QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/big/%1/f.txt").arg(i), "x"));
    std::atomic_bool stop{false};
    bool result = true;
    QString threadError;
    QThread *walker = QThread::create([&] {
        QList<RemoteFileEntry> found;
        for (int round = 0; round < 1000 && result; ++round)
            result = LanRemoteFs::enumerateFiles(QStringLiteral("rw"), {QString()}, &found, &stop, &threadError);
    });
    walker->start();
    stop = true;
    QVERIFY(walker->wait(60000));
    delete walker;
    QVERIFY(!result);
    QCOMPARE(threadError, QStringLiteral("cancelled"));
}

void TestLanRemoteFs::hostileRequestsStayInside()
{
    const QStringList pieces = {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a."),
                                QStringLiteral("CON"), QStringLiteral("x:y"), QStringLiteral("\\"),
                                QString(QChar(0)), QStringLiteral("．．"), QStringLiteral("／"),
                                QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("outLink"),
                                QStringLiteral("inLink"), QStringLiteral("sibLink"), QStringLiteral("secret.txt"),
                                QStringLiteral("new"), QStringLiteral(" .. "), QString(QChar(0xDC80)),
                                QStringLiteral("/"), QStringLiteral("Share2"), QStringLiteral("outside")};
    QRandomGenerator random(0x40);
    auto randomPath = [&] {
        QString path;
        const int count = 1 + int(random.bounded(4));
        for (int i = 0; i < count; ++i)
            path += (i ? QStringLiteral("/") : QString()) + pieces.at(int(random.bounded(pieces.size())));
        return path;
    };
    const QStringList outside = remoteFsTestSnapshot(m_base + QStringLiteral("/outside"));
    const QStringList sibling = remoteFsTestSnapshot(m_base + QStringLiteral("/Share2"));
    const QStringList readOnly = remoteFsTestSnapshot(m_base + QStringLiteral("/ReadOnly"));
    for (int round = 0; round < 3000; ++round) {
        const QString path = randomPath();
        const QString name = pieces.at(int(random.bounded(pieces.size())));
        QString error;
        switch (round % 7) {
        case 0: LanRemoteFs::createDirectory(QStringLiteral("rw"), path, name, &error); break;
        case 1: LanRemoteFs::createFile(QStringLiteral("rw"), path, name, &error); break;
        case 2: LanRemoteFs::renamePath(QStringLiteral("rw"), path, name, &error); break;
        case 3: LanRemoteFs::deletePath(QStringLiteral("rw"), path, &error); break;
        case 4: LanRemoteFs::deleteDirectoryIfEmpty(QStringLiteral("rw"), path, &error); break;
        case 5: LanRemoteFs::batchRename(QStringLiteral("rw"), {{path, name}, {randomPath(), name}}, &error); break;
        default: {
            QList<RemoteFileEntry> entries;
            LanRemoteFs::listDirectory(QStringLiteral("rw"), path, &entries, nullptr, nullptr, &error);
            for (const RemoteFileEntry &e : entries)
                QVERIFY(!e.relativePath.contains(QLatin1String("..")) || !e.relativePath.split(QLatin1Char('/')).contains(QStringLiteral("..")));
            break;
        }
        }
        QVERIFY(error.isEmpty() || !error.contains(QLatin1Char(' '))); // wire codes only
    }
    QCOMPARE(remoteFsTestSnapshot(m_base + QStringLiteral("/outside")), outside);
    QCOMPARE(remoteFsTestSnapshot(m_base + QStringLiteral("/Share2")), sibling);
    QCOMPARE(remoteFsTestSnapshot(m_base + QStringLiteral("/ReadOnly")), readOnly);
    // The share's links are still there: none was deleted or renamed away
    // through a path that crossed it.
    QVERIFY(QFileInfo(m_share + QStringLiteral("/outLink")).isSymLink());
}

void TestLanRemoteFs::swappedFolderIsNeverFollowed_data()
{
    QTest::addColumn<bool>("openat2");
    QTest::newRow("openat2") << true;
    QTest::newRow("walk") << false;
}

void TestLanRemoteFs::swappedFolderIsNeverFollowed()
{
    QFETCH(bool, openat2);
    BeneathOpen::setUseOpenat2ForTesting(openat2);
    const QString swapped = m_share + QStringLiteral("/d");
    const QString real = m_share + QStringLiteral("/d.real");
    QVERIFY(QDir().mkpath(swapped));
    const QByteArray swappedBytes = NativePath::encode(swapped);
    const QByteArray realBytes = NativePath::encode(real);
    const QByteArray outsideBytes = NativePath::encode(m_base + QStringLiteral("/outside"));
    const QStringList outside = remoteFsTestSnapshot(m_base + QStringLiteral("/outside"));
    std::atomic_bool stop{false};
    std::atomic_int swaps{0};
    QThread *swapper = QThread::create([&] {
        while (!stop.load()) {
            if (::rename(swappedBytes.constData(), realBytes.constData()) != 0)
                continue;
            ::symlink(outsideBytes.constData(), swappedBytes.constData());
            ::unlink(swappedBytes.constData());
            ::rename(realBytes.constData(), swappedBytes.constData());
            ++swaps;
        }
    });
    swapper->start();
    int done = 0;
    for (int i = 0; i < 1500; ++i) {
        QString error;
        const QString n = QString::number(i);
        done += LanRemoteFs::createFile(QStringLiteral("rw"), QStringLiteral("d"), QStringLiteral("f") + n, &error);
        done += LanRemoteFs::createDirectory(QStringLiteral("rw"), QStringLiteral("d"), QStringLiteral("g") + n, &error);
        LanRemoteFs::renamePath(QStringLiteral("rw"), QStringLiteral("d/f") + n, QStringLiteral("h") + n, &error);
        LanRemoteFs::deletePath(QStringLiteral("rw"), QStringLiteral("d/g") + n, &error);
        LanRemoteFs::deleteDirectoryIfEmpty(QStringLiteral("rw"), QStringLiteral("d/g") + n, &error);
    }
    stop = true;
    QVERIFY(swapper->wait(60000));
    delete swapper;
    QVERIFY(swaps.load() > 0);
    QVERIFY(done > 0);
    // Whatever was created landed in the share; outside nothing changed.
    QCOMPARE(remoteFsTestSnapshot(m_base + QStringLiteral("/outside")), outside);
}

PELMORA_TEST_MAIN(TestLanRemoteFs)
#include "tst_lanremotefs.moc"
