#include "TestSupport.h"

#include "LanTestTree.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanRemoteFs.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/BeneathOpen.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {
bool remoteCopyTestLink(const QString &target, const QString &link)
{
    return ::symlink(NativePath::encode(target).constData(), NativePath::encode(link).constData()) == 0;
}

QStringList remoteCopyTestSnapshot(const QString &folder, const QString &prefix = QString())
{
    QStringList out;
    const int fd = ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return out;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    QList<QByteArray> names;
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray n(d->d_name);
        if (n != "." && n != "..")
            names.append(n);
    }
    std::sort(names.begin(), names.end());
    for (const QByteArray &n : names) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = prefix + NativePath::decode(n);
        const char kind = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
        QString line = QStringLiteral("%1 %2").arg(QLatin1Char(kind)).arg(name);
        if (S_ISREG(st.st_mode))
            line += QLatin1Char(' ') + QString::fromLatin1(PelmoraTest::readFile(folder + QLatin1Char('/') + NativePath::decode(n)));
        out.append(line);
        if (S_ISDIR(st.st_mode))
            out += remoteCopyTestSnapshot(folder + QLatin1Char('/') + NativePath::decode(n), name + QLatin1Char('/'));
    }
    ::closedir(dir);
    return out;
}


bool remoteCopyTestNoLeftovers(const QString &folder)
{
    for (const QString &line : remoteCopyTestSnapshot(folder)) {
        if (line.contains(QLatin1String(".pelmora-partial")) || line.contains(QLatin1String(".pelmora-replace-bak")))
            return false;
    }
    return true;
}

LanCopySpec remoteCopyTestSpec(const QString &from, const QString &source, const QString &to, const QString &folder,
                               TransferConflictPolicy policy = TransferConflictPolicy::Skip)
{
    LanCopySpec spec;
    spec.sourceShareId = from;
    spec.sourceRelativePath = source;
    spec.destinationShareId = to;
    spec.destinationRelativePath = folder;
    spec.conflictPolicy = policy;
    return spec;
}

void remoteCopyTestAddShare(const QString &id, const QString &path, LanSharePermission permission)
{
    LanShare share;
    share.id = id;
    share.displayName = id;
    share.localPath = path;
    share.permissions = permission;
    QVERIFY(LanShareRegistry::instance()->upsert(share));
}
} // namespace

class TestLanRemoteCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void filePolicies_data();
    void filePolicies();
    void folderMergePolicies_data();
    void folderMergePolicies();
    void moves();
    void moveByCopyKeepsSkippedFiles();
    void acrossFileSystems();
    void changedSourceAcrossFileSystems_data();
    void changedSourceAcrossFileSystems();
    void pipesNeverBlock();
    void cancelBeforeAndBetweenFiles();
    void racingLocalTransferForOneDestination();
    void swappedFolderIsNeverFollowed();
    void hostileRequestsStayInside();

private:
    QTemporaryDir m_dir;
    QString m_base;
    QString m_share;
    QString m_other;
};

void TestLanRemoteCopy::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("remotecopy"));
    AppSettingsStore::reload();
    m_base = m_dir.path() + QStringLiteral("/c");
    lanTestRemoveTree(AT_FDCWD, NativePath::encode(m_base));
    m_share = m_base + QStringLiteral("/Share");
    m_other = m_base + QStringLiteral("/Other");
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/a/b")));
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/dest")));
    QVERIFY(QDir().mkpath(m_other));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/outside")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/ReadOnly")));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/f.txt"), "F"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/a/1.txt"), "one"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/a/b/2.txt"), "two"));
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/outside/secret.txt"), "secret"));
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/ReadOnly/r.txt"), "r"));
    QVERIFY(remoteCopyTestLink(m_base + QStringLiteral("/outside"), m_share + QStringLiteral("/outLink")));
    LanShareRegistry::instance()->load();
    remoteCopyTestAddShare(QStringLiteral("rw"), m_share, LanSharePermission::ReadWrite);
    remoteCopyTestAddShare(QStringLiteral("other"), m_other, LanSharePermission::ReadWrite);
    remoteCopyTestAddShare(QStringLiteral("ro"), m_base + QStringLiteral("/ReadOnly"), LanSharePermission::Read);
}

