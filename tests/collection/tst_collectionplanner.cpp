#include "TestSupport.h"

#include "collection/CollectionPlanner.h"
#include "transfer/LanPathSafety.h"
#include "platform/PathKey.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QRandomGenerator>
#include <QSet>

using namespace Qt::StringLiterals;

// The collection planner: its helpers, the decision table, filters,
// pending rows, destinations, hostile remote paths, downloads that would
// land on one local path, and invariants over generated lists.
class TestCollectionPlanner : public QObject
{
    Q_OBJECT
private slots:
    void normalizeRelativePath_data();
    void normalizeRelativePath();
    void stripRootPrefix_data();
    void stripRootPrefix();
    void extensionMatches_data();
    void extensionMatches();
    void nameExcluded_data();
    void nameExcluded();
    void safeRemotePath_data();
    void safeRemotePath();
    void safeRemotePathAgreesWithLanRules();
    void decisionTable_data();
    void decisionTable();
    void skippedEntriesMakeNoItem();
    void filtersInPlan();
    void pendingRows_data();
    void pendingRows();
    void caseInsensitiveLocalMatch();
    void destinations_data();
    void destinations();
    void sortRulesLeaveDestinationsToCaller();
    void hostileRemotePaths_data();
    void hostileRemotePaths();
    void hostileSortDestinations_data();
    void hostileSortDestinations();
    void downloadsLandingOnOnePath_data();
    void downloadsLandingOnOnePath();
    void overwriteNeverReplacesAnotherFile();
    void extremeValuesFromPeer();
    void invariantsOverGeneratedLists_data();
    void invariantsOverGeneratedLists();
};

namespace {

const QString kPlannerRoot = u"/srv/録画"_s;

RemoteFileEntry plannerRemote(const QString &path, qint64 size = 100, qint64 mtime = 1'700'000'000'000LL,
                              RemoteEntryType type = RemoteEntryType::File)
{
    RemoteFileEntry e;
    e.relativePath = path;
    e.name = path.section(u'/', -1);
    e.size = size;
    e.modifiedTime = mtime;
    e.type = type;
    return e;
}

CollectionLocalFile plannerLocal(const QString &relative, qint64 size = 100, qint64 mtime = 1'700'000'000'000LL)
{
    CollectionLocalFile f;
    f.relativePath = relative;
    f.absolutePath = kPlannerRoot + u'/' + relative;
    f.size = size;
    f.modifiedMs = mtime;
    return f;
}

CollectionProfile plannerProfile(CollectionMode mode = CollectionMode::Copy)
{
    CollectionProfile p = CollectionProfile();
    p.id = u"prof"_s;
    p.peerDeviceId = u"peer"_s;
    p.shareId = u"share"_s;
    p.localDestinationRoot = kPlannerRoot;
    p.mode = mode;
    return p;
}

// The relations every plan keeps, whatever went in.
void plannerCheckInvariants(const CollectionScanResult &r, const CollectionProfile &profile)
{
    QVERIFY(r.valid);
    QCOMPARE(r.remoteScanned, r.remoteOnly + r.same + r.different);
    QCOMPARE(r.items.size(), qsizetype(r.remoteScanned + r.ignored));
    qint64 bytes = 0;
    int conflicts = 0;
    QSet<QString> places;
    const QString root = PathKey::normalized(profile.localDestinationRoot);
    for (const CollectionPlanItem &item : r.items) {
        if (item.compareStatus == CollectionCompareStatus::Conflict) {
            ++conflicts;
            QCOMPARE(item.plannedAction, CollectionPlannedAction::Skip);
        }
        if (!item.downloads())
            continue;
        bytes += qMax<qint64>(0, item.remoteSize);
        QVERIFY(item.compareStatus == CollectionCompareStatus::RemoteOnly
                || item.compareStatus == CollectionCompareStatus::Different);
        QVERIFY2(PathKey::isInside(item.localAbsolutePath, root), qPrintable(item.localAbsolutePath));
        QVERIFY(CollectionPlanner::isSafeRemotePath(item.remoteRelativePath));
        const QString place = PathKey::key(item.localAbsolutePath).toCaseFolded();
        QVERIFY2(!places.contains(place), qPrintable(item.localAbsolutePath));
        places.insert(place);
        QVERIFY(profile.mode != CollectionMode::Preview);
    }
    QCOMPARE(r.plannedBytes, bytes);
    QCOMPARE(r.conflicts, conflicts);
}

} // namespace

void TestCollectionPlanner::normalizeRelativePath_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "a/b.ts" << "a/b.ts";
    QTest::newRow("blanks and slashes") << "  //a/b//  " << "a/b";
    QTest::newRow("backslashes") << "\\a\\b\\" << "a/b";
    QTest::newRow("inner kept") << "a//./../B" << "a//./../B";
    QTest::newRow("only slashes") << "///" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCollectionPlanner::normalizeRelativePath()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(CollectionPlanner::normalizeRelativePath(in), out);
}

