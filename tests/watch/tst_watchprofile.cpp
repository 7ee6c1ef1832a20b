#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchExecutionMode.h"
#include "watch/WatchProfile.h"

#include <cstdio>

using namespace Qt::StringLiterals;

class TestWatchProfile : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void readsFields_data();
    void readsFields();
    void writesAllKeysAndReadsBack();
    void executionModes_data();
    void executionModes();
    void isConfigured_data();
    void isConfigured();
    void canonicalPath_data();
    void canonicalPath();
    void canonicalPathOfBytesThatAreNotUtf8();

private:
    QTemporaryDir m_dir;
};

void TestWatchProfile::defaults()
{
    const WatchProfile p;
    QCOMPARE(p.name, QStringLiteral("録画整理"));
    QVERIFY(!p.enabled);
    QCOMPARE(p.extensions, (QStringList{u"ts"_s, u"m2ts"_s, u"mp4"_s, u"mkv"_s}));
    QCOMPARE(p.excludeNameGlobs,
             (QStringList{u"*.tmp"_s, u"*.partial"_s, u"*.pelmora-partial*"_s, u"desktop.ini"_s, u"Thumbs.db"_s}));
    QCOMPARE(p.conflictPolicy, TransferConflictPolicy::Skip);
    QCOMPARE(p.executionMode, WatchExecutionMode::Preview);
    QVERIFY(p.useRecordingEvents);
    QCOMPARE(p.stableIdleSeconds, 300);
    QCOMPARE(p.stableSampleIntervalSeconds, 30);
    QCOMPARE(p.stableSampleCount, 3);
    QCOMPARE(p.rescanIntervalSeconds, 120);
    QVERIFY(!p.processExistingOnStart);
    QVERIFY(!p.isConfigured());
}