void TestLanRemoteCopy::cleanup()
{
    LanRemoteFs::setBeforeCommitHookForTesting({});
    LanRemoteFs::setBeforeSourceLookHookForTesting({});
    lanTestRemoveTree(AT_FDCWD, NativePath::encode(m_base));
    BeneathOpen::setUseOpenat2ForTesting(true);
}

void TestLanRemoteCopy::refusals_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("code");
    for (const bool move : {false, true}) {
        const QString kind = move ? QStringLiteral("move: ") : QStringLiteral("copy: ");
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(kind + QString::fromUtf8(name))); };
        row("unknown destination share") << move << "rw" << "f.txt" << "nope" << "" << "share_not_found";
        row("read-only destination") << move << "rw" << "f.txt" << "ro" << "" << "not_writable";
        if (move) {
            row("read-only source first") << move << "ro" << "r.txt" << "nope" << "" << "not_writable";
            row("unknown source share") << move << "nope" << "x" << "rw" << "" << "share_not_found";
        } else {
            row("unknown source share") << move << "nope" << "x" << "rw" << "" << "path_unsafe";
        }
        row("empty source: the share root") << move << "rw" << "" << "other" << "" << "path_unsafe";
        row("source only separators") << move << "rw" << "//" << "other" << "" << "path_unsafe";
        row("climbing source") << move << "rw" << "../outside/secret.txt" << "other" << "" << "path_unsafe";
        row("source through a link") << move << "rw" << "outLink/secret.txt" << "other" << "" << "path_unsafe";
        row("source is a link") << move << "rw" << "outLink" << "other" << "" << "path_unsafe";
        row("destination through a link") << move << "rw" << "f.txt" << "rw" << "outLink" << "path_unsafe";
        row("climbing destination") << move << "rw" << "f.txt" << "rw" << "../outside" << "path_unsafe";
        row("folder into itself") << move << "rw" << "a" << "rw" << "a" << "path_unsafe";
        row("folder below itself") << move << "rw" << "a" << "rw" << "a/b" << "path_unsafe";
        row("folder onto itself") << move << "rw" << "a" << "rw" << "" << "path_unsafe";
        row("missing source") << move << "rw" << "missing.txt" << "other" << "" << "item_not_found";
    }
    QTest::newRow("copy: file onto a folder of its name") << false << "rw" << "f.txt" << "rw" << "dest" << "io_error";
}

void TestLanRemoteCopy::refusals()
{
    QFETCH(bool, move);
    QFETCH(QString, from);
    QFETCH(QString, source);
    QFETCH(QString, to);
    QFETCH(QString, folder);
    QFETCH(QString, code);
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/dest/f.txt")));
    const QStringList before = remoteCopyTestSnapshot(m_base);
    const LanCopySpec spec = remoteCopyTestSpec(from, source, to, folder, TransferConflictPolicy::Overwrite);
    QString error = QStringLiteral("untouched");
    const bool ok = move ? LanRemoteFs::moveItem(spec, &error) : LanRemoteFs::copyItem(spec, &error);
    QVERIFY(!ok);
    QCOMPARE(error, code);
    QCOMPARE(remoteCopyTestSnapshot(m_base), before);
}

void TestLanRemoteCopy::filePolicies_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("destination");
    QTest::newRow("skip") << int(TransferConflictPolicy::Skip) << QStringList{QStringLiteral("f f.txt old")};
    QTest::newRow("auto-rename") << int(TransferConflictPolicy::AutoRename)
                                 << QStringList{QStringLiteral("f f (2).txt F"), QStringLiteral("f f.txt old")};
    QTest::newRow("overwrite") << int(TransferConflictPolicy::Overwrite) << QStringList{QStringLiteral("f f.txt F")};
}