void TestCollectionPlanner::stripRootPrefix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("out");
    QTest::newRow("no root") << "/a/b" << "" << "a/b";
    QTest::newRow("below root") << "TS/a/b.ts" << "TS" << "a/b.ts";
    QTest::newRow("below root other case") << "ts/a.ts" << "/TS/" << "a.ts";
    QTest::newRow("root itself other case") << "Ts" << "tS" << "";
    QTest::newRow("outside root") << "Other/a.ts" << "TS" << "Other/a.ts";
    QTest::newRow("prefix without slash") << "TSX/a.ts" << "TS" << "TSX/a.ts";
}

void TestCollectionPlanner::stripRootPrefix()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    QFETCH(QString, out);
    QCOMPARE(CollectionPlanner::stripRootPrefix(path, root), out);
}

void TestCollectionPlanner::extensionMatches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("include");
    QTest::addColumn<bool>("accepted");
    const QStringList ts = {u" TS "_s};
    QTest::newRow("a.ts") << "a.ts" << ts << true;
    QTest::newRow("b.Ts") << "b.Ts" << ts << true;
    QTest::newRow("c.mp4") << "c.mp4" << ts << false;
    QTest::newRow("no extension") << "README" << ts << false;
    QTest::newRow("dotted entry") << "x.m2ts" << QStringList{u".M2TS"_s} << true;
    QTest::newRow("empty list c.mp4") << "c.mp4" << QStringList() << true;
    QTest::newRow("empty list no extension") << "README" << QStringList() << true;
    QTest::newRow("last dot") << "a.ts.part" << ts << false;
}

void TestCollectionPlanner::extensionMatches()
{
    QFETCH(QString, name);
    QFETCH(QStringList, include);
    QFETCH(bool, accepted);
    QCOMPARE(CollectionPlanner::extensionMatches(name, include), accepted);
}

void TestCollectionPlanner::nameExcluded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("*.tmp X.TMP") << "X.TMP" << QStringList{u"*.tmp"_s} << true;
    QTest::newRow("Thumbs.db whole") << "Thumbs.db" << QStringList{u"Thumbs.db"_s} << true;
    QTest::newRow("Thumbs.db.bak") << "Thumbs.db.bak" << QStringList{u"Thumbs.db"_s} << false;
    QTest::newRow("a?c abc") << "abc" << QStringList{u"a?c"_s} << true;
    QTest::newRow("a?c ac") << "ac" << QStringList{u"a?c"_s} << false;
    QTest::newRow("brackets") << "[a]+.ts" << QStringList{u"[a]+.ts"_s} << true;
    QTest::newRow("brackets not class") << "a.ts" << QStringList{u"[a].ts"_s} << false;
    QTest::newRow("plus literal") << "aa.ts" << QStringList{u"a+.ts"_s} << false;
    QTest::newRow("blank pattern") << "x" << QStringList{u"  "_s} << false;
    QTest::newRow("partial default") << "x.ts.pelmora-partial-3" << CollectionProfile::defaultExcludePatterns() << true;
    QTest::newRow("japanese") << "録画.tmp" << QStringList{u" *.TMP "_s} << true;
}

void TestCollectionPlanner::nameExcluded()
{
    QFETCH(QString, name);
    QFETCH(QStringList, patterns);
    QFETCH(bool, excluded);
    QCOMPARE(CollectionPlanner::nameExcluded(name, patterns), excluded);
}

void TestCollectionPlanner::safeRemotePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "録画/番組 #1.ts" << true;
    QTest::newRow("dotdot") << "a/../b.ts" << false;
    QTest::newRow("dot") << "./b.ts" << false;
    QTest::newRow("empty segment") << "a//b.ts" << false;
    QTest::newRow("trailing slash") << "a/b/" << false;
    QTest::newRow("colon") << "C:/x.ts" << false;
    QTest::newRow("leading slash") << "/etc/passwd" << false;
    QTest::newRow("leading backslash") << "\\etc\\x" << false;
    QTest::newRow("backslash dotdot") << "a\\..\\..\\x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("control") << u"a\u0001b"_s << false;
}

void TestCollectionPlanner::safeRemotePath()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(CollectionPlanner::isSafeRemotePath(path), safe);
}

