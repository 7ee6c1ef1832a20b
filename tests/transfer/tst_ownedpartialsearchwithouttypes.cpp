#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/OwnedPartialSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The search for a killed run's partial files on a share whose listings
// carry no file types (as many FUSE file systems give them): only names the
// run's files can have, and entries that may be folders to read, cost a
// call to the share; a folder of a thousand recordings is not asked about
// entry by entry. The share is the slow test daemon (one call at a time,
// each after a delay) in a helper child's private mount namespace, its
// listings without types; its log counts the calls that reached it.
namespace {

constexpr int UntypedNoMountNamespace = 77;
constexpr int UntypedDelayMs = 300;
const QString UntypedRunId = u"4a7d1c2e-5b6f-4e80-9a1b-2c3d4e5f6a7b"_s;
const QString UntypedOtherRunId = u"0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"_s;

bool untypedWrite(const QString &path, const QByteArray &bytes)
{
    return PelmoraTest::writeFile(path, bytes);
}

bool untypedPresent(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

// Whether the listing of folder gives DT_UNKNOWN for its entries.
bool listingHasNoTypes(const QString &folder)
{
    DIR *dir = ::opendir(NativePath::encode(folder).constData());
    if (!dir)
        return false;
    bool untyped = true;
    int seen = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++seen;
        if (entry->d_type != DT_UNKNOWN)
            untyped = false;
    }
    ::closedir(dir);
    return untyped && seen > 0;
}

// The calls of one kind in the daemon's log from byte `from` on.
int callsOfKind(const QString &log, qint64 from, const QByteArray &kind)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return -1;
    int count = 0;
    const QByteArray marker = ' ' + kind + ' ';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains(marker))
            ++count;
    }
    return count;
}

// walkBelow: the search reads the folders below too. userFiles: the
// recordings beside the run's partial file. dottedFolder: one of the
// folders below is named like a file.
QString runUntypedSearch(const QString &root, bool walkBelow, int userFiles, bool dottedFolder, int maxLooks,
                         PelmoraTest::FuseShare &share)
{
    const QString backing = root + u"/nas-backing"_s;
    const QString mountPoint = root + u"/nas"_s;
    const QString log = root + u"/calls.log"_s;
    const QString own = u".pelmora-partial."_s + UntypedRunId;
    const QString recordings = u"/録画"_s;
    QStringList user;
    for (int i = 0; i < userFiles; ++i)
        user.append(recordings + u"/rec %1 .ts"_s.arg(i));
    user << recordings + u"/cut.ts"_s << recordings + u"/other.ts.pelmora-partial."_s + UntypedOtherRunId
         << recordings + u"/season 1/ep 1.ts"_s;
    const QStringList topPartials{recordings + u"/cut.ts"_s + own};
    QStringList belowPartials{recordings + u"/season 1/ep 2.ts"_s + own,
                              recordings + u"/season 2/deep/ep 3.ts"_s + own};
    if (dottedFolder)
        belowPartials.append(recordings + u"/show.2026.ts/ep 4.ts"_s + own);
    for (const QString &path : user + topPartials + belowPartials) {
        if (!untypedWrite(backing + path, "bytes"))
            return u"cannot write %1"_s.arg(path);
    }
    // A link named like the run's partial file, to a file of the user's.
    const QString link = recordings + u"/link.ts"_s + own;
    if (::symlink("cut.ts", NativePath::encode(backing + link).constData()) != 0)
        return u"cannot make the link"_s;
    if (::mkdir(NativePath::encode(mountPoint).constData(), 0755) != 0)
        return u"cannot make the mount point"_s;

    qputenv("PELMORA_SLOW_SHARE_NO_TYPES", "1");
    qputenv("PELMORA_SLOW_SHARE_LOG", QFile::encodeName(log));
    QString why;
    if (!share.mountSlow(backing, mountPoint, UntypedDelayMs, &why))
        return u"the slow share cannot be mounted: %1"_s.arg(why);
    if (!listingHasNoTypes(mountPoint + recordings))
        return u"the share's listings carry types"_s;
    const qint64 from = QFileInfo(log).size();

    StrandedPartial entry;
    entry.path = mountPoint + recordings;
    entry.executionId = UntypedRunId;
    entry.searchFolder = true;
    entry.walkBelow = walkBelow;
    OwnedPartialSearch search(entry);
    QElapsedTimer clock;
    clock.start();
    OwnedPartialSearch::Step step = OwnedPartialSearch::Step::More;
    while (step == OwnedPartialSearch::Step::More && clock.elapsed() < 150000)
        step = search.step(1000, 2000).step;
    const qint64 tookMs = clock.elapsed();
    if (step != OwnedPartialSearch::Step::Done)
        return u"the search did not end in %1 ms (step %2)"_s.arg(QString::number(tookMs), QString::number(int(step)));
    const int looks = callsOfKind(log, from, "slowGetattr");
    std::printf("%d entries, %s, %d ms a call, no types: search done in %lld ms with %d lookups\n",
                userFiles + (dottedFolder ? 7 : 6), walkBelow ? "below the folder" : "the folder alone", UntypedDelayMs,
                static_cast<long long>(tookMs), looks);
    for (const QString &path : topPartials + (walkBelow ? belowPartials : QStringList())) {
        if (untypedPresent(backing + path))
            return u"the run's partial file %1 is left"_s.arg(path);
    }
    for (const QString &path : user + QStringList{link} + (walkBelow ? QStringList() : belowPartials)) {
        if (!untypedPresent(backing + path))
            return u"%1 was removed"_s.arg(path);
    }
    if (search.progress().searchRemoved != int(topPartials.size() + (walkBelow ? belowPartials.size() : 0)))
        return u"the search counts %1 removed"_s.arg(search.progress().searchRemoved);
    if (maxLooks >= 0 && (looks < 0 || looks > maxLooks))
        return u"the search asked the share about %1 entries (at most %2 expected)"_s.arg(QString::number(looks),
                                                                                          QString::number(maxLooks));
    return QString();
}