void TestLanRemoteCopy::filePolicies()
{
    QFETCH(int, policy);
    QFETCH(QStringList, destination);
    QVERIFY(PelmoraTest::writeFile(m_other + QStringLiteral("/f.txt"), "old"));
    QString error = QStringLiteral("untouched");
    QVERIFY(LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("other"),
                                                     QString(), TransferConflictPolicy(policy)),
                                  &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QStringList got = remoteCopyTestSnapshot(m_other);
    if (policy == int(TransferConflictPolicy::AutoRename)) {
        QCOMPARE(got.size(), 2);
        QVERIFY(got.contains(QStringLiteral("f f.txt old")));
    } else {
        QCOMPARE(got, destination);
    }
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/f.txt")), QByteArray("F"));
    QVERIFY(!TransferConflictResolver::isClaimed(m_other + QStringLiteral("/f.txt")));

    // Moving under the same policy: skip leaves both files as they were.
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("other"),
                                                     QString(), TransferConflictPolicy(policy)),
                                  &error));
    QCOMPARE(QFile::exists(m_share + QStringLiteral("/f.txt")), policy == int(TransferConflictPolicy::Skip));
    QVERIFY(remoteCopyTestNoLeftovers(m_base));
}

void TestLanRemoteCopy::folderMergePolicies_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("existing");
    QTest::newRow("skip") << int(TransferConflictPolicy::Skip) << "old";
    QTest::newRow("auto-rename") << int(TransferConflictPolicy::AutoRename) << "old";
    QTest::newRow("overwrite") << int(TransferConflictPolicy::Overwrite) << "one";
}

void TestLanRemoteCopy::folderMergePolicies()
{
    QFETCH(int, policy);
    QFETCH(QString, existing);
    QVERIFY(PelmoraTest::writeFile(m_other + QStringLiteral("/a/1.txt"), "old"));
    QVERIFY(PelmoraTest::writeFile(m_other + QStringLiteral("/a/keep.txt"), "keep"));
    QString error;
    QVERIFY(LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("other"),
                                                     QString(), TransferConflictPolicy(policy)),
                                  &error));
    QCOMPARE(QString::fromLatin1(PelmoraTest::readFile(m_other + QStringLiteral("/a/1.txt"))), existing);
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/a/keep.txt")), QByteArray("keep"));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/a/b/2.txt")), QByteArray("two"));
    QCOMPARE(QFile::exists(m_other + QStringLiteral("/a/1 (2).txt")), policy == int(TransferConflictPolicy::AutoRename));
    QVERIFY(remoteCopyTestNoLeftovers(m_base));
    // The source is as it was.
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/a/1.txt")), QByteArray("one"));
}

void TestLanRemoteCopy::moves()
{
    QString error;
    // A folder to a free name in one file system: one rename.
    std::atomic_bool cancel{true};
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("rw"),
                                                     QStringLiteral("dest")),
                                  &error, &cancel));
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/dest/a/b/2.txt")), QByteArray("two"));
    QVERIFY(!QFileInfo::exists(m_share + QStringLiteral("/a")));
    // A file into another share, the destination folder made on the way.
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("other"),
                                                     QStringLiteral("new/deeper")),
                                  &error));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/new/deeper/f.txt")), QByteArray("F"));
    QVERIFY(!QFileInfo::exists(m_share + QStringLiteral("/f.txt")));
    // Copying out of a read-only share is fine; moving out of it is not.
    QVERIFY(LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("ro"), QStringLiteral("r.txt"), QStringLiteral("rw"), QString()),
                                  &error));
    QVERIFY(QFile::exists(m_share + QStringLiteral("/r.txt")));
    QVERIFY(!LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("ro"), QStringLiteral("r.txt"), QStringLiteral("other"), QString()),
                                   &error));
    QCOMPARE(error, QStringLiteral("not_writable"));
}

void TestLanRemoteCopy::moveByCopyKeepsSkippedFiles()
{
    // The target folder exists: the move goes by copy under skip.
    QVERIFY(PelmoraTest::writeFile(m_other + QStringLiteral("/a/1.txt"), "theirs"));
    QString error = QStringLiteral("untouched");
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("other"), QString()),
                                  &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/a/1.txt")), QByteArray("theirs"));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/a/b/2.txt")), QByteArray("two"));
    // The skipped file exists nowhere else: it stays in the source; what
    // was committed is gone from there, and the emptied folder with it.
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/a/1.txt")), QByteArray("one"));
    QVERIFY(!QFileInfo::exists(m_share + QStringLiteral("/a/b")));
    QVERIFY(remoteCopyTestNoLeftovers(m_base));
}