void TestCollectionPlanner::safeRemotePathAgreesWithLanRules()
{
    // The planner's own check is the LAN rule plus "no empty segment".
    QRandomGenerator rng(49);
    const QStringList pieces = {u"a"_s, u"CON"_s, u"con.txt"_s, u"nul. "_s, u"Com1"_s, u"lpt9 "_s, u"conx"_s,
                                u"."_s, u".."_s, u"..."_s, u" "_s, u"x:y"_s, u"a*b"_s, u"q?"_s, u"<"_s, u"|"_s,
                                u"\\"_s, u"/"_s, u"録画"_s, QString(QChar(7)), QString(QChar(0xD800)),
                                QString(QChar(0xDC81)), u"😀"_s, u"aux.tar.gz"_s, u"prn.."_s, u"\""_s};
    for (int round = 0; round < 20000; ++round) {
        QString path;
        const int n = 1 + int(rng.bounded(5));
        for (int i = 0; i < n; ++i)
            path += pieces.at(int(rng.bounded(pieces.size())));
        QString slashed = path.trimmed();
        slashed.replace(u'\\', u'/');
        const bool emptySegment = slashed.startsWith(u'/') || slashed.endsWith(u'/') || slashed.contains(u"//"_s);
        const bool expected = !emptySegment && LanPathSafety::isSafeRelativePath(path, nullptr);
        QVERIFY2(CollectionPlanner::isSafeRemotePath(path) == expected, qPrintable(path));
    }
}

void TestCollectionPlanner::decisionTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("check");
    QTest::addColumn<bool>("hasLocal");
    QTest::addColumn<qint64>("localSize");
    QTest::addColumn<qint64>("timeDelta");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("counter");

    const int preview = 0, copy = 1, move = 2;
    const int skip = 0, rename = 1, overwrite = 2;
    const int sizeTime = 0, hash = 1;
    QTest::newRow("remote only preview") << preview << skip << sizeTime << false << 0LL << 0LL << 0 << 0
                                         << "確認対象（変更しません）" << "remoteOnly";
    QTest::newRow("remote only copy") << copy << skip << sizeTime << false << 0LL << 0LL << 0 << 1 << ""
                                      << "remoteOnly";
    QTest::newRow("remote only move") << move << skip << sizeTime << false << 0LL << 0LL << 0 << 2 << ""
                                      << "remoteOnly";
    QTest::newRow("same copy") << copy << skip << sizeTime << true << 100LL << 0LL << 1 << 0 << "" << "same";
    QTest::newRow("same 2000 ms") << move << overwrite << hash << true << 100LL << 2000LL << 1 << 0 << "" << "same";
    QTest::newRow("same -2000 ms") << move << skip << sizeTime << true << 100LL << -2000LL << 1 << 0 << ""
                                   << "same";
    QTest::newRow("2001 ms sizeAndMtime") << copy << skip << sizeTime << true << 100LL << 2001LL << 2 << 3
                                          << "差異あり（既定スキップ）" << "different";
    QTest::newRow("2001 ms hashWhenNeeded") << copy << skip << hash << true << 100LL << 2001LL << 5 << 4
                                            << "サイズ一致・日時不一致（初期実装ではスキップ）" << "different";
    QTest::newRow("hashWhenNeeded preview") << preview << skip << hash << true << 100LL << 5000LL << 5 << 4
                                            << "サイズ一致・日時不一致（初期実装ではスキップ）" << "different";
    QTest::newRow("hashWhenNeeded overwrite move") << move << overwrite << hash << true << 100LL << 5000LL << 5 << 4
                                                   << "サイズ一致・日時不一致（初期実装ではスキップ）" << "different";
    QTest::newRow("sizes differ same time sizeAndMtime") << copy << skip << sizeTime << true << 99LL << 0LL << 2
                                                         << 3 << "差異あり（既定スキップ）" << "different";
    QTest::newRow("sizes differ same time hash") << copy << skip << hash << true << 99LL << 0LL << 2 << 3
                                                 << "差異あり（既定スキップ）" << "different";
    QTest::newRow("differ autoRename copy") << copy << rename << sizeTime << true << 99LL << 0LL << 2 << 3
                                            << "差異あり（既定スキップ）" << "different";
    QTest::newRow("differ overwrite preview") << preview << overwrite << sizeTime << true << 99LL << 0LL << 2 << 3
                                              << "差異あり（既定スキップ）" << "different";
    QTest::newRow("differ overwrite move") << move << overwrite << sizeTime << true << 99LL << 0LL << 2 << 2 << ""
                                           << "different";
    QTest::newRow("differ overwrite copy") << copy << overwrite << sizeTime << true << 100LL << 9000LL << 2 << 1
                                           << "" << "different";
}

