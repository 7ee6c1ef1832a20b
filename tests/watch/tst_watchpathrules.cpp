#include "TestSupport.h"

#include "watch/WatchCanonicalPath.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchProfile.h"
#include "watch/WatchScanFilter.h"

// Folder tests, filters and overlap on Linux paths. "@" at the start of a
// path stands for a real temporary tree with these entries:
//   @/Rec/a.ts  @/Rec/sub/b.ts  @/Rec/Sorted/c.ts  @/Other/x.ts
//   @/Rec/to-other -> @/Other (folder link)   @/Rec/l.ts -> @/Other/x.ts
using namespace Qt::StringLiterals;

class TestWatchPathRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameFolder_data();
    void sameFolder();
    void under_data();
    void under();
    void localAbsolute_data();
    void localAbsolute();
    void extensions_data();
    void extensions();
    void exclusions_data();
    void exclusions();
    void overlap_data();
    void overlap();
    void skipScanned_data();
    void skipScanned();
    void preparedFilterGivesTheSameAnswers();

private:
    QTemporaryDir m_dir;
};

namespace {
QString g_root;

QString at(const QString &path)
{
    return path.startsWith(QLatin1Char('@')) ? g_root + path.mid(1) : path;
}
} // namespace

void TestWatchPathRules::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_root = QFileInfo(m_dir.path()).canonicalFilePath();
    QVERIFY(PelmoraTest::writeFile(g_root + u"/Rec/a.ts"_s, "a"));
    QVERIFY(PelmoraTest::writeFile(g_root + u"/Rec/sub/b.ts"_s, "b"));
    QVERIFY(PelmoraTest::writeFile(g_root + u"/Rec/Sorted/c.ts"_s, "c"));
    QVERIFY(PelmoraTest::writeFile(g_root + u"/Rec/Sorted/deep/d.ts"_s, "d"));
    QVERIFY(PelmoraTest::writeFile(g_root + u"/Other/x.ts"_s, "x"));
    QVERIFY(QFile::link(g_root + u"/Other"_s, g_root + u"/Rec/to-other"_s));
    QVERIFY(QFile::link(g_root + u"/Other/x.ts"_s, g_root + u"/Rec/l.ts"_s));
}

void TestWatchPathRules::sameFolder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("trailing slash") << "/rec/" << "/rec" << true;
    QTest::newRow("case differs on Linux") << "/rec" << "/Rec" << false;
    QTest::newRow("prefix is not the same") << "/rec" << "/rec2" << false;
    QTest::newRow("dot-dot") << "/rec/x/.." << "/rec" << true;
    QTest::newRow("doubled separators") << "//rec//tv" << "/rec/tv" << true;
    QTest::newRow("blanks around") << "  /rec " << "/rec" << true;
    QTest::newRow("two empty") << "" << "" << false;
    QTest::newRow("two blank") << "  " << " " << false;
    QTest::newRow("root") << "/" << "//" << true;
    QTest::newRow("backslash is not a separator") << "/rec\\tv" << "/rec/tv" << false;
    QTest::newRow("through a folder link") << "@/Rec/to-other" << "@/Other/" << true;
    QTest::newRow("real case differs") << "@/Rec" << "@/rec" << false;
}

void TestWatchPathRules::sameFolder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(watchPathsAreSame(at(a), at(b)), same);
    QCOMPARE(watchPathsAreSame(at(b), at(a)), same);
}

void TestWatchPathRules::under_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<bool>("under");
    QTest::newRow("file in root folder, flat") << "/a.ts" << "/" << false << true;
    QTest::newRow("file in root folder, recursive") << "/a.ts" << "/" << true << true;
    QTest::newRow("deep below root, flat") << "/tv/sub/a.ts" << "/" << false << false;
    QTest::newRow("deep below root, recursive") << "/tv/sub/a.ts" << "/" << true << true;
    QTest::newRow("common prefix, flat") << "/rec2/a.ts" << "/rec" << false << false;
    QTest::newRow("common prefix, recursive") << "/rec2/a.ts" << "/rec" << true << false;
    QTest::newRow("the folder itself") << "/rec" << "/rec" << false << true;
    QTest::newRow("case differs") << "/Rec/a.ts" << "/rec" << true << false;
    QTest::newRow("direct child, flat") << "/rec/a.ts" << "/rec/" << false << true;
    QTest::newRow("grandchild, flat") << "/rec/sub/a.ts" << "/rec" << false << false;
    QTest::newRow("grandchild, recursive") << "/rec/sub/a.ts" << "/rec" << true << true;
    QTest::newRow("dot-dot leaves the folder") << "/rec/../a.ts" << "/rec" << true << false;
    QTest::newRow("empty path") << "" << "/rec" << true << false;
    QTest::newRow("empty root") << "/rec/a.ts" << " " << true << false;
    QTest::newRow("real file, flat") << "@/Rec/a.ts" << "@/Rec" << false << true;
    QTest::newRow("real subfolder file, flat") << "@/Rec/sub/b.ts" << "@/Rec" << false << false;
    QTest::newRow("file link lies where it is, flat") << "@/Rec/l.ts" << "@/Rec" << false << true;
    QTest::newRow("file link resolves, recursive") << "@/Rec/l.ts" << "@/Rec" << true << false;
    QTest::newRow("through folder link, recursive") << "@/Rec/to-other/x.ts" << "@/Other" << true << true;
}

