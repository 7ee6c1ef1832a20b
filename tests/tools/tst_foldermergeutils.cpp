#include "TestSupport.h"

#include "FolderMergeTestTree.h"
#include "panels/LocalItemDeletion.h"
#include "tools/FolderMergeUtils.h"

#include <algorithm>

namespace {

// Groups as "m1,m2,..." (members relative to base, sorted), sorted: the
// walk's order follows the file system's listing order.
QStringList mergeUtilsGroupTexts(const QList<FolderMergeGroup> &groups, const QString &base)
{
    QStringList out;
    for (const FolderMergeGroup &g : groups) {
        QStringList members;
        for (const QString &p : g.folderPaths)
            members << p.mid(base.size() + 1);
        members.sort();
        out << members.join(QLatin1Char(','));
    }
    out.sort();
    return out;
}

struct MergeUtilsTree
{
    QTemporaryDir dir;
    QString root;
    explicit MergeUtilsTree(const QStringList &entries = {})
        : root(dir.path())
    {
        mergeTreeBuild(root, entries);
    }
    ~MergeUtilsTree() { LocalItemDeletion::removePermanently(root); }
    QString at(const QString &rel) const { return root + QLatin1Char('/') + rel; }
    QStringList snapshot(const QString &rel = QString()) const { return mergeTreeSnapshot(rel.isEmpty() ? root : at(rel)); }
};

} // namespace