int untypedHelper(const QStringList &arguments)
{
    if (arguments.size() != 5)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "untyped-search-helper",
        [&arguments] {
            PelmoraTest::FuseShare share;
            const QString problem =
                runUntypedSearch(arguments.at(0), arguments.at(1) == u"1"_s, arguments.at(2).toInt(),
                                 arguments.at(3) == u"1"_s, arguments.at(4).toInt(), share);
            share.unmount();
            return problem;
        },
        UntypedNoMountNamespace);
}

} // namespace

class TestOwnedPartialSearchWithoutTypes : public QObject
{
    Q_OBJECT
private slots:
    void onlyWhatMayBeTheRunsCostsACall_data()
    {
        QTest::addColumn<bool>("walkBelow");
        QTest::addColumn<int>("userFiles");
        QTest::addColumn<bool>("dottedFolder");
        QTest::addColumn<int>("maxLooks"); // -1: not counted
        // The lookups of the folder's own path, of the run's names and of
        // the folders below; a thousand recordings are not among them.
        QTest::newRow("the folder alone, a thousand recordings") << false << 1006 << false << 40;
        QTest::newRow("below the folder, a thousand recordings") << true << 1006 << false << 60;
        QTest::newRow("below the folder, one named like a file") << true << 12 << true << -1;
    }

    void onlyWhatMayBeTheRunsCostsACall()
    {
        QFETCH(bool, walkBelow);
        QFETCH(int, userFiles);
        QFETCH(bool, dottedFolder);
        QFETCH(int, maxLooks);
        PelmoraTest::runScenarioHelper(u"untyped-search"_s, {walkBelow ? u"1"_s : u"0"_s, QString::number(userFiles), dottedFolder ? u"1"_s : u"0"_s,
             QString::number(maxLooks)}, 240000, UntypedNoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestOwnedPartialSearchWithoutTypes, untypedHelper)
#include "tst_ownedpartialsearchwithouttypes.moc"