void TestWatchProfile::readsFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // The empty object: defaults, but only three exclusion patterns.
    QTest::newRow("empty: id") << QByteArray("{}") << "id" << QVariant(QString());
    QTest::newRow("empty: name") << QByteArray("{}") << "name" << QVariant(QStringLiteral("録画整理"));
    QTest::newRow("empty: enabled") << QByteArray("{}") << "enabled" << QVariant(false);
    QTest::newRow("empty: extensions") << QByteArray("{}") << "extensions"
                                       << QVariant(QStringList{u"ts"_s, u"m2ts"_s, u"mp4"_s, u"mkv"_s});
    QTest::newRow("empty: exclusions are three") << QByteArray("{}") << "excludeNameGlobs"
                                                 << QVariant(QStringList{u"*.tmp"_s, u"*.partial"_s, u"*.pelmora-partial*"_s});
    QTest::newRow("empty: rule sets") << QByteArray("{}") << "ruleSetIds" << QVariant(QStringList());
    QTest::newRow("empty: events on") << QByteArray("{}") << "useRecordingEvents" << QVariant(true);
    QTest::newRow("empty: idle") << QByteArray("{}") << "stableIdleSeconds" << QVariant(300);
    QTest::newRow("empty: interval") << QByteArray("{}") << "stableSampleIntervalSeconds" << QVariant(30);
    QTest::newRow("empty: count") << QByteArray("{}") << "stableSampleCount" << QVariant(3);
    QTest::newRow("empty: rescan") << QByteArray("{}") << "rescanIntervalSeconds" << QVariant(120);
    QTest::newRow("empty: existing") << QByteArray("{}") << "processExistingOnStart" << QVariant(false);
    QTest::newRow("empty: policy") << QByteArray("{}") << "conflictPolicy" << QVariant(0);
    QTest::newRow("empty: mode") << QByteArray("{}") << "executionMode" << QVariant(0);

    // Wrong types take the default.
    QTest::newRow("name as number") << QByteArray(R"({"name":5})") << "name" << QVariant(QStringLiteral("録画整理"));
    QTest::newRow("explicit empty name") << QByteArray(R"({"name":""})") << "name" << QVariant(QString());
    QTest::newRow("id as number") << QByteArray(R"({"id":7})") << "id" << QVariant(QString());
    QTest::newRow("enabled as string") << QByteArray(R"({"enabled":"true"})") << "enabled" << QVariant(false);
    QTest::newRow("events as number") << QByteArray(R"({"useRecordingEvents":0})") << "useRecordingEvents" << QVariant(true);
    QTest::newRow("events off") << QByteArray(R"({"useRecordingEvents":false})") << "useRecordingEvents" << QVariant(false);
    QTest::newRow("folder not cleaned") << QByteArray(R"({"watchFolder":" /rec/../x/ "})") << "watchFolder"
                                        << QVariant(QStringLiteral(" /rec/../x/ "));
    QTest::newRow("folder as array") << QByteArray(R"({"destinationFolder":["/a"]})") << "destinationFolder"
                                     << QVariant(QString());
    QTest::newRow("idle as string") << QByteArray(R"({"stableIdleSeconds":"60"})") << "stableIdleSeconds" << QVariant(300);
    QTest::newRow("idle fractional") << QByteArray(R"({"stableIdleSeconds":1.5})") << "stableIdleSeconds" << QVariant(300);
    QTest::newRow("idle beyond int") << QByteArray(R"({"stableIdleSeconds":1e300})") << "stableIdleSeconds" << QVariant(300);

    // Lists.
    QTest::newRow("extensions empty array") << QByteArray(R"({"extensions":[]})") << "extensions"
                                            << QVariant(QStringList{u"ts"_s, u"m2ts"_s, u"mp4"_s, u"mkv"_s});
    QTest::newRow("extensions kept as written") << QByteArray(R"({"extensions":["","TS"]})") << "extensions"
                                                << QVariant(QStringList{u""_s, u"TS"_s});
    QTest::newRow("extensions not an array") << QByteArray(R"({"extensions":"ts"})") << "extensions"
                                             << QVariant(QStringList{u"ts"_s, u"m2ts"_s, u"mp4"_s, u"mkv"_s});
    QTest::newRow("exclusions empty array") << QByteArray(R"({"excludeNameGlobs":[]})") << "excludeNameGlobs"
                                            << QVariant(QStringList{u"*.tmp"_s, u"*.partial"_s, u"*.pelmora-partial*"_s});
    QTest::newRow("rule set number becomes empty id") << QByteArray(R"({"ruleSetIds":[5]})") << "ruleSetIds"
                                                      << QVariant(QStringList{u""_s});
    QTest::newRow("rule sets in order") << QByteArray(R"({"ruleSetIds":["b","a"]})") << "ruleSetIds"
                                        << QVariant(QStringList{u"b"_s, u"a"_s});

    // Clamps (lower limits only).
    QTest::newRow("interval 1 -> 5") << QByteArray(R"({"stableSampleIntervalSeconds":1})")
                                     << "stableSampleIntervalSeconds" << QVariant(5);
    QTest::newRow("rescan 10 -> 15") << QByteArray(R"({"rescanIntervalSeconds":10})") << "rescanIntervalSeconds"
                                     << QVariant(15);
    QTest::newRow("count 0 -> 1") << QByteArray(R"({"stableSampleCount":0})") << "stableSampleCount" << QVariant(1);
    QTest::newRow("count -4 -> 1") << QByteArray(R"({"stableSampleCount":-4})") << "stableSampleCount" << QVariant(1);
    QTest::newRow("idle -3 -> 0") << QByteArray(R"({"stableIdleSeconds":-3})") << "stableIdleSeconds" << QVariant(0);
    QTest::newRow("no upper limit") << QByteArray(R"({"rescanIntervalSeconds":86400000})") << "rescanIntervalSeconds"
                                    << QVariant(86400000);

    // Aliases.
    QTest::newRow("policy auto-rename mixed case") << QByteArray(R"({"conflictPolicy":"  Auto-Rename "})")
                                                   << "conflictPolicy" << QVariant(1);
    QTest::newRow("policy auto_rename") << QByteArray(R"({"conflictPolicy":"auto_rename"})") << "conflictPolicy"
                                        << QVariant(1);
    QTest::newRow("policy rename") << QByteArray(R"({"conflictPolicy":"rename"})") << "conflictPolicy" << QVariant(1);
    QTest::newRow("policy overwrite") << QByteArray(R"({"conflictPolicy":"OVERWRITE"})") << "conflictPolicy"
                                      << QVariant(2);
    QTest::newRow("policy other word") << QByteArray(R"({"conflictPolicy":"replace"})") << "conflictPolicy"
                                       << QVariant(0);
    QTest::newRow("policy as number") << QByteArray(R"({"conflictPolicy":2})") << "conflictPolicy" << QVariant(0);
    QTest::newRow("mode Copy") << QByteArray(R"({"executionMode":"Copy"})") << "executionMode" << QVariant(1);
    QTest::newRow("mode copy-test") << QByteArray(R"({"executionMode":"copy-test"})") << "executionMode" << QVariant(1);
    QTest::newRow("mode MOVE blank") << QByteArray(R"({"executionMode":"MOVE "})") << "executionMode" << QVariant(2);
    QTest::newRow("mode empty") << QByteArray(R"({"executionMode":""})") << "executionMode" << QVariant(0);
    QTest::newRow("mode preview") << QByteArray(R"({"executionMode":"preview"})") << "executionMode" << QVariant(0);
    QTest::newRow("mode as number") << QByteArray(R"({"executionMode":2})") << "executionMode" << QVariant(0);
}