void TestLanRemoteCopy::acrossFileSystems()
{
    struct stat here {};
    struct stat shm {};
    if (::stat(NativePath::encode(m_base).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev)
        QSKIP("no second file system (/dev/shm) to move across");
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/pelmora-lan-XXXXXX"));
    if (!elsewhere.isValid())
        QSKIP("/dev/shm is not writable");
    remoteCopyTestAddShare(QStringLiteral("shm"), elsewhere.path(), LanSharePermission::ReadWrite);
    QVERIFY(PelmoraTest::writeFile(elsewhere.path() + QStringLiteral("/a/b/2.txt"), "theirs"));
    QString error = QStringLiteral("untouched");
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("shm"), QString()),
                                  &error));
    QCOMPARE(PelmoraTest::readFile(elsewhere.path() + QStringLiteral("/a/1.txt")), QByteArray("one"));
    QCOMPARE(PelmoraTest::readFile(elsewhere.path() + QStringLiteral("/a/b/2.txt")), QByteArray("theirs"));
    QCOMPARE(PelmoraTest::readFile(m_share + QStringLiteral("/a/b/2.txt")), QByteArray("two"));
    QVERIFY(!QFileInfo::exists(m_share + QStringLiteral("/a/1.txt")));
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("shm"), QString(),
                                                     TransferConflictPolicy::Overwrite),
                                  &error));
    QCOMPARE(PelmoraTest::readFile(elsewhere.path() + QStringLiteral("/f.txt")), QByteArray("F"));
    QVERIFY(!QFileInfo::exists(m_share + QStringLiteral("/f.txt")));
    QVERIFY(remoteCopyTestNoLeftovers(elsewhere.path()));
}

void TestLanRemoteCopy::changedSourceAcrossFileSystems_data()
{
    // when: "read" appends once the partial copy holds all bytes read;
    // "look N" appends right before the Nth last look at the source (the
    // proof before a replacement, then the one before the removal).
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("timePutBack");
    QTest::addColumn<QString>("target"); // "none", "old", "read" (the 300,000 bytes read) or "whole"
    QTest::addColumn<QString>("code");
    const int skip = int(TransferConflictPolicy::Skip);
    const int overwrite = int(TransferConflictPolicy::Overwrite);
    QTest::newRow("unchanged: moved") << false << skip << false << "" << false << "whole" << "";
    QTest::newRow("grown once the copy holds the rest") << false << skip << false << "read" << false << "none"
                                                        << "source_changed";
    QTest::newRow("rewritten while read, time put back") << false << skip << false << "read" << true << "none"
                                                         << "source_changed";
    QTest::newRow("grown right before the removal") << false << skip << false << "look 1" << false << "none"
                                                    << "source_changed";
    QTest::newRow("rewritten before the removal, time put back") << false << skip << false << "look 1" << true
                                                                 << "none" << "source_changed";
    QTest::newRow("overwrite: grown once the copy holds the rest") << false << overwrite << true << "read" << false
                                                                   << "old" << "source_changed";
    QTest::newRow("overwrite: grown right before the replacement") << false << overwrite << true << "look 1" << false
                                                                   << "old" << "source_changed";
    QTest::newRow("overwrite: grown right before the removal") << false << overwrite << true << "look 2" << false
                                                               << "read" << "source_changed";
    QTest::newRow("overwrite: unchanged, replaced") << false << overwrite << true << "" << false << "whole" << "";
    QTest::newRow("folder: grown once the copy holds the rest") << true << skip << false << "read" << false << "none"
                                                                << "source_changed";
    QTest::newRow("folder: grown right before the removal") << true << skip << false << "look 1" << false << "none"
                                                            << "source_changed";
}