void TestCollectionPlanner::decisionTable()
{
    QFETCH(int, mode);
    QFETCH(int, policy);
    QFETCH(int, check);
    QFETCH(bool, hasLocal);
    QFETCH(qint64, localSize);
    QFETCH(qint64, timeDelta);
    QFETCH(int, status);
    QFETCH(int, action);
    QFETCH(QString, note);
    QFETCH(QString, counter);

    CollectionProfile profile = plannerProfile(CollectionMode(mode));
    profile.conflictPolicy = TransferConflictPolicy(policy);
    profile.existingCheckMode = CollectionExistingCheckMode(check);
    const qint64 t = 1'700'000'000'000LL;
    QList<CollectionLocalFile> locals;
    if (hasLocal)
        locals.append(plannerLocal(u"dir/番組.ts"_s, localSize, t + timeDelta));
    locals.append(plannerLocal(u"other.ts"_s));
    const CollectionScanResult r =
        CollectionPlanner::plan(profile, {plannerRemote(u"dir/番組.ts"_s, 100, t)}, locals, {}, true);

    QCOMPARE(r.items.size(), 1);
    const CollectionPlanItem &item = r.items.first();
    QCOMPARE(int(item.compareStatus), status);
    QCOMPARE(int(item.plannedAction), action);
    QCOMPARE(item.note, note);
    QCOMPARE(item.result, CollectionItemResult::None);
    QCOMPARE(item.relativePath, u"dir/番組.ts"_s);
    QCOMPARE(item.remoteRelativePath, u"dir/番組.ts"_s);
    QCOMPARE(item.sourceWritable, true);
    QCOMPARE(item.localSize, hasLocal ? localSize : -1);
    QCOMPARE(item.localMtimeMs, hasLocal ? t + timeDelta : 0);
    QCOMPARE(item.localAbsolutePath, kPlannerRoot + u"/dir/番組.ts"_s);
    QCOMPARE(item.destinationRelativePath, u"dir/番組.ts"_s);
    QCOMPARE(r.localFiles, locals.size());
    QCOMPARE(r.remoteScanned, 1);
    QCOMPARE(r.remoteOnly, counter == u"remoteOnly" ? 1 : 0);
    QCOMPARE(r.same, counter == u"same" ? 1 : 0);
    QCOMPARE(r.different, counter == u"different" ? 1 : 0);
    QCOMPARE(r.plannedBytes, item.downloads() ? 100 : 0);
    QCOMPARE(r.conflicts, 0);
    plannerCheckInvariants(r, profile);
}

void TestCollectionPlanner::skippedEntriesMakeNoItem()
{
    CollectionProfile profile = plannerProfile();
    profile.remoteRelativeRoot = u"TS"_s;
    const QList<RemoteFileEntry> remote = {
        plannerRemote(u"TS/dir"_s, 0, 0, RemoteEntryType::Directory),
        plannerRemote(u"share"_s, 0, 0, RemoteEntryType::Share),
        plannerRemote(u"  / "_s),
        plannerRemote(u"ts"_s), // the root itself in another case
        plannerRemote(u"TS/a.ts"_s, -5),
        plannerRemote(u"Other/b.ts"_s),
    };
    const CollectionScanResult r = CollectionPlanner::plan(profile, remote, {}, {}, false);
    QCOMPARE(r.items.size(), 2);
    QCOMPARE(r.items.at(0).relativePath, u"a.ts"_s);
    QCOMPARE(r.items.at(0).remoteRelativePath, u"TS/a.ts"_s);
    QCOMPARE(r.items.at(1).relativePath, u"Other/b.ts"_s); // outside the root: full path
    QCOMPARE(r.plannedBytes, 100); // the negative size adds nothing
    QCOMPARE(r.profileId, u"prof"_s);
    QVERIFY(r.executionId.isEmpty());
    plannerCheckInvariants(r, profile);

    const CollectionScanResult empty = CollectionPlanner::plan(profile, {}, {plannerLocal(u"x"_s), plannerLocal(u"  "_s)}, {}, false);
    QVERIFY(empty.valid);
    QVERIFY(empty.items.isEmpty());
    QCOMPARE(empty.localFiles, 1);
    QVERIFY(!CollectionScanResult().valid);
}

void TestCollectionPlanner::filtersInPlan()
{
    CollectionProfile profile = plannerProfile(CollectionMode::Move);
    profile.includeExtensions = {u"ts"_s};
    profile.preserveRelativeFolders = false;
    const QList<RemoteFileEntry> remote = {plannerRemote(u"a/x.ts"_s), plannerRemote(u"a/y.mp4"_s),
                                           plannerRemote(u"a/z.TMP"_s), plannerRemote(u"tmp.ts/w.ts"_s)};
    profile.excludePatterns = {u"*.tmp"_s, u"tmp.ts"_s};
    const CollectionScanResult r = CollectionPlanner::plan(profile, remote, {}, {}, true);
    QCOMPARE(r.items.size(), 4);
    QCOMPARE(r.ignored, 2);
    QCOMPARE(r.remoteScanned, 2);
    QCOMPARE(r.items.at(1).compareStatus, CollectionCompareStatus::Ignored);
    QCOMPARE(r.items.at(1).plannedAction, CollectionPlannedAction::Skip);
    QCOMPARE(r.items.at(1).localSize, -1);
    QVERIFY(r.items.at(1).note.isEmpty());
    QCOMPARE(r.items.at(1).destinationRelativePath, u"y.mp4"_s); // ignored items get one too
    QVERIFY(r.items.at(1).localAbsolutePath.isEmpty());
    QCOMPARE(r.items.at(2).compareStatus, CollectionCompareStatus::Ignored);
    // A folder name never matches a pattern.
    QCOMPARE(r.items.at(3).compareStatus, CollectionCompareStatus::RemoteOnly);
    QCOMPARE(r.items.at(3).destinationRelativePath, u"w.ts"_s);
    QCOMPARE(r.items.at(3).localAbsolutePath, kPlannerRoot + u"/w.ts"_s);
    plannerCheckInvariants(r, profile);
}