void TestWatchProfile::readsFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    const WatchProfile p = WatchProfile::fromJson(QJsonDocument::fromJson(json).object());
    QVariant actual;
    if (field == u"id"_s) actual = p.id;
    else if (field == u"name"_s) actual = p.name;
    else if (field == u"enabled"_s) actual = p.enabled;
    else if (field == u"watchFolder"_s) actual = p.watchFolder;
    else if (field == u"destinationFolder"_s) actual = p.destinationFolder;
    else if (field == u"extensions"_s) actual = p.extensions;
    else if (field == u"excludeNameGlobs"_s) actual = p.excludeNameGlobs;
    else if (field == u"ruleSetIds"_s) actual = p.ruleSetIds;
    else if (field == u"useRecordingEvents"_s) actual = p.useRecordingEvents;
    else if (field == u"stableIdleSeconds"_s) actual = p.stableIdleSeconds;
    else if (field == u"stableSampleIntervalSeconds"_s) actual = p.stableSampleIntervalSeconds;
    else if (field == u"stableSampleCount"_s) actual = p.stableSampleCount;
    else if (field == u"rescanIntervalSeconds"_s) actual = p.rescanIntervalSeconds;
    else if (field == u"processExistingOnStart"_s) actual = p.processExistingOnStart;
    else if (field == u"conflictPolicy"_s) actual = int(p.conflictPolicy);
    else if (field == u"executionMode"_s) actual = int(p.executionMode);
    QVERIFY2(actual.isValid(), qPrintable(field));
    QCOMPARE(actual, expected);
}