void TestLanRemoteCopy::changedSourceAcrossFileSystems()
{
    QFETCH(bool, folder);
    QFETCH(int, policy);
    QFETCH(bool, targetExists);
    QFETCH(QString, when);
    QFETCH(bool, timePutBack);
    QFETCH(QString, target);
    QFETCH(QString, code);
    struct stat here {};
    struct stat shm {};
    if (::stat(NativePath::encode(m_base).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev)
        QSKIP("no second file system (/dev/shm) to move across");
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/pelmora-lan-XXXXXX"));
    if (!elsewhere.isValid())
        QSKIP("/dev/shm is not writable");
    remoteCopyTestAddShare(QStringLiteral("shm"), elsewhere.path(), LanSharePermission::ReadWrite);

    // A recording the copy reads whole, to which 47 bytes are added (or
    // whose first 64 bytes are rewritten with its time put back) at the
    // step the row names.
    QByteArray read(300000, '\0');
    for (int i = 0; i < read.size(); ++i)
        read[i] = char('a' + i % 26);
    const QString item = folder ? QStringLiteral("rec") : QStringLiteral("rec.ts");
    const QString source = m_share + QLatin1Char('/') + (folder ? QStringLiteral("rec/rec.ts") : item);
    QVERIFY(PelmoraTest::writeFile(source, read));
    if (folder)
        QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/rec/other.ts"), "other"));
    const QString copy = elsewhere.path() + QStringLiteral("/rec.ts");
    if (targetExists)
        QVERIFY(PelmoraTest::writeFile(copy, "old"));
    const QString copyOfSource = elsewhere.path() + QLatin1Char('/') + (folder ? QStringLiteral("rec/rec.ts") : item);
    QByteArray changed = read + QByteArray(47, 'Z');
    if (timePutBack)
        changed = QByteArray(64, 'X') + read.mid(64);
    std::atomic_int looks{0};
    std::atomic_int changes{0};
    const auto change = [&] {
        ++changes;
        const QByteArray path = NativePath::encode(source);
        struct stat before {};
        QVERIFY(::stat(path.constData(), &before) == 0);
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | (timePutBack ? 0 : O_APPEND));
        QVERIFY(fd >= 0);
        if (timePutBack)
            QCOMPARE(::pwrite(fd, changed.constData(), 64, 0), ssize_t(64));
        else
            QCOMPARE(::write(fd, changed.constData() + read.size(), 47), ssize_t(47));
        if (timePutBack) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::futimens(fd, times), 0);
        }
        ::close(fd);
    };
    if (when == QLatin1String("read")) {
        LanRemoteFs::setBeforeCommitHookForTesting([&](const QString &destination) {
            if (destination.endsWith(QLatin1String("/rec.ts")) && changes.load() == 0)
                change();
        });
    } else if (when.startsWith(QLatin1String("look "))) {
        const int at = when.mid(5).toInt();
        LanRemoteFs::setBeforeSourceLookHookForTesting([&, at](const QString &name) {
            if (name == QLatin1String("rec.ts") && ++looks == at)
                change();
        });
    }

    QString error;
    const bool ok = LanRemoteFs::moveItem(
        remoteCopyTestSpec(QStringLiteral("rw"), item, QStringLiteral("shm"), QString(), TransferConflictPolicy(policy)),
        &error);
    QCOMPARE(ok, code.isEmpty());
    QCOMPARE(error, code);
    QCOMPARE(changes.load(), when.isEmpty() ? 0 : 1);
    if (code.isEmpty()) {
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(PelmoraTest::readFile(copyOfSource), read);
    } else {
        // The source stays whole, with the change.
        QCOMPARE(PelmoraTest::readFile(source), changed);
        const QByteArray atTarget = QFileInfo::exists(copyOfSource) ? PelmoraTest::readFile(copyOfSource)
                                                                    : QByteArray("<none>");
        if (target == QLatin1String("none"))
            QCOMPARE(atTarget, QByteArray("<none>"));
        else if (target == QLatin1String("old"))
            QCOMPARE(atTarget, QByteArray("old"));
        else
            QCOMPARE(atTarget, read);
    }
    if (folder) {
        // The file that did not change moved; the folder stays for the kept one.
        QCOMPARE(PelmoraTest::readFile(elsewhere.path() + QStringLiteral("/rec/other.ts")), QByteArray("other"));
        QVERIFY(!QFileInfo::exists(m_share + QStringLiteral("/rec/other.ts")));
    }
    QVERIFY(remoteCopyTestNoLeftovers(elsewhere.path()));
}