void TestCollectionPlanner::pendingRows_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<bool>("hasLocal");
    QTest::addColumn<bool>("isPending");
    QTest::newRow("preview") << 0 << "TS/a.ts" << false << true;
    QTest::newRow("copy") << 1 << "TS/a.ts" << false << true;
    QTest::newRow("move with local") << 2 << "TS/a.ts" << true << true;
    QTest::newRow("other case") << 2 << "ts/A.ts" << false << false;
    QTest::newRow("other case with local") << 2 << "TS/A.TS" << true << false;
}

void TestCollectionPlanner::pendingRows()
{
    QFETCH(int, mode);
    QFETCH(QString, pending);
    QFETCH(bool, hasLocal);
    QFETCH(bool, isPending);
    CollectionProfile profile = plannerProfile(CollectionMode(mode));
    profile.remoteRelativeRoot = u"TS"_s;
    QList<CollectionLocalFile> locals;
    if (hasLocal)
        locals.append(plannerLocal(u"a.ts"_s, 100));
    const CollectionScanResult r = CollectionPlanner::plan(profile, {plannerRemote(u"TS/a.ts"_s, 100)}, locals,
                                                           {pending}, false);
    QCOMPARE(r.items.size(), 1);
    const CollectionPlanItem &item = r.items.first();
    if (isPending) {
        QCOMPARE(item.compareStatus, CollectionCompareStatus::Same);
        QCOMPARE(item.plannedAction, CollectionPlannedAction::None);
        QCOMPARE(item.result, CollectionItemResult::PendingDelete);
        QCOMPARE(item.note, u"転送済み・元ファイル削除未完了"_s);
        QCOMPARE(item.localSize, -1);
        QCOMPARE(r.same, 1);
    } else {
        QCOMPARE(item.result, CollectionItemResult::None);
        QCOMPARE(item.localSize, hasLocal ? 100 : -1);
    }
    plannerCheckInvariants(r, profile);
    QVERIFY(CollectionPlanner::isPendingDeletePath(u" /TS/a.ts/ "_s, {u"TS/a.ts"_s}));
    QVERIFY(!CollectionPlanner::isPendingDeletePath(u"ts/a.ts"_s, {u"TS/a.ts"_s}));
}

void TestCollectionPlanner::caseInsensitiveLocalMatch()
{
    const CollectionProfile profile = plannerProfile();
    // Two local files that differ only in case: the later one is compared.
    const QList<CollectionLocalFile> locals = {plannerLocal(u"show/ep1.ts"_s, 100), plannerLocal(u"SHOW/EP1.ts"_s, 55)};
    const CollectionScanResult r = CollectionPlanner::plan(profile, {plannerRemote(u"Show/Ep1.TS"_s, 55)}, locals, {}, true);
    QCOMPARE(r.localFiles, 2);
    QCOMPARE(r.items.first().compareStatus, CollectionCompareStatus::Same);
    QCOMPARE(r.items.first().localAbsolutePath, kPlannerRoot + u"/SHOW/EP1.ts"_s);
    QCOMPARE(r.items.first().comparedLocalPath, kPlannerRoot + u"/SHOW/EP1.ts"_s);
}

void TestCollectionPlanner::destinations_data()
{
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("local");
    QTest::newRow("preserve copy") << true << 1 << "a/b/c.ts" << "/a/b/c.ts";
    QTest::newRow("flatten copy") << false << 1 << "c.ts" << "/c.ts";
    QTest::newRow("flatten preview keeps joined path") << false << 0 << "c.ts" << "/a/b/c.ts";
}

void TestCollectionPlanner::destinations()
{
    QFETCH(bool, preserve);
    QFETCH(int, mode);
    QFETCH(QString, destination);
    QFETCH(QString, local);
    CollectionProfile profile = plannerProfile(CollectionMode(mode));
    profile.preserveRelativeFolders = preserve;
    profile.localDestinationRoot = kPlannerRoot + u"/"_s;
    const CollectionScanResult r = CollectionPlanner::plan(profile, {plannerRemote(u"a/b/c.ts"_s)}, {}, {}, true);
    QCOMPARE(r.items.first().destinationRelativePath, destination);
    QCOMPARE(r.items.first().localAbsolutePath, kPlannerRoot + local);
    QCOMPARE(r.items.first().sortApplied, false);
    QVERIFY(r.items.first().ruleName.isEmpty());

    CollectionScanResult edited = r;
    edited.items[0].ruleName = u"rule"_s;
    CollectionPlanner::applyDefaultDestinations(&edited, profile);
    QVERIFY(edited.items.first().ruleName.isEmpty());
    CollectionPlanner::applyDefaultDestinations(nullptr, profile); // no crash
}

