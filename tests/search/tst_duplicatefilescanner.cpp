#include "TestSupport.h"

#include "panels/LocalItemDeletion.h"
#include "platform/NativePath.h"
#include "search/DuplicateFileScanner.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    const QByteArray native = NativePath::encode(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    ::chmod(native.constData(), mode);
    return ok;
}

struct ScanRun
{
    QList<DuplicateGroup> groups;
    int groupsReadySignals = 0;
    int finishedGroups = -1;
    bool stopped = false;
    QStringList errors;
    QList<QList<QVariant>> progress;
};

ScanRun runScan(DuplicateFileScanner &scanner, const DuplicateScanCriteria &criteria,
                const std::function<void(DuplicateFileScanner &, const QString &, int, int)> &onProgress = {})
{
    ScanRun run;
    QObject context;
    QObject::connect(&scanner, &DuplicateFileScanner::groupsReady, &context, [&](const QList<DuplicateGroup> &g) {
        run.groups = g;
        ++run.groupsReadySignals;
    });
    QObject::connect(&scanner, &DuplicateFileScanner::finished, &context, [&](int count, bool stopped) {
        run.finishedGroups = count;
        run.stopped = stopped;
    });
    QObject::connect(&scanner, &DuplicateFileScanner::errorOccurred, &context, [&](const QString &m) { run.errors << m; });
    QObject::connect(&scanner, &DuplicateFileScanner::progress, &context, [&](const QString &m, int c, int t) {
        run.progress.append({m, c, t});
        if (onProgress)
            onProgress(scanner, m, c, t);
    });
    scanner.scan(criteria);
    return run;
}

// Groups as sorted lists of paths relative to root, sorted.
QList<QStringList> shape(const QList<DuplicateGroup> &groups, const QString &root)
{
    QList<QStringList> result;
    for (const DuplicateGroup &g : groups) {
        QStringList paths;
        for (const DuplicateFileEntry &f : g.files)
            paths << f.absoluteFilePath.mid(root.size() + 1);
        paths.sort();
        result << paths;
    }
    std::sort(result.begin(), result.end());
    return result;
}

// A folder the test removes byte-exact (QTemporaryDir cannot list names
// that are not UTF-8).
struct Tree
{
    QTemporaryDir dir;
    QString root;
    Tree()
        : root(dir.path())
    {
    }
    ~Tree() { LocalItemDeletion::removePermanently(root); }
    QString at(const QString &rel) const { return root + QLatin1Char('/') + rel; }
};

// Helper child: scans the folder given as argument, as an unprivileged user
// when started as root, and prints each group's paths on one line.
int scanAsUnprivileged(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    if (::geteuid() == 0) {
        ::setgroups(0, nullptr);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
    }
    DuplicateFileScanner scanner;
    DuplicateScanCriteria criteria;
    criteria.roots = {arguments.first()};
    ScanRun run = runScan(scanner, criteria);
    for (const QStringList &group : shape(run.groups, arguments.first()))
        std::printf("%s\n", group.join(QLatin1Char('|')).toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

// Groups of files with equal sha256sum below root (sorted relative paths,
// sorted) and their digests.
QList<QStringList> sha256sumGroups(const QString &root, QSet<QString> *hashes)
{
    QProcess sha;
    sha.setWorkingDirectory(root);
    sha.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                     QStringLiteral("find . -type f -size +0 -print0 | xargs -0 sha256sum")});
    if (!sha.waitForFinished(60000))
        return {};
    QHash<QString, QStringList> byHash;
    for (const QByteArray &line : sha.readAllStandardOutput().split('\n')) {
        if (line.size() < 67)
            continue;
        byHash[QString::fromLatin1(line.left(64))] << QString::fromUtf8(line.mid(66 + 2)); // "  ./"
    }
    QList<QStringList> expected;
    for (auto it = byHash.begin(); it != byHash.end(); ++it) {
        if (it->size() >= 2) {
            it->sort();
            expected << *it;
            hashes->insert(it.key());
        }
    }
    std::sort(expected.begin(), expected.end());
    return expected;
}

// Random bytes, the same for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

} // namespace