void TestLanRemoteCopy::pipesNeverBlock()
{
    QVERIFY(::mkfifo(NativePath::encode(m_share + QStringLiteral("/a/pipe")).constData(), 0600) == 0);
    QVERIFY(::mkfifo(NativePath::encode(m_share + QStringLiteral("/lonely")).constData(), 0600) == 0);
    QString error = QStringLiteral("untouched");
    QVERIFY(LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("other"), QString()),
                                  &error));
    QVERIFY(!QFileInfo::exists(m_other + QStringLiteral("/a/pipe")));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/a/b/2.txt")), QByteArray("two"));
    QVERIFY(LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("lonely"), QStringLiteral("other"), QString()),
                                  &error));
    QVERIFY(!QFileInfo::exists(m_other + QStringLiteral("/lonely")));
    // A move by copy leaves the pipe (never copied) in its folder.
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/x"), "x"));
    QVERIFY(LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("other"), QString()),
                                  &error));
    struct stat st {};
    QVERIFY(::lstat(NativePath::encode(m_share + QStringLiteral("/a/pipe")).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QCOMPARE(error, QStringLiteral("untouched"));
}

void TestLanRemoteCopy::cancelBeforeAndBetweenFiles()
{
    const QStringList before = remoteCopyTestSnapshot(m_other);
    std::atomic_bool cancel{true};
    QString error;
    QVERIFY(!LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("other"), QString()),
                                   &error, &cancel));
    QCOMPARE(error, QStringLiteral("cancelled"));
    QCOMPARE(remoteCopyTestSnapshot(m_other), before);

    for (int i = 0; i < 400; ++i)
        QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/many/%1.txt").arg(i), QByteArray(4096, 'x')));
    cancel = false;
    bool ok = true;
    QString threadError;
    QThread *copier = QThread::create([&] {
        for (int round = 0; round < 50 && ok; ++round) {
            ok = LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("many"), QStringLiteral("other"),
                                                          QStringLiteral("r%1").arg(round)),
                                       &threadError, &cancel);
        }
    });
    copier->start();
    QTRY_VERIFY(QFileInfo::exists(m_other + QStringLiteral("/r0/many")));
    cancel = true;
    QVERIFY(copier->wait(60000));
    delete copier;
    QVERIFY(!ok);
    QCOMPARE(threadError, QStringLiteral("cancelled"));
    QVERIFY(remoteCopyTestNoLeftovers(m_other));
}

void TestLanRemoteCopy::racingLocalTransferForOneDestination()
{
    QVERIFY(PelmoraTest::writeFile(m_other + QStringLiteral("/f.txt"), "local"));
    // A local transfer holds the destination while it writes.
    TransferConflictResolver::DestinationClaim local;
    const TransferConflictDecision held = TransferConflictResolver::resolveFileDestination(
        m_other + QStringLiteral("/f.txt"), TransferConflictPolicy::Overwrite, &local);
    QVERIFY(!held.failed);
    QString error;
    QVERIFY(!LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("other"), QString(),
                                                      TransferConflictPolicy::Overwrite),
                                   &error));
    QCOMPARE(error, QStringLiteral("io_error"));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/f.txt")), QByteArray("local"));
    QVERIFY(LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("other"), QString(),
                                                     TransferConflictPolicy::AutoRename),
                                  &error));
    QCOMPARE(PelmoraTest::readFile(m_other + QStringLiteral("/f (2).txt")), QByteArray("F"));
    local.release();
    QVERIFY(remoteCopyTestNoLeftovers(m_other));
    QVERIFY(!TransferConflictResolver::isClaimed(m_other + QStringLiteral("/f (2).txt")));
}