void TestCollectionPlanner::sortRulesLeaveDestinationsToCaller()
{
    CollectionProfile profile = plannerProfile(CollectionMode::Move);
    profile.applySortRules = true;
    const QList<CollectionLocalFile> locals = {plannerLocal(u"b.ts"_s, 7)};
    CollectionScanResult r =
        CollectionPlanner::plan(profile, {plannerRemote(u"a.ts"_s), plannerRemote(u"B.TS"_s, 100)}, locals, {}, true);
    QVERIFY(r.items.at(0).destinationRelativePath.isEmpty());
    QCOMPARE(r.items.at(0).localAbsolutePath, kPlannerRoot + u"/a.ts"_s);
    QCOMPARE(r.items.at(1).localAbsolutePath, kPlannerRoot + u"/b.ts"_s); // the compared file

    // The caller files both into one folder by its rules, then secures.
    for (CollectionPlanItem &item : r.items) {
        item.destinationRelativePath = u"アニメ/"_s + item.relativePath.toLower();
        item.ruleName = u"アニメ"_s;
        item.sortApplied = true;
        item.localAbsolutePath = kPlannerRoot + u'/' + item.destinationRelativePath;
    }
    CollectionPlanner::secureDestinations(&r, profile, locals);
    QCOMPARE(r.items.at(0).plannedAction, CollectionPlannedAction::Move);
    QCOMPARE(r.items.at(0).localAbsolutePath, kPlannerRoot + u"/アニメ/a.ts"_s);
    QCOMPARE(r.items.at(1).plannedAction, CollectionPlannedAction::Skip); // different, skip policy
    plannerCheckInvariants(r, profile);
}

void TestCollectionPlanner::hostileRemotePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("dotdot") << "../../etc/cron.d/x.ts";
    QTest::newRow("inner dotdot") << "TS/../../x.ts";
    QTest::newRow("dot") << "TS/./x.ts";
    QTest::newRow("empty segment") << "TS//x.ts";
    QTest::newRow("colon") << "TS/c:x.ts";
    QTest::newRow("leading slash") << "/TS/x.ts";
    QTest::newRow("backslash traversal") << "TS\\..\\..\\x.ts";
    QTest::newRow("trailing slash") << "TS/x.ts/";
}

void TestCollectionPlanner::hostileRemotePaths()
{
    QFETCH(QString, path);
    CollectionProfile profile = plannerProfile(CollectionMode::Move);
    profile.conflictPolicy = TransferConflictPolicy::Overwrite;
    profile.remoteRelativeRoot = u"TS"_s;
    const CollectionScanResult r =
        CollectionPlanner::plan(profile, {plannerRemote(path), plannerRemote(u"TS/ok.ts"_s)}, {}, {}, true);
    QCOMPARE(r.items.size(), 2);
    const CollectionPlanItem &bad = r.items.first();
    QCOMPARE(bad.compareStatus, CollectionCompareStatus::Ignored);
    QCOMPARE(bad.plannedAction, CollectionPlannedAction::Skip);
    QCOMPARE(bad.note, u"相手PCのパスが安全でないため対象外"_s);
    QVERIFY(bad.localAbsolutePath.isEmpty());
    QCOMPARE(r.ignored, 1);
    QCOMPARE(r.remoteScanned, 1);
    QCOMPARE(r.items.at(1).plannedAction, CollectionPlannedAction::Move);
    QCOMPARE(r.plannedBytes, 100);
    plannerCheckInvariants(r, profile);
}

void TestCollectionPlanner::hostileSortDestinations_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain") << kPlannerRoot << "アニメ/a.ts" << true;
    QTest::newRow("dotdot") << kPlannerRoot << "../a.ts" << false;
    QTest::newRow("deep dotdot") << kPlannerRoot << "x/../../a.ts" << false;
    QTest::newRow("absolute") << kPlannerRoot << "/etc/a.ts" << true; // normalised: below the root
    QTest::newRow("colon") << kPlannerRoot << "C:/a.ts" << false;
    QTest::newRow("relative root") << "rec" << "a.ts" << false;
    QTest::newRow("empty root") << "" << "a.ts" << false;
    QTest::newRow("filesystem root") << "/" << "a.ts" << true;
}

void TestCollectionPlanner::hostileSortDestinations()
{
    QFETCH(QString, root);
    QFETCH(QString, destination);
    QFETCH(bool, kept);
    CollectionProfile profile = plannerProfile(CollectionMode::Move);
    profile.localDestinationRoot = root;
    profile.applySortRules = true;
    CollectionScanResult r = CollectionPlanner::plan(profile, {plannerRemote(u"a.ts"_s)}, {}, {}, true);
    r.items[0].destinationRelativePath = destination;
    r.items[0].localAbsolutePath = root + u'/' + destination; // what a careless caller would join
    CollectionPlanner::secureDestinations(&r, profile, {});
    const CollectionPlanItem &item = r.items.first();
    if (kept) {
        QCOMPARE(item.plannedAction, CollectionPlannedAction::Move);
        QVERIFY(PathKey::isInside(item.localAbsolutePath, root));
    } else {
        QCOMPARE(item.compareStatus, CollectionCompareStatus::Ignored);
        QCOMPARE(item.plannedAction, CollectionPlannedAction::Skip);
        QCOMPARE(item.note, u"保存先が回収先フォルダーの外になるため対象外"_s);
        QCOMPARE(r.ignored, 1);
        QCOMPARE(r.plannedBytes, 0);
    }
    QCOMPARE(r.remoteScanned, r.remoteOnly + r.same + r.different);
    QCOMPARE(r.items.size(), qsizetype(r.remoteScanned + r.ignored));
}