class TestDuplicateFileScanner : public QObject
{
    Q_OBJECT

private slots:
    void groupsEqualSha256sum()
    {
        Tree tree;
        QRandomGenerator rng(4711);
        QList<QByteArray> contents;
        for (int i = 0; i < 12; ++i) {
            QByteArray bytes(int(rng.bounded(1, 12000)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(rng.bounded(256));
            contents << bytes;
        }
        // Equal sizes with different content: same length, one byte apart.
        QByteArray twinA(2048, 'a');
        QByteArray twinB = twinA;
        twinB[2047] = 'b';
        // Larger twins share their whole first block and differ at the end.
        QByteArray longA(70000, 'c');
        QByteArray longB = longA;
        longB[69999] = 'd';
        contents << twinA << twinB << longA << longB;
        QDir(tree.root).mkpath(QStringLiteral("d1/d2/d3"));
        QDir(tree.root).mkpath(QStringLiteral("e1"));
        const QStringList folders = {QString(), QStringLiteral("d1/"), QStringLiteral("d1/d2/"),
                                     QStringLiteral("d1/d2/d3/"), QStringLiteral("e1/")};
        for (int i = 0; i < 80; ++i) {
            const QString rel = folders.at(int(rng.bounded(folders.size()))) + QStringLiteral("f%1.bin").arg(i);
            QVERIFY(makeFile(tree.at(rel), contents.at(int(rng.bounded(contents.size())))));
        }
        makeFile(tree.at(QStringLiteral("empty1")), {});
        makeFile(tree.at(QStringLiteral("empty2")), {});

        QProcess sha;
        sha.setWorkingDirectory(tree.root);
        sha.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("find . -type f -size +0 -print0 | xargs -0 sha256sum")});
        QVERIFY(sha.waitForFinished(60000));
        QHash<QString, QStringList> byHash;
        for (const QByteArray &line : sha.readAllStandardOutput().split('\n')) {
            if (line.size() < 67)
                continue;
            byHash[QString::fromLatin1(line.left(64))] << QString::fromUtf8(line.mid(66 + 2)); // "  ./"
        }
        QList<QStringList> expected;
        QSet<QString> expectedHashes;
        for (auto it = byHash.begin(); it != byHash.end(); ++it) {
            if (it->size() >= 2) {
                it->sort();
                expected << *it;
                expectedHashes << it.key();
            }
        }
        std::sort(expected.begin(), expected.end());
        QVERIFY(expected.size() >= 5);

        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria);
        QCOMPARE(shape(run.groups, tree.root), expected);
        QSet<QString> gotHashes;
        for (const DuplicateGroup &g : run.groups)
            gotHashes << g.hash;
        QCOMPARE(gotHashes, expectedHashes);
        QCOMPARE(run.finishedGroups, int(expected.size()));
        QVERIFY(!run.stopped);
        for (qsizetype i = 1; i < run.groups.size(); ++i)
            QVERIFY(run.groups[i - 1].reclaimableBytes() >= run.groups[i].reclaimableBytes());
        // Progress of the hashing counts every file of a shared size once.
        const QList<QVariant> last = run.progress.last();
        QCOMPARE(last.at(1).toInt(), last.at(2).toInt());
    }

    void noFalseGroup_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("root listed twice") << QStringLiteral("twice");
        QTest::newRow("root inside another root") << QStringLiteral("nested");
        QTest::newRow("root through a link to another root") << QStringLiteral("linkedRoot");
        QTest::newRow("hard link") << QStringLiteral("hardlink");
        QTest::newRow("symbolic link to a file") << QStringLiteral("symlink");
        QTest::newRow("link cycle") << QStringLiteral("cycle");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("file grown since the walk") << QStringLiteral("grown");
        QTest::newRow("file rewritten while hashed") << QStringLiteral("rewritten");
        QTest::newRow("equal size, different content") << QStringLiteral("sameSize");
        QTest::newRow("same first block, other end") << QStringLiteral("sameStart");
    }

    void noFalseGroup()
    {
        QFETCH(QString, scenario);
        Tree tree;
        QDir(tree.root).mkpath(QStringLiteral("a/b"));
        QVERIFY(makeFile(tree.at(QStringLiteral("a/b/only.bin")), QByteArray(4000, 'q')));
        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};

        if (scenario == QLatin1String("twice")) {
            criteria.roots = {tree.root, tree.root + QStringLiteral("/"), tree.root};
        } else if (scenario == QLatin1String("nested")) {
            criteria.roots = {tree.at(QStringLiteral("a/b")), tree.root};
        } else if (scenario == QLatin1String("linkedRoot")) {
            ::symlink(NativePath::encode(tree.at(QStringLiteral("a"))).constData(),
                      NativePath::encode(tree.at(QStringLiteral("alias"))).constData());
            criteria.roots = {tree.at(QStringLiteral("a")), tree.at(QStringLiteral("alias"))};
        } else if (scenario == QLatin1String("hardlink")) {
            QCOMPARE(::link(NativePath::encode(tree.at(QStringLiteral("a/b/only.bin"))).constData(),
                            NativePath::encode(tree.at(QStringLiteral("a/hard.bin"))).constData()), 0);
        } else if (scenario == QLatin1String("symlink")) {
            ::symlink("b/only.bin", NativePath::encode(tree.at(QStringLiteral("a/soft.bin"))).constData());
        } else if (scenario == QLatin1String("cycle")) {
            ::symlink("..", NativePath::encode(tree.at(QStringLiteral("a/b/up"))).constData());
        } else if (scenario == QLatin1String("fifo")) {
            ::mkfifo(NativePath::encode(tree.at(QStringLiteral("a/pipe"))).constData(), 0644);
            ::mkfifo(NativePath::encode(tree.at(QStringLiteral("a/pipe2"))).constData(), 0644);
        } else if (scenario == QLatin1String("grown")) {
            QVERIFY(makeFile(tree.at(QStringLiteral("a/copy.bin")), QByteArray(4000, 'q')));
            // Hooks run on the hashing threads: each touches only its own file.
            scanner.setBeforeReadHook([](const QString &path) {
                if (!path.endsWith(QLatin1String("/copy.bin")))
                    return;
                QFile f(path);
                if (f.open(QIODevice::Append))
                    f.write("more");
            });
            // The open file changes before it is read: no digest, no group.
        } else if (scenario == QLatin1String("rewritten")) {
            QVERIFY(makeFile(tree.at(QStringLiteral("a/copy.bin")), QByteArray(4000, 'q')));
            scanner.setBeforeReadHook([](const QString &path) {
                QFile f(path);
                if (f.open(QIODevice::ReadWrite))
                    f.write("Z"); // same size, other content, new change time
            });
        } else if (scenario == QLatin1String("sameStart")) {
            QByteArray a(100000, 'p');
            QByteArray b = a;
            b[99999] = 'q';
            QVERIFY(makeFile(tree.at(QStringLiteral("a/start1.bin")), a));
            QVERIFY(makeFile(tree.at(QStringLiteral("a/start2.bin")), b));
        } else if (scenario == QLatin1String("sameSize")) {
            QByteArray other(4000, 'q');
            other[0] = 'r';
            QVERIFY(makeFile(tree.at(QStringLiteral("a/other.bin")), other));
        }
        const ScanRun run = runScan(scanner, criteria);
        QCOMPARE(run.groupsReadySignals, 0);
        QCOMPARE(run.finishedGroups, 0);
        QVERIFY(!run.stopped);
        QVERIFY(run.errors.isEmpty());
    }

    // Every rule that decides which files make a group, each on its own tree.
    void groupingRules_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<qint64>("minSize");
        QTest::addColumn<QList<QStringList>>("expected");
        const QList<QStringList> twins = {{QStringLiteral("a.bin"), QStringLiteral("b.bin")}};
        QTest::newRow("same size and bytes, a third of the size other") << QStringLiteral("sameSize") << qint64(1) << twins;
        QTest::newRow("same bytes but one more: sizes differ") << QStringLiteral("otherSize") << qint64(1)
                                                               << QList<QStringList>{};
        for (const char *where : {"middle", "last"}) {
            for (const qint64 size : {qint64(6000), qint64(20 * 1024), qint64(700 * 1024)}) {
                const QByteArray name = QByteArray("near copy differing in the ") + where + " byte, "
                                        + QByteArray::number(size) + " bytes";
                QTest::newRow(name.constData()) << QStringLiteral("near:%1:%2").arg(QLatin1String(where)).arg(size)
                                                << qint64(1) << twins;
            }
        }
        QTest::newRow("empty files, minimum one byte") << QStringLiteral("empty") << qint64(1) << twins;
        QTest::newRow("empty files, minimum zero bytes")
            << QStringLiteral("empty") << qint64(0)
            << QList<QStringList>{{QStringLiteral("a.bin"), QStringLiteral("b.bin")},
                                  {QStringLiteral("e1.txt"), QStringLiteral("e2.txt")}};
        QTest::newRow("hard link beside a copy: the file once") << QStringLiteral("hardlinkCopy") << qint64(1) << twins;
        QTest::newRow("hard links only") << QStringLiteral("hardlinkOnly") << qint64(1) << QList<QStringList>{};
        QTest::newRow("unreadable copy") << QStringLiteral("unreadable") << qint64(1) << twins;
        QTest::newRow("copy rewritten during the scan") << QStringLiteral("rewritten") << qint64(1) << twins;
        QTest::newRow("copy grown during the scan") << QStringLiteral("grown") << qint64(1) << twins;
    }

    void groupingRules()
    {
        QFETCH(QString, scenario);
        QFETCH(qint64, minSize);
        QFETCH(QList<QStringList>, expected);
        // Unreadable only for someone else: the scan runs unprivileged in a child.
        QTemporaryDir dir(QStringLiteral("/tmp/pelmora-dupscan-XXXXXX"));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString root = dir.path();
        auto at = [&](const char *rel) { return root + QLatin1Char('/') + QLatin1String(rel); };
        QDir(root).mkpath(QStringLiteral("sub"));
        DuplicateFileScanner scanner;
        const QByteArray twin = randomBytes(3000, 7);

        if (scenario == QLatin1String("sameSize")) {
            QVERIFY(makeFile(at("a.bin"), twin));
            QVERIFY(makeFile(at("b.bin"), twin));
            QVERIFY(makeFile(at("sub/c.bin"), randomBytes(3000, 8)));
        } else if (scenario == QLatin1String("otherSize")) {
            QVERIFY(makeFile(at("a.bin"), twin));
            QVERIFY(makeFile(at("sub/b.bin"), twin + 'x'));
        } else if (scenario.startsWith(QLatin1String("near:"))) {
            const qsizetype size = scenario.section(QLatin1Char(':'), 2).toLongLong();
            const QByteArray bytes = randomBytes(size, 9);
            QByteArray near = bytes;
            const qsizetype at_ = scenario.section(QLatin1Char(':'), 1) == QLatin1String("middle") ? size / 2 : size - 1;
            near[at_] = char(near[at_] ^ 0x5a);
            QVERIFY(makeFile(at("a.bin"), bytes));
            QVERIFY(makeFile(at("b.bin"), bytes));
            QVERIFY(makeFile(at("sub/near1.bin"), near));
            QByteArray other = bytes; // a second near copy, near to neither
            other[at_ - 1] = char(other[at_ - 1] ^ 0x33);
            QVERIFY(makeFile(at("sub/near2.bin"), other));
        } else if (scenario == QLatin1String("empty")) {
            QVERIFY(makeFile(at("a.bin"), twin));
            QVERIFY(makeFile(at("b.bin"), twin));
            QVERIFY(makeFile(at("e1.txt"), {}));
            QVERIFY(makeFile(at("e2.txt"), {}));
        } else if (scenario == QLatin1String("hardlinkCopy") || scenario == QLatin1String("hardlinkOnly")) {
            // The root's own files are listed before those of its folders.
            QVERIFY(makeFile(at("a.bin"), twin));
            if (scenario == QLatin1String("hardlinkCopy"))
                QVERIFY(makeFile(at("b.bin"), twin));
            QCOMPARE(::link(QFile::encodeName(at("a.bin")).constData(), QFile::encodeName(at("sub/link.bin")).constData()),
                     0);
            QCOMPARE(::link(QFile::encodeName(at("a.bin")).constData(), QFile::encodeName(at("sub/link2.bin")).constData()),
                     0);
        } else if (scenario == QLatin1String("unreadable")) {
            QVERIFY(makeFile(at("a.bin"), twin));
            QVERIFY(makeFile(at("b.bin"), twin));
            QVERIFY(makeFile(at("sub/c.bin"), twin, 0));
        } else if (scenario == QLatin1String("rewritten") || scenario == QLatin1String("grown")) {
            QVERIFY(makeFile(at("a.bin"), twin));
            QVERIFY(makeFile(at("b.bin"), twin));
            QVERIFY(makeFile(at("sub/changed.bin"), twin));
            const bool grow = scenario == QLatin1String("grown");
            // Runs on a reading thread once the file is open: the same bytes
            // again (only the change time tells) or one byte more.
            scanner.setBeforeReadHook([grow, twin](const QString &path) {
                if (!path.endsWith(QLatin1String("/changed.bin")))
                    return;
                QFile f(path);
                if (f.open(grow ? QIODevice::Append : QIODevice::ReadWrite))
                    f.write(grow ? QByteArray("+") : twin.left(10));
            });
        }

        QList<QStringList> got;
        if (scenario == QLatin1String("unreadable")) {
            const PelmoraTest::HelperResult result = PelmoraTest::runHelper({root});
            ::chmod(QFile::encodeName(at("sub/c.bin")).constData(), 0644);
            QCOMPARE(result.exitCode, 0);
            for (const QByteArray &line : result.standardOutput.trimmed().split('\n')) {
                if (!line.isEmpty())
                    got << QString::fromUtf8(line).split(QLatin1Char('|'));
            }
        } else {
            DuplicateScanCriteria criteria;
            criteria.roots = {root};
            criteria.minSize = minSize;
            const ScanRun run = runScan(scanner, criteria);
            QVERIFY(!run.stopped);
            QVERIFY(run.errors.isEmpty());
            QCOMPARE(run.finishedGroups, int(run.groups.size()));
            got = shape(run.groups, root);
            // Each group's digest is the SHA-256 of its bytes.
            for (const DuplicateGroup &g : run.groups) {
                QFile f(g.files.first().absoluteFilePath);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(g.hash, QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
            }
        }
        QCOMPARE(got, expected);
    }

    void nonUtf8NamesAreGroupedByTheirBytes()
    {
        Tree tree;
        const QString latin = NativePath::decode(QByteArray("caf\xe9.bin"));
        const QString replaced = QString::fromUtf8("caf\xef\xbf\xbd.bin");
        QVERIFY(makeFile(tree.at(latin), "same content"));
        QVERIFY(makeFile(tree.at(QStringLiteral("plain.bin")), "same content"));
        // A file named with the replacement character must never stand in for it.
        QVERIFY(makeFile(tree.at(replaced), "other content"));
        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria);
        QCOMPARE(run.groups.size(), 1);
        QCOMPARE(shape(run.groups, tree.root), (QList<QStringList>{{latin, QStringLiteral("plain.bin")}}));
    }

    void unreadableFileIsLeftOut()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/pelmora-dupscan-XXXXXX"));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString root = dir.path();
        QVERIFY(makeFile(root + QStringLiteral("/a.bin"), "twin"));
        QVERIFY(makeFile(root + QStringLiteral("/b.bin"), "twin"));
        QVERIFY(makeFile(root + QStringLiteral("/c.bin"), "twin", 0));
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({root});
        ::chmod(QFile::encodeName(root + QStringLiteral("/c.bin")).constData(), 0644);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QString::fromUtf8(result.standardOutput).trimmed(), QStringLiteral("a.bin|b.bin"));
    }

    void orderAndFilters()
    {
        Tree tree;
        QDir(tree.root).mkpath(QStringLiteral("sub/deeper"));
        for (const char *n : {"t1.dat", "t2.dat", "sub/t3.dat"})
            makeFile(tree.at(QLatin1String(n)), QByteArray(1000, 't'));
        for (const char *n : {"f1.dat", "sub/deeper/f2.dat"})
            makeFile(tree.at(QLatin1String(n)), QByteArray(5000, 'f'));
        for (const char *n : {"v.MP4", "sub/v.mp4", "v.mkv", "v"})
            makeFile(tree.at(QLatin1String(n)), QByteArray(300, 'v'));
        makeFile(tree.at(QStringLiteral("e1")), {});
        makeFile(tree.at(QStringLiteral("e2")), {});

        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        ScanRun run = runScan(scanner, criteria);
        QCOMPARE(run.groups.size(), 3);
        QCOMPARE(run.groups[0].reclaimableBytes(), qint64(5000));
        QCOMPARE(run.groups[1].reclaimableBytes(), qint64(2000));
        QCOMPARE(run.groups[2].reclaimableBytes(), qint64(900));

        criteria.extensions = {QStringLiteral(".mp4")};
        run = runScan(scanner, criteria);
        QCOMPARE(shape(run.groups, tree.root), (QList<QStringList>{{QStringLiteral("sub/v.mp4"), QStringLiteral("v.MP4")}}));

        criteria.extensions.clear();
        criteria.maxDepth = 0;
        run = runScan(scanner, criteria);
        QCOMPARE(shape(run.groups, tree.root),
                 (QList<QStringList>{{QStringLiteral("t1.dat"), QStringLiteral("t2.dat")},
                                     {QStringLiteral("v"), QStringLiteral("v.MP4"), QStringLiteral("v.mkv")}}));

        criteria.maxDepth = -1;
        criteria.minSize = 0;
        criteria.extensions = {QStringLiteral(".")};
        run = runScan(scanner, criteria);
        QCOMPARE(shape(run.groups, tree.root), (QList<QStringList>{{QStringLiteral("e1"), QStringLiteral("e2")}}));
        QCOMPARE(run.groups[0].reclaimableBytes(), qint64(0));

        criteria = DuplicateScanCriteria();
        criteria.roots = {tree.at(QStringLiteral("missing")), tree.root};
        run = runScan(scanner, criteria);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(run.groups.size(), 3);
    }

    void stopDuringWalk()
    {
        Tree tree;
        for (int i = 0; i < 500; ++i)
            makeFile(tree.at(QStringLiteral("f%1").arg(i)), "same");
        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria, [](DuplicateFileScanner &s, const QString &, int, int total) {
            if (total == 0)
                s.requestStop();
        });
        QVERIFY(run.stopped);
        QCOMPARE(run.finishedGroups, 0);
        QCOMPARE(run.groupsReadySignals, 0);
    }

    void stopDuringHashing()
    {
        Tree tree;
        // Sizes 1..30, two identical files each: 30 buckets.
        for (int i = 1; i <= 30; ++i) {
            makeFile(tree.at(QStringLiteral("a%1").arg(i)), QByteArray(i, 'x'));
            makeFile(tree.at(QStringLiteral("b%1").arg(i)), QByteArray(i, 'x'));
        }
        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria, [](DuplicateFileScanner &s, const QString &, int current, int total) {
            if (total > 0 && current >= 20)
                s.requestStop();
        });
        QVERIFY(run.stopped);
        QVERIFY(run.finishedGroups >= 10);
        QVERIFY(run.finishedGroups < 30);
        QCOMPARE(run.groups.size(), run.finishedGroups);
        for (const DuplicateGroup &g : run.groups)
            QCOMPARE(g.files.size(), 2);
    }

    // Files too large to be read whole at once are compared block by block;
    // files that part at any block, also after the first one, must land in
    // groups of their own with their own digests.
    void largeFilesComparedByBlocks_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("copies");
        QTest::newRow("several blocks, last one short") << qsizetype(1024 * 1024 + 300 * 1024 + 7) << 1;
        QTest::newRow("more candidates than are opened side by side") << qsizetype(256 * 1024 + 1) << 30;
    }

    void largeFilesComparedByBlocks()
    {
        QFETCH(qsizetype, size);
        QFETCH(int, copies);
        Tree tree;
        QDir(tree.root).mkpath(QStringLiteral("x/y"));
        const QByteArray a = randomBytes(size, 1);
        QByteArray lastByte = a;
        lastByte[size - 1] = char(lastByte[size - 1] ^ 0x5a);
        QByteArray middle = a;
        middle[size / 2] = char(middle[size / 2] ^ 0x5a);
        QByteArray early = a;
        early[5000] = char(early[5000] ^ 0x5a);
        QByteArray otherStart = a;
        otherStart[0] = char(otherStart[0] ^ 0x5a);
        const QByteArray unrelated = randomBytes(size, 2);
        const QList<QPair<QByteArray, int>> contents = {
            {a, 3 * copies}, {lastByte, 2 * copies}, {middle, 1}, {early, 2}, {otherStart, 2 * copies}, {unrelated, 1}};
        const QStringList folders = {QString(), QStringLiteral("x/"), QStringLiteral("x/y/")};
        int n = 0;
        for (const auto &[bytes, count] : contents) {
            for (int i = 0; i < count; ++i, ++n)
                QVERIFY(makeFile(tree.at(folders.at(n % folders.size()) + QStringLiteral("g%1.bin").arg(n)), bytes));
        }
        QSet<QString> expectedHashes;
        const QList<QStringList> expected = sha256sumGroups(tree.root, &expectedHashes);
        QCOMPARE(expected.size(), 4);

        DuplicateFileScanner scanner;
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria);
        QCOMPARE(shape(run.groups, tree.root), expected);
        QSet<QString> gotHashes;
        for (const DuplicateGroup &g : run.groups) {
            gotHashes << g.hash;
            QCOMPARE(g.size, qint64(size));
        }
        QCOMPARE(gotHashes, expectedHashes);
        QVERIFY(!run.stopped);
        const QList<QVariant> last = run.progress.last();
        QCOMPARE(last.at(1).toInt(), n);
        QCOMPARE(last.at(2).toInt(), n);
    }

    void fileChangedWhileCompared_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qsizetype>("size");
        // Read whole in memory (first block, then the rest) and compared block by block.
        for (const qsizetype size : {qsizetype(20 * 1024), qsizetype(600 * 1024)}) {
            const QByteArray kib = QByteArray::number(size / 1024) + " KiB";
            QTest::newRow("grown, " + kib) << QStringLiteral("grow") << size;
            QTest::newRow("shrunk, " + kib) << QStringLiteral("shrink") << size;
            QTest::newRow("rewritten, same size, " + kib) << QStringLiteral("rewrite") << size;
        }
    }

    void fileChangedWhileCompared()
    {
        QFETCH(QString, change);
        QFETCH(qsizetype, size);
        Tree tree;
        const QByteArray bytes = randomBytes(size, 3);
        for (const char *name : {"keep1.bin", "keep2.bin", "changed.bin"})
            QVERIFY(makeFile(tree.at(QLatin1String(name)), bytes));
        DuplicateFileScanner scanner;
        // Runs once the file is open and before its first byte is read.
        scanner.setBeforeReadHook([change, bytes](const QString &path) {
            if (!path.endsWith(QLatin1String("/changed.bin")))
                return;
            QFile f(path);
            if (change == QLatin1String("grow") && f.open(QIODevice::Append))
                f.write("more");
            else if (change == QLatin1String("shrink"))
                f.resize(1000);
            else if (change == QLatin1String("rewrite") && f.open(QIODevice::ReadWrite))
                f.write(bytes.left(10)); // the same bytes again: only the change time tells
        });
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria);
        QCOMPARE(shape(run.groups, tree.root),
                 (QList<QStringList>{{QStringLiteral("keep1.bin"), QStringLiteral("keep2.bin")}}));
        QVERIFY(!run.stopped);
    }

    void stopDuringLargeFileComparison()
    {
        Tree tree;
        for (int i = 0; i < 4; ++i) {
            const QByteArray bytes = randomBytes(300 * 1024 + i, quint32(10 + i));
            QVERIFY(makeFile(tree.at(QStringLiteral("a%1").arg(i)), bytes));
            QVERIFY(makeFile(tree.at(QStringLiteral("b%1").arg(i)), bytes));
        }
        DuplicateFileScanner scanner;
        scanner.setBeforeReadHook([&scanner](const QString &) { scanner.requestStop(); });
        DuplicateScanCriteria criteria;
        criteria.roots = {tree.root};
        const ScanRun run = runScan(scanner, criteria);
        QVERIFY(run.stopped);
        QCOMPARE(run.groups.size(), run.finishedGroups);
        QVERIFY(run.finishedGroups < 4);
        for (const DuplicateGroup &g : run.groups)
            QCOMPARE(g.files.size(), 2);
        const QList<QVariant> last = run.progress.last();
        QVERIFY(last.at(1).toInt() < last.at(2).toInt());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestDuplicateFileScanner, scanAsUnprivileged)
#include "tst_duplicatefilescanner.moc"