void TestWatchProfile::writesAllKeysAndReadsBack()
{
    WatchProfile p;
    p.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    p.name = QStringLiteral("深夜アニメ");
    p.enabled = true;
    p.watchFolder = QStringLiteral("/rec/in");
    p.includeSubfolders = true;
    p.extensions = {QStringLiteral(".TS")};
    p.excludeNameGlobs = {QStringLiteral("*.x")};
    p.destinationFolder = QStringLiteral("/rec/out");
    p.ruleSetIds = {QStringLiteral("b"), QStringLiteral("a")};
    p.conflictPolicy = TransferConflictPolicy::AutoRename;
    p.executionMode = WatchExecutionMode::CopyTest;
    p.useRecordingEvents = false;
    p.stableIdleSeconds = 0;
    p.stableSampleIntervalSeconds = 5;
    p.stableSampleCount = 1;
    p.rescanIntervalSeconds = 15;
    p.processExistingOnStart = true;

    const QJsonObject o = p.toJson();
    const QStringList keys{u"id"_s, u"name"_s, u"enabled"_s, u"watchFolder"_s, u"includeSubfolders"_s, u"extensions"_s,
                           u"excludeNameGlobs"_s, u"destinationFolder"_s, u"ruleSetIds"_s, u"conflictPolicy"_s,
                           u"executionMode"_s, u"useRecordingEvents"_s, u"stableIdleSeconds"_s,
                           u"stableSampleIntervalSeconds"_s, u"stableSampleCount"_s, u"rescanIntervalSeconds"_s,
                           u"processExistingOnStart"_s};
    QCOMPARE(o.size(), keys.size());
    for (const QString &k : keys)
        QVERIFY2(o.contains(k), qPrintable(k));
    QCOMPARE(o.value(u"conflictPolicy"_s).toString(), QStringLiteral("autoRename"));
    QCOMPARE(o.value(u"executionMode"_s).toString(), QStringLiteral("copyTest"));
    QVERIFY(o.value(u"stableIdleSeconds"_s).isDouble());
    QCOMPARE(WatchProfile::fromJson(o), p);

    // Unknown keys are ignored and not written back.
    QJsonObject extra = o;
    extra.insert(u"future"_s, 1);
    QVERIFY(!WatchProfile::fromJson(extra).toJson().contains(u"future"_s));

    // Values below the limits are kept in memory and raised when read back.
    WatchProfile low;
    low.stableSampleIntervalSeconds = 1;
    QCOMPARE(low.stableSampleIntervalSeconds, 1);
    QCOMPARE(WatchProfile::fromJson(low.toJson()).stableSampleIntervalSeconds, 5);
}

void TestWatchProfile::executionModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::newRow("preview") << 0 << "preview" << QStringLiteral("プレビューのみ");
    QTest::newRow("copy test") << 1 << "copyTest" << QStringLiteral("コピーでテスト");
    QTest::newRow("move") << 2 << "move" << QStringLiteral("移動");
    QTest::newRow("out of range") << 7 << "preview" << QStringLiteral("プレビューのみ");
    QTest::newRow("negative") << -1 << "preview" << QStringLiteral("プレビューのみ");
}

void TestWatchProfile::executionModes()
{
    QFETCH(int, mode);
    QFETCH(QString, id);
    QFETCH(QString, label);
    const auto m = static_cast<WatchExecutionMode>(mode);
    QCOMPARE(watchExecutionModeId(m), id);
    QCOMPARE(watchExecutionModeLabel(m), label);
    if (mode >= 0 && mode <= 2)
        QCOMPARE(int(watchExecutionModeFromId(id)), mode);
}

void TestWatchProfile::isConfigured_data()
{
    QTest::addColumn<QString>("watchFolder");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("ruleSets");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("configured");
    QTest::newRow("complete, disabled") << "/rec" << "/sorted" << QStringList{u"r"_s} << false << true;
    QTest::newRow("complete, enabled") << "/rec" << "/sorted" << QStringList{u"r"_s} << true << true;
    QTest::newRow("blank watch folder") << "   " << "/sorted" << QStringList{u"r"_s} << true << false;
    QTest::newRow("empty destination") << "/rec" << "" << QStringList{u"r"_s} << true << false;
    QTest::newRow("no rule set") << "/rec" << "/sorted" << QStringList{} << true << false;
    QTest::newRow("empty rule-set id counts") << "/rec" << "/sorted" << QStringList{u""_s} << true << true;
    QTest::newRow("missing folders count") << "/no/such/a" << "/no/such/b" << QStringList{u"r"_s} << true << true;
}

void TestWatchProfile::isConfigured()
{
    QFETCH(QString, watchFolder);
    QFETCH(QString, destination);
    QFETCH(QStringList, ruleSets);
    QFETCH(bool, enabled);
    QFETCH(bool, configured);
    WatchProfile p;
    p.watchFolder = watchFolder;
    p.destinationFolder = destination;
    p.ruleSetIds = ruleSets;
    p.enabled = enabled;
    QCOMPARE(p.isConfigured(), configured);
}