void TestCollectionPlanner::downloadsLandingOnOnePath_data()
{
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<int>>("conflicting");
    QTest::newRow("flattened") << false << QStringList{u"a/x.ts"_s, u"b/x.ts"_s, u"c/y.ts"_s, u"d/x.ts"_s}
                               << QList<int>{1, 3};
    QTest::newRow("case only") << true << QStringList{u"Show/A.ts"_s, u"show/a.ts"_s, u"show/b.ts"_s}
                               << QList<int>{1};
    QTest::newRow("flattened case only") << false << QStringList{u"a/X.TS"_s, u"b/x.ts"_s} << QList<int>{1};
    QTest::newRow("distinct") << true << QStringList{u"a/x.ts"_s, u"b/x.ts"_s} << QList<int>{};
}

void TestCollectionPlanner::downloadsLandingOnOnePath()
{
    QFETCH(bool, preserve);
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, conflicting);
    for (const CollectionMode mode : {CollectionMode::Copy, CollectionMode::Move}) {
        CollectionProfile profile = plannerProfile(mode);
        profile.preserveRelativeFolders = preserve;
        QList<RemoteFileEntry> remote;
        for (const QString &path : paths)
            remote.append(plannerRemote(path, 10));
        const CollectionScanResult r = CollectionPlanner::plan(profile, remote, {}, {}, true);
        QCOMPARE(r.items.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            const CollectionPlanItem &item = r.items.at(i);
            if (conflicting.contains(i)) {
                QCOMPARE(item.compareStatus, CollectionCompareStatus::Conflict);
                QCOMPARE(item.plannedAction, CollectionPlannedAction::Skip);
                QCOMPARE(item.note, u"同じ保存先に先の項目があるためスキップ"_s);
            } else {
                QVERIFY(item.downloads());
            }
        }
        QCOMPARE(r.conflicts, conflicting.size());
        QCOMPARE(r.plannedBytes, 10 * (paths.size() - conflicting.size()));
        plannerCheckInvariants(r, profile);
    }
}

void TestCollectionPlanner::overwriteNeverReplacesAnotherFile()
{
    CollectionProfile profile = plannerProfile(CollectionMode::Move);
    profile.conflictPolicy = TransferConflictPolicy::Overwrite;
    profile.preserveRelativeFolders = false;
    // x.ts was collected in an earlier run (its source is gone); sub/x.ts is
    // new and would be flattened onto it. y.ts differs from its own local
    // copy and may replace it.
    const QList<CollectionLocalFile> locals = {plannerLocal(u"x.ts"_s, 100), plannerLocal(u"y.ts"_s, 5)};
    const CollectionScanResult r = CollectionPlanner::plan(
        profile, {plannerRemote(u"sub/x.ts"_s, 200), plannerRemote(u"y.ts"_s, 6)}, locals, {}, true);
    QCOMPARE(r.items.at(0).compareStatus, CollectionCompareStatus::Conflict);
    QCOMPARE(r.items.at(0).plannedAction, CollectionPlannedAction::Skip);
    QCOMPARE(r.items.at(0).note, u"保存先に別のファイルがあるためスキップ"_s);
    QCOMPARE(r.items.at(1).compareStatus, CollectionCompareStatus::Different);
    QCOMPARE(r.items.at(1).plannedAction, CollectionPlannedAction::Move);
    QCOMPARE(r.items.at(1).localAbsolutePath, kPlannerRoot + u"/y.ts"_s);
    plannerCheckInvariants(r, profile);

    // Under skip the transfer itself leaves an existing file alone.
    profile.conflictPolicy = TransferConflictPolicy::Skip;
    const CollectionScanResult kept =
        CollectionPlanner::plan(profile, {plannerRemote(u"sub/x.ts"_s, 200)}, locals, {}, true);
    QCOMPARE(kept.items.at(0).plannedAction, CollectionPlannedAction::Move);
}