void TestWatchPathRules::under()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    QFETCH(bool, recursive);
    QFETCH(bool, under);
    QCOMPARE(watchPathIsUnder(at(path), at(root), recursive), under);
}

void TestWatchPathRules::localAbsolute_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("absolute") << "/srv/tv/a.ts" << true;
    QTest::newRow("blanks around") << "  /srv/tv/a.ts  " << true;
    QTest::newRow("dot-dot removed by cleaning") << "/srv/tv/../a.ts" << true;
    QTest::newRow("dot-dot above the root") << "/../etc/passwd" << false;
    QTest::newRow("only dot-dot") << "/.." << false;
    QTest::newRow("dot-dot past the root later") << "/a/../../b" << false;
    QTest::newRow("network slashes") << "//server/tv/a.ts" << false;
    QTest::newRow("network backslashes") << "\\\\server\\tv\\a.ts" << false;
    QTest::newRow("relative") << "tv/a.ts" << false;
    QTest::newRow("dot relative") << "./a.ts" << false;
    QTest::newRow("drive letter") << "C:/tv/a.ts" << false;
    QTest::newRow("drive relative") << "C:a.ts" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("equals form") << "--path=/srv/a.ts" << false;
    QTest::newRow("NUL inside") << QStringLiteral("/srv/a") + QChar(0) + QStringLiteral(".ts") << false;
    QTest::newRow("Japanese name") << QStringLiteral("/srv/録画/ニュース.ts") << true;
    QTest::newRow("escaped bytes (lossless form)") << QStringLiteral("/srv/") + QChar(char16_t(0xDC98)) + u"x.ts"_s << true;
}

void TestWatchPathRules::localAbsolute()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(watchIsLocalAbsolutePath(path), accepted);
}

void TestWatchPathRules::extensions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("matches");
    QTest::newRow("dot entry, capital suffix") << "/r/a.TS" << QStringList{u".ts"_s} << true;
    QTest::newRow("capital entry") << "/r/a.ts" << QStringList{u" TS "_s} << true;
    QTest::newRow("no dot") << "/r/ts" << QStringList{u"ts"_s} << false;
    QTest::newRow("empty list") << "/r/a.ts" << QStringList{} << false;
    QTest::newRow("wildcard entry") << "/r/a.ts" << QStringList{u"*.ts"_s} << false;
    QTest::newRow("last suffix only") << "/r/a.ts.partial" << QStringList{u"ts"_s} << false;
    QTest::newRow("second entry") << "/r/a.mkv" << QStringList{u"ts"_s, u"mkv"_s} << true;
    QTest::newRow("hidden name") << "/r/.ts" << QStringList{u"ts"_s} << true;
    QTest::newRow("trailing dot") << "/r/a." << QStringList{u""_s} << false;
    QTest::newRow("dot in folder only") << "/r.ts/a" << QStringList{u"ts"_s} << false;
    QTest::newRow("backslash is part of the name") << "/r/a\\b.ts" << QStringList{u"ts"_s} << true;
}

void TestWatchPathRules::extensions()
{
    QFETCH(QString, file);
    QFETCH(QStringList, list);
    QFETCH(bool, matches);
    QCOMPARE(watchExtensionMatches(file, list), matches);
}