void TestWatchProfile::canonicalPath_data()
{
    QVERIFY(m_dir.isValid());
    const QString root = QFileInfo(m_dir.path()).canonicalFilePath();
    QDir().mkpath(root + u"/rec/sub"_s);
    QDir().mkpath(root + u"/Real"_s);
    PelmoraTest::writeFile(root + u"/rec/a.ts"_s, "x");
    PelmoraTest::writeFile(root + u"/Real/target.ts"_s, "x");
    PelmoraTest::writeFile(root + u"/rec/back\\slash.ts"_s, "x");
    QFile::link(root + u"/Real/target.ts"_s, root + u"/rec/link.ts"_s);
    QFile::link(root + u"/Real"_s, root + u"/rec/dirlink"_s);
    QFile::link(root + u"/missing-target"_s, root + u"/rec/dangling.ts"_s);

    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "   " << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("existing file") << root + u"/rec/a.ts"_s << root + u"/rec/a.ts"_s;
    QTest::newRow("existing with blanks around") << u"  "_s + root + u"/rec/a.ts\t"_s << root + u"/rec/a.ts"_s;
    QTest::newRow("existing folder, trailing slash") << root + u"/rec/sub/"_s << root + u"/rec/sub"_s;
    QTest::newRow("existing with dot-dot") << root + u"/rec/sub/../a.ts"_s << root + u"/rec/a.ts"_s;
    QTest::newRow("link to file gives target") << root + u"/rec/link.ts"_s << root + u"/Real/target.ts"_s;
    QTest::newRow("through folder link") << root + u"/rec/dirlink/target.ts"_s << root + u"/Real/target.ts"_s;
    QTest::newRow("missing below folder link") << root + u"/rec/dirlink/none.ts"_s << root + u"/rec/dirlink/none.ts"_s;
    QTest::newRow("dangling link is cleaned only") << root + u"/rec//dangling.ts"_s << root + u"/rec/dangling.ts"_s;
    QTest::newRow("missing with dot-dot, case kept") << "/No/Such/Dir/../Rec//X.TS" << "/No/Such/Rec/X.TS";
    QTest::newRow("missing dot segments") << "/no/./such/./x.ts" << "/no/such/x.ts";
    QTest::newRow("backslash is a name character") << root + u"/rec/back\\slash.ts"_s << root + u"/rec/back\\slash.ts"_s;
    QTest::newRow("missing backslash name stays") << "/no\\such\\x.ts" << "/no\\such\\x.ts";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("relative against working dir") << "rel/x.ts" << QDir::currentPath() + u"/rel/x.ts"_s;
    QTest::newRow("NUL is never looked up") << QStringLiteral("/no/a") + QChar(0) + QStringLiteral("b")
                                            << QStringLiteral("/no/a") + QChar(0) + QStringLiteral("b");
}

void TestWatchProfile::canonicalPath()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(watchCanonicalPath(input), expected);
}

void TestWatchProfile::canonicalPathOfBytesThatAreNotUtf8()
{
    // A Shift_JIS name ("録画.ts") on disk: the canonical path must name the
    // same bytes, not a U+FFFD lookalike.
    const QString root = QFileInfo(m_dir.path()).canonicalFilePath();
    const QByteArray dirBytes = QFile::encodeName(root) + "/sjis";
    QVERIFY(QDir().mkpath(QString::fromUtf8(dirBytes)));
    const QByteArray fileBytes = dirBytes + "/\x98\x5e\x89\xe6.ts";
    FILE *f = std::fopen(fileBytes.constData(), "w");
    QVERIFY(f);
    std::fclose(f);
    const QString lossless = NativePath::decode(fileBytes);
    QVERIFY(NativePath::hasEscapedBytes(lossless));
    // Reached through "..": realpath resolves it, so the file was found.
    const QString viaDotDot = NativePath::decode(dirBytes + "/../sjis/\x98\x5e\x89\xe6.ts");
    QCOMPARE(watchCanonicalPath(viaDotDot), lossless);
    QCOMPARE(NativePath::encode(watchCanonicalPath(lossless)), fileBytes);
}

PELMORA_TEST_MAIN(TestWatchProfile)
#include "tst_watchprofile.moc"
