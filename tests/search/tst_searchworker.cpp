#include "TestSupport.h"

#include "panels/LocalItemDeletion.h"
#include "platform/NativePath.h"
#include "search/SearchWorker.h"

#include <QSet>

#include <dirent.h>
#include <limits>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeSearchFile(const QString &path, const QByteArray &bytes = QByteArray("x"))
{
    const QByteArray native = NativePath::encode(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

bool setModified(const QString &path, const QDateTime &when)
{
    const QByteArray native = NativePath::encode(path);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// root/
//   alpha.txt  xABCy.txt  a.MP4  a.mp4.part  noext  .hidden.txt  star*.txt
//   old.txt (2020-01-02 10:00)  new.txt (2024-05-05 12:00)
//   x.mp4/  y/  sub/beta.mp4  sub/deep/gamma.mp4  sub/deep/deeper/delta.mp4
//   caf\xe9.mp4 (not UTF-8)  fifo  loop -> .  (a link cycle)
struct Fixture
{
    QTemporaryDir dir;
    QString root;
    QString latin1Name;

    ~Fixture() { LocalItemDeletion::removePermanently(root); }

    Fixture()
    {
        root = dir.path();
        for (const char *name : {"alpha.txt", "xABCy.txt", "a.MP4", "a.mp4.part", "noext", ".hidden.txt",
                                 "star*.txt", "old.txt", "new.txt"})
            makeSearchFile(root + QLatin1Char('/') + QLatin1String(name));
        QDir(root).mkpath(QStringLiteral("x.mp4"));
        QDir(root).mkpath(QStringLiteral("y"));
        QDir(root).mkpath(QStringLiteral("sub/deep/deeper"));
        makeSearchFile(root + QStringLiteral("/sub/beta.mp4"));
        makeSearchFile(root + QStringLiteral("/sub/deep/gamma.mp4"));
        makeSearchFile(root + QStringLiteral("/sub/deep/deeper/delta.mp4"));
        latin1Name = NativePath::decode(QByteArray("caf\xe9.mp4"));
        makeSearchFile(root + QLatin1Char('/') + latin1Name, "latin1");
        ::mkfifo(NativePath::encode(root + QStringLiteral("/fifo")).constData(), 0644);
        ::symlink(".", NativePath::encode(root + QStringLiteral("/loop")).constData());
        setModified(root + QStringLiteral("/old.txt"), local(2020, 1, 2, 10, 0));
        setModified(root + QStringLiteral("/new.txt"), local(2024, 5, 5, 12, 0));
        // Everything else, folders included, far in the past so date rows are exact.
        for (const QString &rel : {QStringLiteral("alpha.txt"), QStringLiteral("xABCy.txt"), QStringLiteral("a.MP4"),
                                   QStringLiteral("a.mp4.part"), QStringLiteral("noext"), QStringLiteral(".hidden.txt"),
                                   QStringLiteral("star*.txt"), QStringLiteral("x.mp4"), QStringLiteral("y"),
                                   QStringLiteral("sub"), QStringLiteral("sub/beta.mp4"), QStringLiteral("sub/deep"),
                                   QStringLiteral("sub/deep/gamma.mp4"), QStringLiteral("sub/deep/deeper"),
                                   QStringLiteral("sub/deep/deeper/delta.mp4"), latin1Name, QStringLiteral("fifo")})
            setModified(root + QLatin1Char('/') + rel, local(2001, 1, 1, 0, 0));
    }
};

struct Run
{
    QList<SearchResult> hits;
    QStringList errors;
    int batches = 0;
    int finishedCount = -1;
    bool stopped = false;
    int startedSignals = 0;
    int finishedSignals = 0;
    QList<int> batchSizes;
};

Run runWorkerSearch(SearchWorker &worker, const SearchCriteria &criteria,
              const std::function<void(SearchWorker &, const QList<SearchResult> &)> &onBatch = {})
{
    Run run;
    QObject context;
    QObject::connect(&worker, &SearchWorker::started, &context, [&] { ++run.startedSignals; });
    QObject::connect(&worker, &SearchWorker::resultBatch, &context, [&](const QList<SearchResult> &batch) {
        run.hits += batch;
        run.batchSizes << int(batch.size());
        ++run.batches;
        if (onBatch)
            onBatch(worker, batch);
    });
    QObject::connect(&worker, &SearchWorker::errorOccurred, &context, [&](const QString &m) { run.errors << m; });
    QObject::connect(&worker, &SearchWorker::finished, &context, [&](int count, bool stopped) {
        run.finishedCount = count;
        run.stopped = stopped;
        ++run.finishedSignals;
    });
    worker.search(criteria);
    return run;
}

QStringList relativeHits(const Run &run, const QString &root)
{
    QStringList rel;
    for (const SearchResult &hit : run.hits)
        rel << hit.absoluteFilePath.mid(root.size() + 1) + (hit.isDir ? QStringLiteral("/") : QString());
    rel.sort();
    return rel;
}

QList<SearchResult> bruteForceSearch(const SearchCriteria &c);
QStringList hitLines(const QList<SearchResult> &hits);

// Helper child: searches the locations given as arguments for ".txt" as an
// unprivileged user and prints errors, hits (relative to the first
// location, sorted), whether the hits came in the order of a plain walk by
// the same user, and the end.
int searchAsUnprivileged(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    if (::geteuid() == 0) {
        ::setgroups(0, nullptr);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
    }
    SearchWorker worker;
    SearchCriteria criteria;
    criteria.text = QStringLiteral(".txt");
    criteria.roots = arguments;
    const Run run = runWorkerSearch(worker, criteria);
    for (const QString &e : run.errors)
        std::printf("error %s\n", e.section(QStringLiteral(": "), 1).toUtf8().constData());
    for (const QString &h : relativeHits(run, arguments.first()))
        std::printf("hit %s\n", h.toUtf8().constData());
    std::printf("walk order %s\n", hitLines(run.hits) == hitLines(bruteForceSearch(criteria)) ? "same" : "differs");
    std::printf("finished %d %d\n", run.finishedCount, run.stopped ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

// The reference for the walk: every entry decoded to text and stat'ed in
// full, tested with Qt's own string functions, in the walk's order (a stack
// of folders, each listed in the file system's order, links never entered).
QList<SearchResult> bruteForceSearch(const SearchCriteria &c)
{
    QList<SearchResult> out;
    const qint64 from = c.dateFrom.isValid()
                            ? QDateTime(c.dateFrom, c.timeFrom.isValid() ? c.timeFrom : QTime(0, 0)).toMSecsSinceEpoch()
                            : std::numeric_limits<qint64>::min();
    const qint64 to = c.dateTo.isValid()
                          ? QDateTime(c.dateTo, c.timeTo.isValid() ? c.timeTo : QTime(23, 59, 59, 999)).toMSecsSinceEpoch()
                          : std::numeric_limits<qint64>::max();
    for (const QString &root : c.roots) {
        QList<QPair<QString, int>> stack{{root, 0}};
        while (!stack.isEmpty()) {
            const auto [folder, depth] = stack.takeLast();
            DIR *dir = ::opendir(NativePath::encode(folder).constData());
            if (!dir)
                continue;
            while (const struct dirent *d = ::readdir(dir)) {
                const QByteArray raw(d->d_name);
                if (raw == "." || raw == "..")
                    continue;
                const QString name = NativePath::decode(raw);
                const QString path = folder + QLatin1Char('/') + name;
                struct stat own, led;
                if (::lstat(NativePath::encode(path).constData(), &own) != 0)
                    continue;
                const bool link = S_ISLNK(own.st_mode);
                const bool ledOk = link && ::stat(NativePath::encode(path).constData(), &led) == 0;
                const struct stat &st = ledOk ? led : own;
                const bool isDir = S_ISDIR(st.st_mode);
                if (S_ISDIR(own.st_mode) && (c.maxDepth < 0 || depth < c.maxDepth))
                    stack.append({path, depth + 1});
                if (isDir && !c.includeFolders)
                    continue;
                if (!c.text.isEmpty() && !name.contains(c.text, Qt::CaseInsensitive))
                    continue;
                const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
                if (!c.extensions.isEmpty() && !isDir) {
                    bool accepted = false;
                    for (const QString &e : c.extensions)
                        accepted = accepted || (e.startsWith(QLatin1Char('.')) && e == e.toLower()
                                                && suffix.compare(e.mid(1), Qt::CaseInsensitive) == 0);
                    if (!accepted)
                        continue;
                }
                const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
                if (c.useDateFilter && (ms < from || ms > to))
                    continue;
                SearchResult hit;
                hit.fileName = name;
                hit.absoluteFilePath = path;
                hit.isDir = isDir;
                hit.size = isDir ? 0 : qint64(st.st_size);
                hit.extension = isDir ? QString() : suffix.toLower();
                hit.modified = QDateTime::fromMSecsSinceEpoch(ms);
                out.append(hit);
            }
            ::closedir(dir);
        }
    }
    return out;
}

QStringList hitLines(const QList<SearchResult> &hits)
{
    QStringList lines;
    for (const SearchResult &h : hits)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(h.absoluteFilePath, h.fileName, h.extension)
                     .arg(h.size)
                     .arg(h.modified.toMSecsSinceEpoch())
                     .arg(h.isDir);
    return lines;
}

} // namespace

class TestSearchWorker : public QObject
{
    Q_OBJECT

private slots:
    void criteriaRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<bool>("useDate");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<bool>("includeFolders");
        QTest::addColumn<QStringList>("expected");

        const QDateTime none;
        QTest::newRow("name is a case-insensitive substring")
            << QStringLiteral("abc") << QStringList() << false << none << none << -1 << false
            << QStringList{QStringLiteral("xABCy.txt")};
        QTest::newRow("asterisk is an ordinary character")
            << QStringLiteral("*.txt") << QStringList() << false << none << none << -1 << false
            << QStringList{QStringLiteral("star*.txt")};
        QTest::newRow("dot files are found")
            << QStringLiteral("hidden") << QStringList() << false << none << none << -1 << false
            << QStringList{QStringLiteral(".hidden.txt")};
        QTest::newRow("extension, any case of the file, folders skipped")
            << QString() << QStringList{QStringLiteral(".mp4")} << false << none << none << -1 << false
            << QStringList{QStringLiteral("a.MP4"), QString::fromUtf8("caf\xef\xbf\xbd.mp4"), QStringLiteral("sub/beta.mp4"),
                           QStringLiteral("sub/deep/deeper/delta.mp4"), QStringLiteral("sub/deep/gamma.mp4")};
        QTest::newRow("a lone dot takes names without a suffix")
            << QString() << QStringList{QStringLiteral(".")} << false << none << none << 0 << false
            << QStringList{QStringLiteral("fifo"), QStringLiteral("noext")};
        QTest::newRow("an upper-case entry never matches")
            << QString() << QStringList{QStringLiteral(".MP4")} << false << none << none << -1 << false << QStringList();
        QTest::newRow("folders pass regardless of extension")
            << QString() << QStringList{QStringLiteral(".mp4")} << false << none << none << 0 << true
            << QStringList{QStringLiteral("a.MP4"), QString::fromUtf8("caf\xef\xbf\xbd.mp4"), QStringLiteral("loop/"),
                           QStringLiteral("sub/"), QStringLiteral("x.mp4/"), QStringLiteral("y/")};
        QTest::newRow("depth 0: only the location's entries")
            << QStringLiteral("mp4") << QStringList() << false << none << none << 0 << false
            << QStringList{QStringLiteral("a.MP4"), QStringLiteral("a.mp4.part"), QString::fromUtf8("caf\xef\xbf\xbd.mp4")};
        QTest::newRow("depth 1")
            << QStringLiteral("a.mp4") << QStringList() << false << none << none << 1 << false
            << QStringList{QStringLiteral("a.MP4"), QStringLiteral("a.mp4.part"), QStringLiteral("sub/beta.mp4")};
        QTest::newRow("unlimited depth")
            << QStringLiteral("ta.mp4") << QStringList() << false << none << none << -1 << false
            << QStringList{QStringLiteral("sub/beta.mp4"), QStringLiteral("sub/deep/deeper/delta.mp4")};
        QTest::newRow("date interval, both ends inclusive")
            << QStringLiteral(".txt") << QStringList() << true << local(2020, 1, 2, 10, 0) << local(2024, 5, 5, 12, 0)
            << -1 << false << QStringList{QStringLiteral("new.txt"), QStringLiteral("old.txt")};
        QTest::newRow("date: only the end bound")
            << QStringLiteral(".txt") << QStringList() << true << none << local(2021, 1, 1, 0, 0) << -1 << false
            << QStringList{QStringLiteral(".hidden.txt"), QStringLiteral("alpha.txt"), QStringLiteral("old.txt"),
                           QStringLiteral("star*.txt"), QStringLiteral("xABCy.txt")};
        QTest::newRow("date: start after the file")
            << QStringLiteral("old") << QStringList() << true << local(2020, 1, 2, 10, 1) << none << -1 << false
            << QStringList();
        QTest::newRow("folder rows with the name test")
            << QStringLiteral("e") << QStringList() << false << none << none << -1 << true
            << QStringList{QStringLiteral("new.txt"), QStringLiteral("noext"), QStringLiteral("sub/beta.mp4"),
                           QStringLiteral("sub/deep/"), QStringLiteral("sub/deep/deeper/"),
                           QStringLiteral("sub/deep/deeper/delta.mp4"), QStringLiteral(".hidden.txt")};
    }

    void criteriaRows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, extensions);
        QFETCH(bool, useDate);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, maxDepth);
        QFETCH(bool, includeFolders);
        QFETCH(QStringList, expected);

        Fixture fixture;
        SearchCriteria criteria;
        criteria.text = text;
        criteria.extensions = extensions;
        criteria.useDateFilter = useDate;
        criteria.dateFrom = from.date();
        criteria.timeFrom = from.time();
        criteria.dateTo = to.date();
        criteria.timeTo = to.time();
        criteria.roots = {fixture.root};
        criteria.maxDepth = maxDepth;
        criteria.includeFolders = includeFolders;

        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria);
        QStringList got = relativeHits(run, fixture.root);
        // The non-UTF-8 name is compared in its display form.
        for (QString &g : got)
            g = NativePath::displayText(g);
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        QCOMPARE(run.finishedCount, int(expected.size()));
        QCOMPARE(run.startedSignals, 1);
        QCOMPARE(run.finishedSignals, 1);
        QVERIFY(!run.stopped);
    }

    void nonUtf8NameIsCarriedByItsBytes()
    {
        Fixture fixture;
        SearchCriteria criteria;
        criteria.text = QStringLiteral("caf");
        criteria.roots = {fixture.root};
        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria);
        QCOMPARE(run.hits.size(), 1);
        const SearchResult &hit = run.hits.first();
        QCOMPARE(NativePath::encode(hit.absoluteFilePath), NativePath::encode(fixture.root) + "/caf\xe9.mp4");
        QCOMPARE(hit.size, qint64(6));
        QCOMPARE(hit.extension, QStringLiteral("mp4"));
    }

    void linkCycleEndsAndLinkIsListed()
    {
        Fixture fixture;
        SearchCriteria criteria;
        criteria.text = QStringLiteral("loop");
        criteria.includeFolders = true;
        criteria.roots = {fixture.root};
        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria);
        // The link is a hit (it leads to a folder) but is never entered.
        QCOMPARE(relativeHits(run, fixture.root), QStringList{QStringLiteral("loop/")});
        SearchCriteria all;
        all.roots = {fixture.root};
        const Run everything = runWorkerSearch(worker, all);
        for (const SearchResult &hit : everything.hits)
            QVERIFY2(!hit.absoluteFilePath.contains(QStringLiteral("/loop/")), qPrintable(hit.absoluteFilePath));
    }

    void missingLocationsAndFiles()
    {
        Fixture fixture;
        SearchCriteria criteria;
        criteria.text = QStringLiteral("alpha");
        criteria.roots = {fixture.root + QStringLiteral("/missing"), fixture.root + QStringLiteral("/alpha.txt"),
                          fixture.root};
        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria);
        QCOMPARE(run.errors.size(), 2);
        QVERIFY(run.errors.at(0).contains(fixture.root + QStringLiteral("/missing")));
        QVERIFY(run.errors.at(1).contains(fixture.root + QStringLiteral("/alpha.txt")));
        QCOMPARE(run.finishedCount, 1);

        SearchCriteria empty;
        const Run none = runWorkerSearch(worker, empty);
        QCOMPARE(none.batches, 0);
        QCOMPARE(none.finishedCount, 0);
        QVERIFY(!none.stopped);
    }

    void unreadableFolderIsSkippedSilently()
    {
        // The walk runs in a child as an unprivileged user (permissions do
        // not bind root).
        QTemporaryDir dir(QStringLiteral("/tmp/pelmora-search-XXXXXX"));
        const QString root = dir.path();
        ::chmod(NativePath::encode(root).constData(), 0755);
        QDir(root).mkpath(QStringLiteral("locked"));
        QDir(root).mkpath(QStringLiteral("open"));
        makeSearchFile(root + QStringLiteral("/locked/inside.txt"));
        makeSearchFile(root + QStringLiteral("/open/visible.txt"));
        makeSearchFile(root + QStringLiteral("/top.txt"));
        // Siblings with locked folders of their own, so that the walk has
        // more folders at hand than one thread lists.
        QStringList locked{root + QStringLiteral("/locked")};
        QStringList expected{QStringLiteral("error ") + root + QStringLiteral("/gone"),
                             QStringLiteral("hit open/visible.txt"), QStringLiteral("hit top.txt")};
        for (int i = 0; i < 12; ++i) {
            const QString folder = root + QStringLiteral("/many/d%1").arg(i, 2, 10, QLatin1Char('0'));
            QDir().mkpath(folder + QStringLiteral("/shut"));
            QDir().mkpath(folder + QStringLiteral("/deeper"));
            makeSearchFile(folder + QStringLiteral("/shut/hidden.txt"));
            makeSearchFile(folder + QStringLiteral("/deeper/seen.txt"));
            makeSearchFile(folder + QStringLiteral("/here.txt"));
            locked << folder + QStringLiteral("/shut");
            expected << QStringLiteral("hit many/d%1/deeper/seen.txt").arg(i, 2, 10, QLatin1Char('0'))
                     << QStringLiteral("hit many/d%1/here.txt").arg(i, 2, 10, QLatin1Char('0'));
        }
        for (const QString &folder : std::as_const(locked))
            ::chmod(NativePath::encode(folder).constData(), ::geteuid() == 0 ? 0700 : 0);
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({root, root + QStringLiteral("/gone")});
        for (const QString &folder : std::as_const(locked))
            ::chmod(NativePath::encode(folder).constData(), 0755);
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One error (the missing location); the content of the locked folders
        // is skipped without a message; the hits come in the walk's order.
        std::sort(expected.begin() + 1, expected.end());
        const qsizetype hits = expected.size() - 1;
        expected << QStringLiteral("walk order same") << QStringLiteral("finished %1 0").arg(hits);
        QCOMPARE(lines, expected);
    }

    // The walk gives the hits of a plain walk that decodes and stat's every
    // entry, in the same order, on a tree of links (to files, to folders,
    // dangling, a cycle), hidden files, names that are not UTF-8, names whose
    // case folds outside ASCII, and a folder closed to everybody but root
    // (read by both sides when the test runs as root; the unprivileged
    // case is unreadableFolderIsSkippedSilently's).
    void hitsEqualABruteForceWalk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<bool>("useDate");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<bool>("includeFolders");
        const QStringList none;
        QTest::newRow("everything") << QString() << none << false << -1 << true;
        QTest::newRow("name, ASCII") << QStringLiteral("Rec") << none << false << -1 << false;
        QTest::newRow("name k also finds the Kelvin sign") << QStringLiteral("k") << none << false << -1 << true;
        QTest::newRow("name s also finds the long s") << QStringLiteral("ss") << none << false << -1 << false;
        QTest::newRow("name in kana") << QString::fromUtf8("\xe3\x81\x82") << none << false << -1 << false;
        QTest::newRow("name, a byte that is not UTF-8") << NativePath::decode(QByteArray("\xe9")) << none << false
                                                       << -1 << false;
        QTest::newRow("extensions") << QString() << QStringList{QStringLiteral(".mp4"), QStringLiteral(".ts")}
                                    << false << -1 << false;
        QTest::newRow("extension and folders") << QString() << QStringList{QStringLiteral(".mp4")} << false << -1
                                               << true;
        QTest::newRow("date") << QString() << none << true << -1 << false;
        QTest::newRow("combined, depth 1") << QStringLiteral("E") << QStringList{QStringLiteral(".txt")} << true << 1
                                           << true;
    }
    void hitsEqualABruteForceWalk()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, extensions);
        QFETCH(bool, useDate);
        QFETCH(int, maxDepth);
        QFETCH(bool, includeFolders);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QList<QByteArray> names = {"Rec_1.MP4", "rec_2.ts", ".hidden_rec.txt", "caf\xe9.mp4",
                                         "\xe2\x84\xaa" "elvin.txt", "ma\xc5\xbfs.ts", "\xe3\x81\x82.txt",
                                         "no_ext", "a.b.c.TXT", "x.tar.mp4", "space in name.ts", "\xff\xfe.txt"};
        // Far more folders than walking threads, some deep, so helpers list
        // ahead of the walk while it hands hits over in order.
        QStringList folders{QString(), QStringLiteral("/sub"), QStringLiteral("/sub/deep"), QStringLiteral("/.hiddenDir"),
                            QStringLiteral("/locked"), QStringLiteral("/locked/in"), QStringLiteral("/rec.mp4")};
        for (int i = 0; i < 24; ++i) {
            folders << QStringLiteral("/wide/w%1").arg(i);
            if (i % 3 == 0)
                folders << QStringLiteral("/wide/w%1/a/b/c").arg(i) << QStringLiteral("/wide/w%1/a/b").arg(i);
        }
        for (const QString &folder : std::as_const(folders)) {
            QVERIFY(QDir().mkpath(root + folder));
            int i = 0;
            for (const QByteArray &n : names) {
                const QString path = root + folder + QLatin1Char('/') + NativePath::decode(n);
                QVERIFY(makeSearchFile(path, QByteArray(i % 5, 'z')));
                QVERIFY(setModified(path, local(2015 + i % 10, 1 + i % 12, 3, 4, 5)));
                ++i;
            }
        }
        const QByteArray r = NativePath::encode(root);
        QCOMPARE(::symlink("Rec_1.MP4", (r + "/link_to_file.mp4").constData()), 0);
        QCOMPARE(::symlink("sub", (r + "/link_to_folder").constData()), 0);
        QCOMPARE(::symlink("missing", (r + "/dangling.ts").constData()), 0);
        QCOMPARE(::symlink("..", (r + "/sub/up_cycle").constData()), 0);
        QCOMPARE(::symlink("../../wide", (r + "/wide/w3/wide_again").constData()), 0);
        QCOMPARE(::chmod((r + "/locked").constData(), 0), 0);
        QCOMPARE(::chmod((r + "/wide/w7").constData(), 0), 0);

        SearchCriteria criteria;
        criteria.text = text;
        criteria.extensions = extensions;
        criteria.useDateFilter = useDate;
        criteria.dateFrom = QDate(2017, 6, 1);
        criteria.dateTo = QDate(2022, 12, 31);
        criteria.maxDepth = maxDepth;
        criteria.includeFolders = includeFolders;
        // A location given as a link is walked through it.
        criteria.roots = {root, root + QStringLiteral("/sub"), root + QStringLiteral("/link_to_folder")};
        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria);
        const QList<SearchResult> expected = bruteForceSearch(criteria);
        ::chmod((r + "/locked").constData(), 0755);
        ::chmod((r + "/wide/w7").constData(), 0755);
        // Qt's own removal skips names that are not UTF-8.
        LocalItemDeletion::removePermanently(root);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(hitLines(run.hits), hitLines(expected));
        QCOMPARE(run.finishedCount, int(expected.size()));
    }

    void batchesOfFifty()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 120; ++i)
            makeSearchFile(dir.path() + QStringLiteral("/hit%1.dat").arg(i));
        SearchCriteria criteria;
        criteria.roots = {dir.path()};
        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria);
        QCOMPARE(run.batchSizes, (QList<int>{50, 50, 20}));
        QCOMPARE(run.finishedCount, 120);
    }

    void stopDuringWalk()
    {
        QTemporaryDir dir;
        for (int f = 0; f < 20; ++f) {
            QDir(dir.path()).mkpath(QStringLiteral("f%1").arg(f));
            for (int i = 0; i < 30; ++i)
                makeSearchFile(dir.path() + QStringLiteral("/f%1/hit%2.dat").arg(f).arg(i));
        }
        SearchCriteria criteria;
        criteria.roots = {dir.path()};
        SearchWorker worker;
        const Run run = runWorkerSearch(worker, criteria, [](SearchWorker &w, const QList<SearchResult> &) { w.requestStop(); });
        QVERIFY(run.stopped);
        QCOMPARE(run.finishedSignals, 1);
        QVERIFY(run.finishedCount < 600);
        QCOMPARE(run.finishedCount, int(run.hits.size())); // pending hits are still sent

        // The next run clears the flag.
        const Run again = runWorkerSearch(worker, criteria);
        QVERIFY(!again.stopped);
        QCOMPARE(again.finishedCount, 600);
    }

    void stopFromAnotherThread()
    {
        QTemporaryDir dir;
        for (int f = 0; f < 50; ++f) {
            QDir(dir.path()).mkpath(QStringLiteral("f%1/g").arg(f));
            for (int i = 0; i < 20; ++i)
                makeSearchFile(dir.path() + QStringLiteral("/f%1/g/hit%2.dat").arg(f).arg(i));
        }
        SearchCriteria criteria;
        criteria.roots = {dir.path()};
        QThread thread;
        auto *worker = new SearchWorker;
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        qRegisterMetaType<SearchCriteria>("SearchCriteria");
        qRegisterMetaType<QList<SearchResult>>("QVector<SearchResult>");
        QSignalSpy finished(worker, &SearchWorker::finished);
        QSignalSpy batches(worker, &SearchWorker::resultBatch);
        thread.start();
        QMetaObject::invokeMethod(worker, "search", Qt::QueuedConnection, Q_ARG(SearchCriteria, criteria));
        QTRY_VERIFY(batches.count() >= 1 || finished.count() == 1);
        worker->requestStop();
        QTRY_COMPARE(finished.count(), 1);
        thread.quit();
        thread.wait();
        QVERIFY(finished.at(0).at(0).toInt() <= 1000);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestSearchWorker, searchAsUnprivileged)
#include "tst_searchworker.moc"