void TestWatchPathRules::exclusions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("partial with counter") << "/r/x.pelmora-partial-3" << QStringList{u"*.pelmora-partial*"_s} << true;
    QTest::newRow("case-insensitive name") << "/r/DESKTOP.INI" << QStringList{u"desktop.ini"_s} << true;
    QTest::newRow("blank patterns") << "/r/a.tmp" << QStringList{u""_s, u"  "_s} << false;
    QTest::newRow("whole name must match") << "/r/a.tmp.ts" << QStringList{u"*.tmp"_s} << false;
    QTest::newRow("question mark") << "/r/a1.ts" << QStringList{u"a?.ts"_s} << true;
    QTest::newRow("bracket set") << "/r/b.ts" << QStringList{u"[ab].ts"_s} << true;
    QTest::newRow("folder name does not count") << "/r/x.tmp/a.ts" << QStringList{u"*.tmp"_s} << false;
    QTest::newRow("pattern with blanks around") << "/r/a.tmp" << QStringList{u"  *.TMP "_s} << true;
    QTest::newRow("Japanese") << QStringLiteral("/r/予告.ts") << QStringList{QStringLiteral("予告*")} << true;
    QTest::newRow("broken bracket excludes nothing") << "/r/[.ts" << QStringList{u"[.ts"_s} << false;
}

void TestWatchPathRules::exclusions()
{
    QFETCH(QString, file);
    QFETCH(QStringList, patterns);
    QFETCH(bool, excluded);
    QCOMPARE(watchNameIsExcluded(file, patterns), excluded);
}

void TestWatchPathRules::overlap_data()
{
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<bool>("overlaps");
    QTest::newRow("destination directly inside, flat") << "/rec" << "/rec/sorted" << false << true;
    QTest::newRow("destination directly inside, recursive") << "/rec" << "/rec/sorted" << true << true;
    QTest::newRow("destination deeper, flat") << "/rec" << "/rec/a/sorted" << false << false;
    QTest::newRow("destination deeper, recursive") << "/rec" << "/rec/a/sorted" << true << true;
    QTest::newRow("destination is the root") << "/rec" << "/" << false << true;
    QTest::newRow("destination elsewhere") << "/rec" << "/media/sorted" << true << false;
    QTest::newRow("same folder") << "/rec/" << "/rec" << false << true;
    QTest::newRow("case differs") << "/rec" << "/Rec" << false << false;
    QTest::newRow("common prefix") << "/rec" << "/rec2" << true << false;
    QTest::newRow("watch below destination") << "/media/sorted/in" << "/media" << false << true;
    QTest::newRow("both empty") << "" << "" << true << false;
    QTest::newRow("destination through a link into the watch") << "@/Other" << "@/Rec/to-other" << false << true;
}

void TestWatchPathRules::overlap()
{
    QFETCH(QString, watch);
    QFETCH(QString, destination);
    QFETCH(bool, subfolders);
    QFETCH(bool, overlaps);
    QCOMPARE(watchDestinationOverlapsWatch(at(watch), at(destination), subfolders), overlaps);
}

void TestWatchPathRules::skipScanned_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("in watch, flat") << "@/Rec/a.ts" << "@/Rec" << "@/Rec/Sorted" << false << false;
    QTest::newRow("in destination") << "@/Rec/Sorted/c.ts" << "@/Rec" << "@/Rec/Sorted" << true << true;
    QTest::newRow("deep in destination") << "@/Rec/Sorted/deep/d.ts" << "@/Rec" << "@/Rec/Sorted" << true << true;
    QTest::newRow("other subfolder, recursive") << "@/Rec/sub/b.ts" << "@/Rec" << "@/Rec/Sorted" << true << false;
    QTest::newRow("other subfolder, flat") << "@/Rec/sub/b.ts" << "@/Rec" << "@/Rec/Sorted" << false << true;
    QTest::newRow("outside the watch") << "@/Other/x.ts" << "@/Rec" << "/nowhere" << true << true;
    QTest::newRow("watch inside its destination") << "@/Rec/a.ts" << "@/Rec" << "@" << true << true;
    QTest::newRow("destination prefix only") << "/rec/Sorted2/a.ts" << "/rec" << "/rec/Sorted" << true << false;
    QTest::newRow("empty destination") << "/rec/a.ts" << "/rec" << "" << false << false;
    QTest::newRow("empty watch") << "/rec/a.ts" << "" << "/out" << true << true;
    QTest::newRow("case differs") << "/Rec/a.ts" << "/rec" << "/out" << true << true;
}

void TestWatchPathRules::skipScanned()
{
    QFETCH(QString, file);
    QFETCH(QString, watch);
    QFETCH(QString, destination);
    QFETCH(bool, subfolders);
    QFETCH(bool, skipped);
    QCOMPARE(watchShouldSkipScannedPath(at(file), at(watch), at(destination), subfolders), skipped);
}