void TestLanRemoteCopy::swappedFolderIsNeverFollowed()
{
    const QString swapped = m_other + QStringLiteral("/d");
    QVERIFY(QDir().mkpath(swapped));
    const QByteArray swappedBytes = NativePath::encode(swapped);
    const QByteArray realBytes = NativePath::encode(swapped + QStringLiteral(".real"));
    const QByteArray outsideBytes = NativePath::encode(m_base + QStringLiteral("/outside"));
    const QStringList outside = remoteCopyTestSnapshot(m_base + QStringLiteral("/outside"));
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
    for (int i = 0; i < 300; ++i) {
        QString error;
        const TransferConflictPolicy policy = TransferConflictPolicy(i % 3);
        LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("a"), QStringLiteral("other"),
                                                 QStringLiteral("d"), policy),
                              &error);
        LanRemoteFs::copyItem(remoteCopyTestSpec(QStringLiteral("rw"), QStringLiteral("f.txt"), QStringLiteral("other"),
                                                 QStringLiteral("d"), policy),
                              &error);
        LanRemoteFs::moveItem(remoteCopyTestSpec(QStringLiteral("other"), QStringLiteral("d/f.txt"), QStringLiteral("other"),
                                                 QStringLiteral("d/a"), policy),
                              &error);
    }
    stop = true;
    QVERIFY(swapper->wait(60000));
    delete swapper;
    QVERIFY(swaps.load() > 0);
    const QStringList after = remoteCopyTestSnapshot(m_base + QStringLiteral("/outside"));
    QVERIFY2(after == outside, qPrintable(after.join(QLatin1Char('\n'))));
}

void TestLanRemoteCopy::hostileRequestsStayInside()
{
    const QStringList pieces = {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a"),
                                QStringLiteral("b"), QStringLiteral("f.txt"), QStringLiteral("outLink"),
                                QStringLiteral("CON"), QStringLiteral("x:y"), QStringLiteral("\\"),
                                QString(QChar(0)), QStringLiteral("．．"), QStringLiteral("/"), QStringLiteral("dest"),
                                QStringLiteral("outside"), QStringLiteral(" .. "), QString(QChar(0xDC80))};
    QRandomGenerator random(0x4040);
    auto randomPath = [&] {
        QString path;
        const int count = 1 + int(random.bounded(3));
        for (int i = 0; i < count; ++i)
            path += (i ? QStringLiteral("/") : QString()) + pieces.at(int(random.bounded(pieces.size())));
        return path;
    };
    const QStringList shares = {QStringLiteral("rw"), QStringLiteral("other"), QStringLiteral("ro")};
    const QStringList outside = remoteCopyTestSnapshot(m_base + QStringLiteral("/outside"));
    const QStringList readOnly = remoteCopyTestSnapshot(m_base + QStringLiteral("/ReadOnly"));
    for (int round = 0; round < 1500; ++round) {
        const LanCopySpec spec = remoteCopyTestSpec(shares.at(int(random.bounded(3))), randomPath(),
                                                    shares.at(int(random.bounded(3))), randomPath(),
                                                    TransferConflictPolicy(random.bounded(3)));
        QString error;
        switch (round % 4) {
        case 0: LanRemoteFs::copyItem(spec, &error); break;
        case 1: LanRemoteFs::moveItem(spec, &error); break;
        case 2: {
            QList<RemoteFileEntry> entries;
            LanRemoteFs::enumerateFiles(spec.sourceShareId, {spec.sourceRelativePath}, &entries, nullptr, &error);
            for (const RemoteFileEntry &e : entries)
                QVERIFY(!e.relativePath.split(QLatin1Char('/')).contains(QStringLiteral("..")));
            break;
        }
        default:
            LanRemoteFs::sortDistribute(spec.sourceShareId, {spec.sourceRelativePath}, spec.destinationShareId,
                                        spec.destinationRelativePath, round % 8 == 3, QStringLiteral("[{}]"),
                                        QStringLiteral("[]"), nullptr, {}, &error, spec.conflictPolicy);
            break;
        }
        QVERIFY(error.isEmpty() || !error.contains(QLatin1Char(' ')));
    }
    QCOMPARE(remoteCopyTestSnapshot(m_base + QStringLiteral("/outside")), outside);
    QCOMPARE(remoteCopyTestSnapshot(m_base + QStringLiteral("/ReadOnly")), readOnly);
    QVERIFY(QFileInfo(m_share + QStringLiteral("/outLink")).isSymLink());
    QVERIFY(QFileInfo(m_share).isDir());
    QVERIFY(QFileInfo(m_other).isDir());
}

PELMORA_TEST_MAIN(TestLanRemoteCopy)
#include "tst_lanremotecopy.moc"