void TestCollectionPlanner::extremeValuesFromPeer()
{
    // Times and sizes a peer may make up: no overflow turns a distant time
    // into an equal one or the byte total negative.
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 small = std::numeric_limits<qint64>::min();
    const CollectionProfile profile = plannerProfile(CollectionMode::Copy);
    const QList<CollectionLocalFile> locals = {plannerLocal(u"a.ts"_s, 5, big), plannerLocal(u"b.ts"_s, 5, small)};
    const CollectionScanResult r = CollectionPlanner::plan(
        profile, {plannerRemote(u"a.ts"_s, 5, small), plannerRemote(u"b.ts"_s, 5, big), plannerRemote(u"c.ts"_s, big),
                  plannerRemote(u"d.ts"_s, big)},
        locals, {}, true);
    QCOMPARE(r.items.at(0).compareStatus, CollectionCompareStatus::Different);
    QCOMPARE(r.items.at(1).compareStatus, CollectionCompareStatus::Different);
    QCOMPARE(r.plannedBytes, big);
    QCOMPARE(r.conflicts, 0);
    QVERIFY(!SourceMetadataGuard::timestampsMatch(small, big, 2000));
    QVERIFY(SourceMetadataGuard::timestampsMatch(big, big - 2000, 2000));
}

void TestCollectionPlanner::invariantsOverGeneratedLists_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 24; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

void TestCollectionPlanner::invariantsOverGeneratedLists()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const QStringList segments = {u"a"_s, u"A"_s, u"録画"_s, u".."_s, u"."_s, u""_s, u"b:c"_s, u"x.ts"_s,
                                  u"X.TS"_s, u"y.tmp"_s, u"z.mp4"_s, u"TS"_s, u"ts"_s, u"Thumbs.db"_s};
    auto randomPath = [&] {
        const int depth = 1 + int(rng.bounded(4));
        QStringList parts;
        for (int d = 0; d < depth; ++d)
            parts.append(segments.at(int(rng.bounded(segments.size()))));
        QString path = parts.join(rng.bounded(5) == 0 ? u'\\' : u'/');
        if (rng.bounded(8) == 0)
            path.prepend(u'/');
        return path;
    };

    CollectionProfile profile = plannerProfile(CollectionMode(rng.bounded(3)));
    profile.conflictPolicy = TransferConflictPolicy(rng.bounded(3));
    profile.existingCheckMode = CollectionExistingCheckMode(rng.bounded(2));
    profile.preserveRelativeFolders = rng.bounded(2) == 0;
    profile.remoteRelativeRoot = rng.bounded(2) == 0 ? u"TS"_s : QString();
    if (rng.bounded(3) == 0)
        profile.includeExtensions = {u"ts"_s};

    QList<RemoteFileEntry> remote;
    QSet<QString> pending;
    for (int i = 0; i < 400; ++i) {
        RemoteFileEntry e = plannerRemote(randomPath(), qint64(rng.bounded(4)) - 1,
                                          1'700'000'000'000LL + qint64(rng.bounded(5000)),
                                          RemoteEntryType(rng.bounded(10) == 0 ? 1 : 0));
        if (rng.bounded(10) == 0)
            pending.insert(CollectionPlanner::normalizeRelativePath(e.relativePath));
        remote.append(e);
    }
    QList<CollectionLocalFile> locals;
    for (int i = 0; i < 200; ++i) {
        QString relative = CollectionPlanner::normalizeRelativePath(randomPath());
        relative.replace(u".."_s, u"dd"_s);
        if (relative.isEmpty())
            continue;
        locals.append(plannerLocal(relative, qint64(rng.bounded(4)) - 1,
                                   1'700'000'000'000LL + qint64(rng.bounded(5000))));
    }

    const CollectionScanResult r = CollectionPlanner::plan(profile, remote, locals, pending, rng.bounded(2) == 0);
    plannerCheckInvariants(r, profile);

    // One item per planned file, in remote order.
    int expected = 0;
    int at = 0;
    for (const RemoteFileEntry &e : remote) {
        if (e.type != RemoteEntryType::File)
            continue;
        const QString normal = CollectionPlanner::normalizeRelativePath(e.relativePath);
        if (normal.isEmpty() || CollectionPlanner::stripRootPrefix(normal, profile.remoteRelativeRoot).isEmpty())
            continue;
        QVERIFY(at < r.items.size());
        QCOMPARE(r.items.at(at).remoteRelativePath, normal);
        if (!CollectionPlanner::isSafeRemotePath(e.relativePath))
            QCOMPARE(r.items.at(at).compareStatus, CollectionCompareStatus::Ignored);
        ++at;
        ++expected;
    }
    QCOMPARE(r.items.size(), qsizetype(expected));

    // Securing once more changes nothing.
    CollectionScanResult again = r;
    CollectionPlanner::secureDestinations(&again, profile, locals);
    QCOMPARE(again.items.size(), r.items.size());
    for (qsizetype i = 0; i < r.items.size(); ++i) {
        QCOMPARE(again.items.at(i).plannedAction, r.items.at(i).plannedAction);
        QCOMPARE(again.items.at(i).localAbsolutePath, r.items.at(i).localAbsolutePath);
    }
    QCOMPARE(again.different, r.different);
}

PELMORA_TEST_MAIN(TestCollectionPlanner)
#include "tst_collectionplanner.moc"