void TestWatchPathRules::preparedFilterGivesTheSameAnswers()
{
    // Every canonical path of the tree (and a few made-up ones) against a
    // handful of profiles: the prepared filter must answer exactly as the
    // free functions do.
    QStringList paths;
    for (const char *p : {"/Rec/a.ts", "/Rec/sub/b.ts", "/Rec/Sorted/c.ts", "/Rec/Sorted/deep/d.ts", "/Other/x.ts",
                          "/Rec/l.ts", "/Rec/to-other/x.ts"})
        paths << watchCanonicalPath(g_root + QString::fromLatin1(p));
    paths << u"/a.ts"_s << u"/rec/A.TS"_s << u"/rec/desktop.ini"_s << u"/rec/x.pelmora-partial-2"_s << u"/rec2/a.mkv"_s
          << u"/rec/sub/deep/a.m2ts"_s << u"/rec/noext"_s << u"/rec/.ts"_s << u"/rec/a.Ts "_s << u"/"_s
          << QStringLiteral("/rec/録画 01.ts") << QStringLiteral("/rec/番組.TMP") << QStringLiteral("/rec/a.m\u212Av")
          << QStringLiteral("/rec/b.\u017Fi.tmp") << QStringLiteral("/rec/THUMB\u017F.db") << QStringLiteral("/rec/thumbs.db")
          << QStringLiteral("/rec/ｘ.ts") << QStringLiteral("/rec/desktop.INI.ts") << QStringLiteral("/rec/x1.ts")
          << QStringLiteral("/rec/a.ts.partial") << QStringLiteral("/rec/.hidden.mkv") << QStringLiteral("/rec/a.\u212A");

    struct Setup
    {
        QString watch, destination;
        bool subfolders;
    };
    const QList<Setup> setups{{g_root + u"/Rec"_s, g_root + u"/Rec/Sorted"_s, false},
                              {g_root + u"/Rec/"_s, g_root + u"/Rec/Sorted"_s, true},
                              {g_root + u"/Rec"_s, g_root, true},
                              {u"/rec"_s, u"/media/out"_s, false},
                              {u"/rec"_s, u"/media/out"_s, true},
                              {u"/"_s, u"/rec/sub"_s, true},
                              {u"/"_s, u""_s, false},
                              {u""_s, u"/rec"_s, true},
                              {g_root + u"/Rec/to-other"_s, g_root + u"/Rec/Sorted"_s, false}};
    const QList<QStringList> extensionLists{{u"ts"_s, u".M2TS"_s, u" mkv "_s}, {}, {u"*.ts"_s, u""_s},
                                            {u"K"_s, u"TMP"_s, u"m\u212Av"_s, u"ini.ts"_s}};
    const QList<QStringList> globLists{{u"*.tmp"_s, u"*.pelmora-partial*"_s, u"DESKTOP.ini"_s}, {u""_s, u"  "_s}, {u"a*"_s, u"[."_s},
                                       {u"thumbs*"_s, u"*partial*"_s, u"x?.ts"_s, u"*.s*.tmp"_s, u"*.mkv"_s},
                                       {u"*"_s}, {u"**"_s, u"*.k"_s, u"録画*"_s, u"\\x"_s}};

    int compared = 0;
    for (const Setup &s : setups) {
        for (const QStringList &ext : extensionLists) {
            for (const QStringList &globs : globLists) {
                const WatchScanFilter filter(s.watch, s.destination, s.subfolders, ext, globs);
                for (const QString &path : paths) {
                    const bool skip = watchShouldSkipScannedPath(path, s.watch, s.destination, s.subfolders);
                    const bool extOk = watchExtensionMatches(path, ext);
                    const bool excluded = watchNameIsExcluded(path, globs);
                    const QString what = QStringLiteral("%1 in %2 -> %3").arg(path, s.watch, s.destination);
                    QVERIFY2(filter.shouldSkip(path) == skip, qPrintable(what));
                    QVERIFY2(filter.extensionMatches(path) == extOk, qPrintable(what));
                    QVERIFY2(filter.nameIsExcluded(path) == excluded, qPrintable(what));
                    QVERIFY2(filter.accepts(path) == (!skip && extOk && !excluded), qPrintable(what));
                    ++compared;
                }
            }
        }
    }
    QVERIFY(compared > 1000);

    // Built from a profile, it uses the profile's fields.
    WatchProfile profile;
    profile.watchFolder = g_root + u"/Rec"_s;
    profile.destinationFolder = g_root + u"/Rec/Sorted"_s;
    profile.includeSubfolders = true;
    const WatchScanFilter fromProfile(profile);
    QVERIFY(fromProfile.accepts(watchCanonicalPath(g_root + u"/Rec/sub/b.ts"_s)));
    QVERIFY(!fromProfile.accepts(watchCanonicalPath(g_root + u"/Rec/Sorted/c.ts"_s)));
}

PELMORA_TEST_MAIN(TestWatchPathRules)
#include "tst_watchpathrules.moc"