class TestFolderMergeUtils : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setFolderMergeTestHooks({}); }

    void nameKey()
    {
        QCOMPARE(folderMergeNameKey(QStringLiteral("ＭＵＳＩＣ")), QStringLiteral("music"));
        QCOMPARE(folderMergeNameKey(QStringLiteral("Music")), QStringLiteral("music"));
        QCOMPARE(folderMergeNameKey(QStringLiteral("ﾃﾞｰﾀ")), folderMergeNameKey(QStringLiteral("データ")));
    }

    void groups_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("case and width, one group")
            << QStringList{u"R/ＭＵＳＩＣ/"_qs, u"R/Music/"_qs, u"R/music/"_qs, u"R/other/"_qs} << QStringList{u"R"_qs}
            << -1 << 2 << QStringList{u"R/Music,R/music,R/ＭＵＳＩＣ"_qs};
        QTest::newRow("half- and full-width katakana")
            << QStringList{u"R/ﾃﾞｰﾀ/"_qs, u"R/データ/"_qs} << QStringList{u"R"_qs} << 0 << 2
            << QStringList{u"R/データ,R/ﾃﾞｰﾀ"_qs};
        QTest::newRow("across the tree") << QStringList{u"R/a/Music/"_qs, u"R/b/music/"_qs} << QStringList{u"R"_qs}
                                         << -1 << 1 << QStringList{u"R/a/Music,R/b/music"_qs};
        QTest::newRow("per parent keeps parents apart")
            << QStringList{u"R/a/Music/"_qs, u"R/b/music/"_qs} << QStringList{u"R"_qs} << -1 << 0 << QStringList{};
        QTest::newRow("depth 0 looks at level 1 only")
            << QStringList{u"R/x/dup/"_qs, u"R/y/dup/"_qs} << QStringList{u"R"_qs} << 0 << 2 << QStringList{};
        QTest::newRow("a root is never a member")
            << QStringList{u"Music/music/"_qs, u"Music/x/"_qs} << QStringList{u"Music"_qs} << -1 << 2 << QStringList{};
        QTest::newRow("two roots meet") << QStringList{u"A/Photos/"_qs, u"B/ＰＨＯＴＯＳ/"_qs}
                                        << QStringList{u"A"_qs, u"B"_qs} << 0 << 2
                                        << QStringList{u"A/Photos,B/ＰＨＯＴＯＳ"_qs};
        QTest::newRow("hidden folders") << QStringList{u"R/.cache/"_qs, u"R/.CACHE/"_qs} << QStringList{u"R"_qs} << 0
                                        << 2 << QStringList{u"R/.CACHE,R/.cache"_qs};
        QTest::newRow("a folder and its descendant") << QStringList{u"R/Music/sub/music/"_qs} << QStringList{u"R"_qs}
                                                     << -1 << 2 << QStringList{u"R/Music,R/Music/sub/music"_qs};
        QTest::newRow("links are neither members nor walked")
            << QStringList{u"R/real/"_qs, u"R/Real->real"_qs, u"R/loop->.."_qs, u"R/deep/loop->../.."_qs}
            << QStringList{u"R"_qs} << -1 << 2 << QStringList{};
        QTest::newRow("missing root skipped") << QStringList{u"R/a/"_qs, u"R/A/"_qs}
                                              << QStringList{u"missing"_qs, u"R"_qs} << 0 << 1
                                              << QStringList{u"R/A,R/a"_qs};
        QTest::newRow("no root") << QStringList{} << QStringList{} << -1 << 2 << QStringList{};
        QTest::newRow("names that are not UTF-8")
            << QStringList{NativePath::decode(QByteArray("R/Bad\xff/")), NativePath::decode(QByteArray("R/bad\xff/"))}
            << QStringList{u"R"_qs} << 0 << 2
            << QStringList{NativePath::decode(QByteArray("R/Bad\xff,R/bad\xff"))};
    }
    void groups()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, roots);
        QFETCH(int, maxDepth);
        QFETCH(int, strategy);
        QFETCH(QStringList, expected);
        MergeUtilsTree tree(entries);
        QStringList absolute;
        for (const QString &r : roots)
            absolute << tree.at(r);
        const QList<FolderMergeGroup> found =
            collectDuplicateFolderGroupsForRoots(absolute, maxDepth, FolderGroupStrategy(strategy));
        QCOMPARE(mergeUtilsGroupTexts(found, tree.root), expected);
        for (const FolderMergeGroup &g : found) {
            QVERIFY(g.folderPaths.size() >= 2);
            QCOMPARE(g.normalizedName, folderMergeNameKey(g.displayName));
        }
    }

    void groupFieldsAndAutomatic()
    {
        MergeUtilsTree tree({u"R/Photos/"_qs, u"R/ＰＨＯＴＯＳ/"_qs, u"R/x/photos/"_qs});
        // One root, depth 0: per parent, only level 1.
        QList<FolderMergeGroup> g = collectDuplicateFolderGroupsForRoots({tree.at(u"R"_qs)}, 0, FolderGroupStrategy::Automatic);
        QCOMPARE(g.size(), 1);
        QCOMPARE(g.first().parentPath, tree.at(u"R"_qs));
        QCOMPARE(g.first().normalizedName, u"photos"_qs);
        QVERIFY(g.first().displayName == u"Photos"_qs || g.first().displayName == u"ＰＨＯＴＯＳ"_qs);
        QCOMPARE(g.first().folderPaths.first(), tree.at(u"R/"_qs + g.first().displayName));
        // Unlimited depth: across the tree, the deeper one joins.
        g = collectDuplicateFolderGroupsForRoots({tree.at(u"R"_qs)}, -1, FolderGroupStrategy::Automatic);
        QCOMPARE(g.size(), 1);
        QCOMPARE(g.first().folderPaths.size(), 3);
    }

    void subfolderNames()
    {
        MergeUtilsTree tree({u"R/Drama/"_qs, u"R/x/drama/"_qs, u"S/Drama/"_qs, u"S/ＤＲＡＭＡ/"_qs, u"T/a/"_qs,
                             u"T/B/"_qs, u"T/file.txt"_qs, u"T/.hid/"_qs, u"T/link->a"_qs});
        const QStringList one = collectUniqueSubfolderNamesForRoots({tree.at(u"R"_qs)});
        QCOMPARE(one.size(), 2); // Drama (or drama) and x
        QVERIFY(one.contains(u"x"_qs));
        QCOMPARE(collectUniqueSubfolderNamesForRoots({tree.at(u"S"_qs)}), (QStringList{u"Drama"_qs, u"ＤＲＡＭＡ"_qs}));
        QCOMPARE(collectImmediateSubfolderNames(tree.at(u"T"_qs)), (QStringList{u".hid"_qs, u"B"_qs, u"a"_qs}));
        QCOMPARE(collectImmediateSubfolderNames(tree.at(u"missing"_qs)), QStringList{});
    }

    void recursiveListings()
    {
        MergeUtilsTree tree({u"R/B.txt"_qs, u"R/a/c.txt"_qs, u"R/a/d/"_qs, u"R/l->a"_qs});
        QCOMPARE(collectAllFilePathsUnderFolder(tree.at(u"R"_qs)),
                 (QStringList{tree.at(u"R/a/c.txt"_qs), tree.at(u"R/B.txt"_qs), tree.at(u"R/l"_qs)}));
        QCOMPARE(collectAllSubfolderPathsUnderFolder(tree.at(u"R"_qs)),
                 (QStringList{tree.at(u"R/a"_qs), tree.at(u"R/a/d"_qs)}));
        QVERIFY(collectAllFilePathsUnderFolder(tree.at(u"missing"_qs)).isEmpty());
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("report") << QStringList{u"report.pdf"_qs} << u"report.pdf"_qs << u"report (1).pdf"_qs;
        QTest::newRow("report twice") << QStringList{u"report.pdf"_qs, u"report (1).pdf"_qs} << u"report.pdf"_qs
                                      << u"report (2).pdf"_qs;
        QTest::newRow("first dot") << QStringList{u"a.tar.gz"_qs} << u"a.tar.gz"_qs << u"a (1).tar.gz"_qs;
        QTest::newRow("no dot") << QStringList{u"README"_qs} << u"README"_qs << u"README (1)"_qs;
        QTest::newRow("leading dot") << QStringList{u".gitignore"_qs} << u".gitignore"_qs << u" (1).gitignore"_qs;
        QTest::newRow("numbered already") << QStringList{u"x (1).txt"_qs} << u"x (1).txt"_qs << u"x (1) (1).txt"_qs;
        QTest::newRow("percent signs") << QStringList{u"%1%2.txt"_qs} << u"%1%2.txt"_qs << u"%1%2 (1).txt"_qs;
        QTest::newRow("not UTF-8") << QStringList{NativePath::decode(QByteArray("a\xff.ts"))}
                                   << NativePath::decode(QByteArray("a\xff.ts"))
                                   << NativePath::decode(QByteArray("a\xff (1).ts"));
        const QString full = mergeTreeLongName(255);
        QTest::newRow("255 bytes") << QStringList{full} << full << QString(248, QLatin1Char('x')) + u" (1).ts"_qs;
        const QString kana = QString(84, QChar(0x3042)) + u".ts"_qs; // 252 + 3 bytes
        QTest::newRow("255 bytes, three-byte characters")
            << QStringList{kana} << kana << QString(82, QChar(0x3042)) + u" (1).ts"_qs;
    }
    void uniqueNames()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        MergeUtilsTree tree;
        for (const QString &t : taken)
            QVERIFY(mergeTreeWrite(tree.at(u"T/"_qs + t), "old"));
        QVERIFY(mergeTreeWrite(tree.at(u"S/"_qs + name), "new"));
        QString error;
        QVERIFY2(moveFileIntoFolder(tree.at(u"S/"_qs + name), tree.at(u"T"_qs), &error), qPrintable(error));
        QVERIFY(NativePath::encodedLength(expected) <= 255);
        QCOMPARE(mergeTreeRead(tree.at(u"T/"_qs + expected)), QByteArray("new"));
        for (const QString &t : taken)
            QCOMPARE(mergeTreeRead(tree.at(u"T/"_qs + t)), QByteArray("old"));
        QVERIFY(!TransferCommon::entryExists(tree.at(u"S/"_qs + name)));
    }

    void moveFileIntoFolderCases()
    {
        MergeUtilsTree tree({u"R/f.txt"_qs, u"R/d/"_qs, u"Out/"_qs, u"R/sneaky->../Out"_qs});
        QString error = u"untouched"_qs;
        QVERIFY(moveFileIntoFolder(tree.at(u"R/f.txt"_qs), tree.at(u"R"_qs), &error));
        QCOMPARE(error, u"untouched"_qs);
        QVERIFY(moveFileIntoFolder(tree.at(u"R/f.txt"_qs), tree.at(u"R/new/deep"_qs), &error));
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/new/deep/f.txt"_qs)));
        QVERIFY(!moveFileIntoFolder(tree.at(u"R/d"_qs), tree.at(u"R/new"_qs), &error));
        QCOMPARE(error, u"ファイルが見つかりません: %1"_qs.arg(tree.at(u"R/d"_qs)));
        // A link in the folder's place is never written through.
        QVERIFY(!moveFileIntoFolder(tree.at(u"R/new/deep/f.txt"_qs), tree.at(u"R/sneaky"_qs), &error));
        QCOMPARE(error, u"ファイルの移動に失敗しました: f.txt"_qs);
        QVERIFY(tree.snapshot(u"Out"_qs).isEmpty());
    }

    void mergeSources()
    {
        const QString bad = NativePath::decode(QByteArray("S/n\xfe.ts"));
        MergeUtilsTree tree({u"T/docs/a.txt"_qs, u"S/docs/a.txt"_qs, u"S/.hidden"_qs, bad, u"S/p|"_qs,
                             u"S/l->/nonexistent/elsewhere"_qs, u"Outside/keep.txt"_qs, u"S/out->../Outside"_qs,
                             u"T/2020.06"_qs, u"S/2020.06/in.txt"_qs, u"S/"_qs + mergeTreeLongName(255)});
        mergeTreeWrite(tree.at(u"S/docs/a.txt"_qs), "from S");
        const QStringList outside = tree.snapshot(u"Outside"_qs);
        QString error;
        QVERIFY2(mergeSourceFoldersIntoTarget(tree.at(u"T"_qs), {QString(), tree.at(u"T"_qs), tree.at(u"S"_qs)}, &error),
                 qPrintable(error));
        QVERIFY(!TransferCommon::entryExists(tree.at(u"S"_qs)));
        const QStringList after = tree.snapshot(u"T"_qs);
        QVERIFY(after.contains(u"docs/a.txt=T/docs/a.txt"_qs));     // the target's own
        QVERIFY(after.contains(u"docs/a (1).txt=from S"_qs));     // the source's, renamed
        QVERIFY(after.contains(u".hidden=S/.hidden"_qs));
        QVERIFY(after.contains(NativePath::decode(QByteArray("n\xfe.ts=")) + bad));
        QVERIFY(after.contains(u"p|"_qs));                        // renamed, never opened
        QVERIFY(after.contains(u"l->/nonexistent/elsewhere"_qs)); // a link stays a link
        QVERIFY(after.contains(u"out->../Outside"_qs));
        QVERIFY(after.contains(u"2020 (1).06/in.txt=S/2020.06/in.txt"_qs));
        QVERIFY(after.contains(mergeTreeLongName(255) + u"=S/"_qs + mergeTreeLongName(255)));
        QCOMPARE(tree.snapshot(u"Outside"_qs), outside);
    }

    void mergeRefusals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("named");
        QTest::newRow("trailing slash") << u"T/"_qs << u"T/"_qs;
        QTest::newRow("another spelling") << u"T/../T"_qs << u"T/../T"_qs;
        QTest::newRow("a link to the target") << u"TL"_qs << u"TL"_qs;
        QTest::newRow("the target inside the source") << u"."_qs << u"."_qs;
        QTest::newRow("a link to another folder") << u"XL"_qs << u"XL"_qs;
    }
    void mergeRefusals()
    {
        QFETCH(QString, source);
        QFETCH(QString, named);
        MergeUtilsTree tree({u"T/t.txt"_qs, u"S/s.txt"_qs, u"X/x.txt"_qs, u"TL->T"_qs, u"XL->X"_qs});
        const QStringList before = tree.snapshot();
        QString error;
        const QString path = source == u"."_qs ? tree.root : tree.at(source);
        QVERIFY(!mergeSourceFoldersIntoTarget(tree.at(u"T"_qs), {tree.at(u"S"_qs), path}, &error));
        QCOMPARE(error, u"フォルダの統合に失敗しました: %1"_qs.arg(named == u"."_qs ? tree.root : tree.at(named)));
        QCOMPARE(tree.snapshot(), before); // refused before anything moved
        QVERIFY(!mergeDuplicateFoldersIntoTarget(tree.at(u"T"_qs), {path}, FolderMergeLayoutMode::FlattenToTarget));
        QCOMPARE(tree.snapshot(), before);
    }

    void targetChecks()
    {
        QString error;
        QVERIFY(!mergeSourceFoldersIntoTarget(QString(), {}, &error));
        QCOMPARE(error, u"統合先フォルダが指定されていません。"_qs);
        QVERIFY(!mergeDuplicateFoldersIntoTarget(u"/nonexistent/x"_qs, {}, FolderMergeLayoutMode::KeepStructure, &error));
        QCOMPARE(error, u"統合先フォルダが存在しません: /nonexistent/x"_qs);
        MergeUtilsTree tree({u"T/"_qs});
        error = u"kept"_qs;
        QVERIFY(mergeSourceFoldersIntoTarget(tree.at(u"T"_qs), {}, &error));
        QCOMPARE(error, u"kept"_qs);
    }

    void sourceInsideTarget()
    {
        // T/sub/T2 holds "sub/x.txt": its entries move up into T without ever
        // being moved onto the source itself.
        MergeUtilsTree tree({u"T/sub/T2/sub/x.txt"_qs, u"T/sub/T2/y.txt"_qs, u"T/sub/T2/sub/T2/z.txt"_qs,
                             u"T/sub/own.txt"_qs});
        QString error;
        QVERIFY2(mergeSourceFoldersIntoTarget(tree.at(u"T"_qs), {tree.at(u"T/sub/T2"_qs)}, &error), qPrintable(error));
        QCOMPARE(tree.snapshot(u"T"_qs), (QStringList{u"sub/"_qs, u"sub/T2/"_qs, u"sub/T2/z.txt=T/sub/T2/sub/T2/z.txt"_qs,
                                                     u"sub/own.txt=T/sub/own.txt"_qs, u"sub/x.txt=T/sub/T2/sub/x.txt"_qs,
                                                     u"y.txt=T/sub/T2/y.txt"_qs}));
    }

    void trashRefusesNonEmptySource()
    {
        MergeUtilsTree tree({u"T/"_qs, u"S/a.txt"_qs});
        QStringList trashed;
        FolderMergeTestHooks hooks;
        hooks.afterContentsMoved = [](const QString &source) {
            mergeTreeWrite(source + u"/late.txt"_qs, "written meanwhile");
        };
        hooks.trash = [&trashed](const QString &path) {
            trashed << path;
            return false;
        };
        setFolderMergeTestHooks(hooks);
        QString error;
        QVERIFY(!mergeSourceFoldersIntoTarget(tree.at(u"T"_qs), {tree.at(u"S"_qs)}, &error));
        QCOMPARE(error, u"フォルダの統合に失敗しました: %1"_qs.arg(tree.at(u"S"_qs)));
        QCOMPARE(trashed, QStringList{tree.at(u"S"_qs)});
        QCOMPARE(mergeTreeRead(tree.at(u"S/late.txt"_qs)), QByteArray("written meanwhile"));
        QCOMPARE(mergeTreeRead(tree.at(u"T/a.txt"_qs)), QByteArray("S/a.txt"));
    }

    void leftoverGoesToTheTrash()
    {
        MergeUtilsTree tree({u"T/"_qs, u"S/a.txt"_qs});
        FolderMergeTestHooks hooks;
        hooks.afterContentsMoved = [](const QString &source) {
            mergeTreeWrite(source + u"/late.txt"_qs, "written meanwhile");
        };
        setFolderMergeTestHooks(hooks);
        QString error;
        QVERIFY2(mergeSourceFoldersIntoTarget(tree.at(u"T"_qs), {tree.at(u"S"_qs)}, &error), qPrintable(error));
        QVERIFY(!TransferCommon::entryExists(tree.at(u"S"_qs)));
        const QString trashed = LocalItemDeletion::homeTrashFolder() + u"/files/S"_qs;
        QCOMPARE(mergeTreeRead(trashed + u"/late.txt"_qs), QByteArray("written meanwhile"));
        LocalItemDeletion::removePermanently(trashed);
    }

    // Flattening and merging many files into one folder choose the same
    // numbered names as moving the files one by one does (which looks at the
    // disk for each number), however many names are already taken.
    void bulkNamesMatchSingleMoves_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("incoming");
        QTest::addColumn<QStringList>("expected"); // the names made, when pinned
        QTest::newRow("one name thirty times") << QStringList() << QStringList(30, u"same.ts"_qs) << QStringList();
        QTest::newRow("numbered names already there")
            << QStringList{u"x.ts"_qs, u"x (1).ts"_qs, u"x (3).ts"_qs}
            << QStringList{u"x.ts"_qs, u"x.ts"_qs, u"x (1).ts"_qs, u"x.ts"_qs, u"x.ts"_qs}
            << QStringList{u"x (2).ts"_qs, u"x (4).ts"_qs, u"x (1) (1).ts"_qs, u"x (5).ts"_qs, u"x (6).ts"_qs};
        QTest::newRow("first dot, no dot, leading dot")
            << QStringList{u"a.tar.gz"_qs, u"README (2)"_qs, u".hidden"_qs}
            << QStringList{u"a.tar.gz"_qs, u"README"_qs, u"README"_qs, u"README"_qs, u".hidden"_qs, u".hidden"_qs}
            << QStringList{u"a (1).tar.gz"_qs, u"README"_qs, u"README (1)"_qs, u"README (3)"_qs, u" (1).hidden"_qs,
                           u" (2).hidden"_qs};
        QTest::newRow("not UTF-8") << QStringList{NativePath::decode(QByteArray("a\xff.ts"))}
                                   << QStringList(4, NativePath::decode(QByteArray("a\xff.ts"))) << QStringList();
        QTest::newRow("255 bytes past ten") << QStringList{mergeTreeLongName(255)}
                                            << QStringList(12, mergeTreeLongName(255)) << QStringList();
        QTest::newRow("255 bytes, three-byte characters past ten")
            << QStringList() << QStringList(12, QString(84, QChar(0x3042)) + u".ts"_qs) << QStringList();
        const QString longSuffix = u"a."_qs + QString(250, QLatin1Char('s'));
        QTest::newRow("suffix too long for a number") << QStringList{longSuffix} << QStringList(3, longSuffix)
                                                      << QStringList();
    }
    void bulkNamesMatchSingleMoves()
    {
        QFETCH(QStringList, taken);
        QFETCH(QStringList, incoming);
        QFETCH(QStringList, expected);
        QStringList spec;
        for (const QString &t : taken)
            spec << u"T/"_qs + t;
        QStringList flattenSpec = spec, mergeSpec = spec;
        mergeSpec << u"T/"_qs;
        QStringList sources;
        for (int i = 0; i < incoming.size(); ++i) {
            flattenSpec << u"T/d%1/"_qs.arg(i, 5, 10, QLatin1Char('0')) + incoming.at(i);
            mergeSpec << u"S%1/"_qs.arg(i, 5, 10, QLatin1Char('0')) + incoming.at(i);
        }

        // Today's naming, one move at a time: each free name found on the disk.
        MergeUtilsTree single(flattenSpec);
        for (int i = 0; i < incoming.size(); ++i) {
            const QString folder = single.at(u"T/d%1"_qs.arg(i, 5, 10, QLatin1Char('0')));
            QVERIFY(moveFileIntoFolder(folder + QLatin1Char('/') + incoming.at(i), single.at(u"T"_qs)));
            QCOMPARE(::rmdir(NativePath::encode(folder).constData()), 0);
        }
        const QStringList reference = single.snapshot(u"T"_qs);
        if (!expected.isEmpty()) {
            for (int i = 0; i < expected.size(); ++i) {
                const QString origin = u"T/d%1/"_qs.arg(i, 5, 10, QLatin1Char('0')) + incoming.at(i);
                QVERIFY2(reference.contains(expected.at(i) + QLatin1Char('=') + origin), qPrintable(expected.at(i)));
            }
        }
        for (const QString &line : reference)
            QVERIFY(NativePath::encodedLength(line.section(QLatin1Char('='), 0, 0)) <= 255);

        MergeUtilsTree flat(flattenSpec);
        QVERIFY(mergeDuplicateFoldersIntoTarget(flat.at(u"T"_qs), {}, FolderMergeLayoutMode::FlattenToTarget));
        QCOMPARE(flat.snapshot(u"T"_qs), reference);

        MergeUtilsTree merged(mergeSpec);
        for (int i = 0; i < incoming.size(); ++i)
            sources << merged.at(u"S%1"_qs.arg(i, 5, 10, QLatin1Char('0')));
        QString error;
        QVERIFY2(mergeSourceFoldersIntoTarget(merged.at(u"T"_qs), sources, &error), qPrintable(error));
        QStringList mergedNames = merged.snapshot(u"T"_qs);
        QStringList referenceNames = reference;
        // The contents name where each file came from; the names must match.
        for (QString &line : mergedNames) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.mid(eq + 1, 1) == u"S"_qs)
                line = line.left(eq + 1) + u"T/d"_qs + line.mid(eq + 2);
        }
        QCOMPARE(mergedNames, referenceNames);
    }

    void flatten()
    {
        MergeUtilsTree tree({u"T/a/x.txt"_qs, u"T/b/c/x.txt"_qs, u"T/top.txt"_qs, u"T/b/l->../top.txt"_qs,
                             u"T/b/.h/"_qs});
        mergeTreeWrite(tree.at(u"T/a/x.txt"_qs), "from a");
        QVERIFY(mergeDuplicateFoldersIntoTarget(tree.at(u"T"_qs), {}, FolderMergeLayoutMode::FlattenToTarget));
        QCOMPARE(tree.snapshot(u"T"_qs), (QStringList{u"l->../top.txt"_qs, u"top.txt=T/top.txt"_qs,
                                                     u"x (1).txt=T/b/c/x.txt"_qs, u"x.txt=from a"_qs}));
    }

    void distribute_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expectedMoved");
        QTest::addColumn<QStringList>("expectedLeft");
        QTest::newRow("longest key wins") << QStringList{u"drama/"_qs, u"ep0/"_qs, u"Drama_EP01.ts"_qs}
                                          << QStringList{u"drama/Drama_EP01.ts"_qs} << QStringList{};
        QTest::newRow("equal length, first by name") << QStringList{u"abc/"_qs, u"bcd/"_qs, u"abcd.txt"_qs}
                                                     << QStringList{u"abc/abcd.txt"_qs} << QStringList{};
        QTest::newRow("extension searched too") << QStringList{u"ts/"_qs, u"show.ts"_qs}
                                                << QStringList{u"ts/show.ts"_qs} << QStringList{};
        QTest::newRow("full width matches") << QStringList{u"drama/"_qs, u"ＤＲＡＭＡ_01.ts"_qs}
                                            << QStringList{u"drama/ＤＲＡＭＡ_01.ts"_qs} << QStringList{};
        QTest::newRow("unmatched stays") << QStringList{u"news/"_qs, u"film.ts"_qs} << QStringList{}
                                         << QStringList{u"film.ts"_qs};
        QTest::newRow("no sub-folder") << QStringList{u"film.ts"_qs} << QStringList{} << QStringList{};
    }
    void distribute()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expectedMoved);
        QFETCH(QStringList, expectedLeft);
        MergeUtilsTree tree;
        mergeTreeBuild(tree.at(u"R"_qs), entries);
        QStringList unmatched{u"stale"_qs};
        QCOMPARE(autoDistributeRootFilesToSubfolders(tree.at(u"R"_qs), &unmatched), int(expectedMoved.size()));
        for (const QString &m : expectedMoved)
            QVERIFY2(TransferCommon::entryExists(tree.at(u"R/"_qs + m)), qPrintable(m));
        QStringList left;
        for (const QString &l : expectedLeft)
            left << tree.at(u"R/"_qs + l);
        QCOMPARE(unmatched, left);
        QCOMPARE(autoDistributeRootFilesToSubfolders(tree.at(u"missing"_qs), &unmatched), -1);
        QVERIFY(distributeFilesToMatchingSubfolders(tree.at(u"R"_qs)));
    }

    void distributeAfterMerge()
    {
        MergeUtilsTree tree({u"T/drama/sub/drama_ep1.ts"_qs, u"T/drama/ep2.ts"_qs, u"S/drama/drama_ep3.ts"_qs});
        QString error;
        QVERIFY2(mergeDuplicateFoldersIntoTarget(tree.at(u"T"_qs), {tree.at(u"S"_qs)},
                                                 FolderMergeLayoutMode::DistributeToSubfolders, &error),
                 qPrintable(error));
        QCOMPARE(tree.snapshot(u"T"_qs),
                 (QStringList{u"drama/"_qs, u"drama/drama_ep1.ts=T/drama/sub/drama_ep1.ts"_qs,
                              u"drama/drama_ep3.ts=S/drama/drama_ep3.ts"_qs, u"ep2.ts=T/drama/ep2.ts"_qs}));
        QVERIFY(!TransferCommon::entryExists(tree.at(u"S"_qs)));
    }

    void prefixGroups_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("common prefix") << QStringList{u"abc_001.ts"_qs, u"abc-002.ts"_qs, u"other.ts"_qs}
                                       << QStringList{u"abc/"_qs, u"abc/abc-002.ts=abc-002.ts"_qs,
                                                      u"abc/abc_001.ts=abc_001.ts"_qs, u"other.ts=other.ts"_qs};
        QTest::newRow("one-character prefix") << QStringList{u"a_1.txt"_qs, u"a_2.txt"_qs}
                                              << QStringList{u"a_1.txt=a_1.txt"_qs, u"a_2.txt=a_2.txt"_qs};
        QTest::newRow("no prefix") << QStringList{u"_x.txt"_qs, u"_y.txt"_qs}
                                   << QStringList{u"_x.txt=_x.txt"_qs, u"_y.txt=_y.txt"_qs};
        QTest::newRow("case counts") << QStringList{u"AB_1.txt"_qs, u"ab_2.txt"_qs}
                                     << QStringList{u"AB_1.txt=AB_1.txt"_qs, u"ab_2.txt=ab_2.txt"_qs};
        QTest::newRow("full-width blank is no separator")
            << QStringList{u"ab　1.txt"_qs, u"ab　2.txt"_qs} << QStringList{u"ab　1.txt=ab　1.txt"_qs, u"ab　2.txt=ab　2.txt"_qs};
        QTest::newRow("dot dot never leaves the folder")
            << QStringList{u"..-a.ts"_qs, u"..-b.ts"_qs} << QStringList{u"..-a.ts=..-a.ts"_qs, u"..-b.ts=..-b.ts"_qs};
        QTest::newRow("a link in the prefix folder's place")
            << QStringList{u"show_1.ts"_qs, u"show_2.ts"_qs, u"show->/tmp"_qs}
            << QStringList{u"show->/tmp"_qs, u"show_1.ts=show_1.ts"_qs, u"show_2.ts=show_2.ts"_qs};
    }
    void prefixGroups()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        MergeUtilsTree tree;
        mergeTreeBuild(tree.at(u"G/R"_qs), entries);
        QVERIFY(autoGroupFilesByPrefix(tree.at(u"G/R"_qs)));
        QCOMPARE(tree.snapshot(u"G/R"_qs), expected);
        QCOMPARE(tree.snapshot(u"G"_qs).size(), expected.size() + 1); // nothing appeared beside R
    }

    void groupMerge()
    {
        MergeUtilsTree tree({u"R/a/Music/x/one.ts"_qs, u"R/b/music/two.ts"_qs, u"R/c/MUSIC/show_1.ts"_qs,
                             u"R/c/MUSIC/show_2.ts"_qs});
        const QList<FolderMergeGroup> groups =
            collectDuplicateFolderGroupsForRoots({tree.at(u"R"_qs)}, -1, FolderGroupStrategy::Automatic);
        QCOMPARE(groups.size(), 1);
        int counter = 5;
        QVERIFY(!mergeDuplicateSubfoldersGroupToTarget(groups.first(), tree.at(u"R/a"_qs), &counter));
        QCOMPARE(counter, 5);
        counter = 0;
        QVERIFY(mergeDuplicateSubfoldersGroupToTarget(groups.first(), tree.at(u"R/a/Music"_qs), &counter));
        QCOMPARE(counter, 2);
        QCOMPARE(tree.snapshot(u"R"_qs),
                 (QStringList{u"a/"_qs, u"a/Music/"_qs, u"a/Music/one.ts=R/a/Music/x/one.ts"_qs,
                              u"a/Music/show/"_qs, u"a/Music/show/show_1.ts=R/c/MUSIC/show_1.ts"_qs,
                              u"a/Music/show/show_2.ts=R/c/MUSIC/show_2.ts"_qs, u"a/Music/two.ts=R/b/music/two.ts"_qs,
                              u"b/"_qs, u"c/"_qs}));
    }

    void groupMergeRefusesAncestorSource()
    {
        MergeUtilsTree tree({u"R/Music/a.ts"_qs, u"R/Music/sub/music/b.ts"_qs});
        const QList<FolderMergeGroup> groups =
            collectDuplicateFolderGroupsForRoots({tree.at(u"R"_qs)}, -1, FolderGroupStrategy::Automatic);
        QCOMPARE(groups.size(), 1);
        const QStringList before = tree.snapshot();
        int counter = 0;
        QVERIFY(!mergeDuplicateSubfoldersGroupToTarget(groups.first(), tree.at(u"R/Music/sub/music"_qs), &counter));
        QCOMPARE(counter, 0);
        QCOMPARE(tree.snapshot(), before);
        // The other way round the descendant merges cleanly into its ancestor.
        QVERIFY(mergeDuplicateSubfoldersGroupToTarget(groups.first(), tree.at(u"R/Music"_qs), &counter));
        QCOMPARE(counter, 1);
        QCOMPARE(tree.snapshot(u"R"_qs), (QStringList{u"Music/"_qs, u"Music/a.ts=R/Music/a.ts"_qs,
                                                     u"Music/b.ts=R/Music/sub/music/b.ts"_qs}));
    }

    void unlimitedWalkThroughLoopEnds()
    {
        MergeUtilsTree tree({u"R/a/b/c/"_qs, u"R/a/loop->.."_qs, u"R/a/b/up->../../.."_qs, u"R/A/"_qs});
        const QList<FolderMergeGroup> g =
            collectDuplicateFolderGroupsForRoots({tree.at(u"R"_qs)}, -1, FolderGroupStrategy::AcrossTree);
        QCOMPARE(mergeUtilsGroupTexts(g, tree.root), QStringList{u"R/A,R/a"_qs});
    }
};

PELMORA_TEST_MAIN(TestFolderMergeUtils)
#include "tst_foldermergeutils.moc"
