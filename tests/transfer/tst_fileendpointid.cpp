#include "TestSupport.h"

#include "transfer/engine/FileEndpointId.h"

using Kind = FileEndpointId::Kind;

class TestFileEndpointId : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void idsWithColonsRoundTrip_data();
    void idsWithColonsRoundTrip();
    void fileSystemPath_data();
    void fileSystemPath();
    void lanFactoryTrimsAndNormalises();
    void relativeChildPath_data();
    void relativeChildPath();
    void child();
    void sameLanDevice();
    void settingsJson();
    void storedVariant();
    void listCodec();
};

void TestFileEndpointId::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("roundTrip");
    QTest::addColumn<QString>("display");

    QTest::newRow("lan share root") << u"lan:dev1:shareA:"_qs << 1 << u"dev1"_qs << u"shareA"_qs << QString() << true
                                    << u"lan:dev1:shareA:"_qs << u"shareA"_qs;
    QTest::newRow("lan one colon") << u"lan:dev1:shareA"_qs << 1 << QString() << QString() << QString() << false
                                   << u"lan:::"_qs << QString();
    QTest::newRow("lan empty device") << u"lan::shareA:x"_qs << 1 << QString() << QString() << QString() << false
                                      << u"lan:::"_qs << QString();
    QTest::newRow("lan nothing after colon") << u"lan:dev1:"_qs << 1 << QString() << QString() << QString() << false
                                             << u"lan:::"_qs << QString();
    QTest::newRow("lan empty share") << u"lan:dev1::x"_qs << 1 << u"dev1"_qs << QString() << u"x"_qs << false
                                     << u"lan:dev1::x"_qs << u"/x"_qs;
    QTest::newRow("lan path keeps colons") << u"lan:dev1:shareA:a:b"_qs << 1 << u"dev1"_qs << u"shareA"_qs << u"a:b"_qs
                                           << true << u"lan:dev1:shareA:a:b"_qs << u"shareA/a:b"_qs;
    QTest::newRow("upper-case prefix is local") << u"LAN:dev1:shareA:x"_qs << 0 << QString() << QString()
                                                << u"LAN:dev1:shareA:x"_qs << true << u"local:LAN:dev1:shareA:x"_qs
                                                << u"LAN:dev1:shareA:x"_qs;
    QTest::newRow("local cleaned, blanks before the prefix dropped")
        << u"  local:/videos/../tv"_qs << 0 << QString() << QString() << u"/tv"_qs << true << u"local:/tv"_qs << u"/tv"_qs;
    QTest::newRow("bare path") << u"/videos//rec/"_qs << 0 << QString() << QString() << u"/videos/rec"_qs << true
                               << u"local:/videos/rec"_qs << u"/videos/rec"_qs;
    QTest::newRow("empty") << QString() << 0 << QString() << QString() << QString() << false << u"local:"_qs << QString();

    // Spaces belong to names: "report " and "report" are two files.
    QTest::newRow("local trailing space kept") << u"local:/rec/report "_qs << 0 << QString() << QString()
                                               << u"/rec/report "_qs << true << u"local:/rec/report "_qs
                                               << u"/rec/report "_qs;
    QTest::newRow("local leading space of a name kept") << u"local:/rec/ news/ a.ts"_qs << 0 << QString() << QString()
                                                        << u"/rec/ news/ a.ts"_qs << true
                                                        << u"local:/rec/ news/ a.ts"_qs << u"/rec/ news/ a.ts"_qs;
    QTest::newRow("trailing line break dropped, space kept")
        << u"local:/rec/report \r\n"_qs << 0 << QString() << QString() << u"/rec/report "_qs << true
        << u"local:/rec/report "_qs << u"/rec/report "_qs;
    QTest::newRow("bare path keeps its trailing spaces") << u"/rec/a b  \n"_qs << 0 << QString() << QString()
                                                         << u"/rec/a b  "_qs << true << u"local:/rec/a b  "_qs
                                                         << u"/rec/a b  "_qs;
    QTest::newRow("lan path trailing space kept") << u"lan:dev1:shareA:dir/name "_qs << 1 << u"dev1"_qs << u"shareA"_qs
                                                  << u"dir/name "_qs << true << u"lan:dev1:shareA:dir/name "_qs
                                                  << u"shareA/dir/name "_qs;

    // ':' in device and share ids travels escaped.
    QTest::newRow("lan ids with escaped colons") << u"lan:dev%3A1:share%3aA:a:b"_qs << 1 << u"dev:1"_qs
                                                 << u"share:A"_qs << u"a:b"_qs << true
                                                 << u"lan:dev%3A1:share%3AA:a:b"_qs << u"share:A/a:b"_qs;
    QTest::newRow("lan escaped percent") << u"lan:50%25:s:x"_qs << 1 << u"50%"_qs << u"s"_qs << u"x"_qs << true
                                         << u"lan:50%25:s:x"_qs << u"s/x"_qs;
    QTest::newRow("lan old text with a bare percent") << u"lan:dev%1:s%zz:x"_qs << 1 << u"dev%1"_qs << u"s%zz"_qs
                                                      << u"x"_qs << true << u"lan:dev%251:s%25zz:x"_qs << u"s%zz/x"_qs;

    // Qt resource paths parse, but name no file.
    QTest::newRow("qt resource path") << u":/translations/en.json"_qs << 0 << QString() << QString()
                                      << u":/translations/en.json"_qs << true << u"local::/translations/en.json"_qs
                                      << u":/translations/en.json"_qs;
    QTest::newRow("local resource alias") << u"local::secret"_qs << 0 << QString() << QString() << u":secret"_qs << true
                                          << u"local::secret"_qs << u":secret"_qs;
}

void TestFileEndpointId::parse()
{
    QFETCH(QString, text);
    const FileEndpointId id = FileEndpointId::parse(text);
    QTEST(int(id.kind), "kind");
    QTEST(id.deviceId, "device");
    QTEST(id.shareId, "share");
    QTEST(id.path, "path");
    QTEST(id.isValid(), "valid");
    QTEST(id.toString(), "roundTrip");
    QTEST(id.displayPath(), "display");
    QCOMPARE(FileEndpointId::isLanEncoded(text), text.trimmed().startsWith(u"lan:"_qs));
    // Whatever was read, its text form reads back as the same identifier.
    QCOMPARE(FileEndpointId::parse(id.toString()), id);
}

void TestFileEndpointId::idsWithColonsRoundTrip_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("path");
    QTest::newRow("colon in device") << u"fe80::1"_qs << u"share"_qs << u"a/b.ts"_qs;
    QTest::newRow("colon in share") << u"dev"_qs << u"TV:2024"_qs << QString();
    QTest::newRow("colons everywhere") << u"a:b"_qs << u":c:"_qs << u"x:y/z:"_qs;
    QTest::newRow("escape-like text") << u"%3A"_qs << u"%25"_qs << u"%3A"_qs;
    QTest::newRow("percent at the end") << u"dev%"_qs << u"s%3"_qs << u"p"_qs;
}

void TestFileEndpointId::idsWithColonsRoundTrip()
{
    QFETCH(QString, device);
    QFETCH(QString, share);
    QFETCH(QString, path);
    const FileEndpointId id = FileEndpointId::lan(device, share, path);
    const FileEndpointId back = FileEndpointId::parse(id.toString());
    QCOMPARE(back, id);
    QCOMPARE(back.deviceId, device);
    QCOMPARE(back.shareId, share);
    QCOMPARE(decodeEndpointList(encodeEndpointList({id})), QList<FileEndpointId>{id});
}

void TestFileEndpointId::fileSystemPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fileSystem");
    QTest::newRow("absolute") << u"local:/data/a.ts"_qs << true;
    QTest::newRow("absolute with trailing space") << u"local:/data/a.ts "_qs << true;
    QTest::newRow("root") << u"local:/"_qs << true;
    QTest::newRow("qt resource") << u":/translations/en.json"_qs << false;
    QTest::newRow("qt resource with prefix") << u"local::/translations/en.json"_qs << false;
    QTest::newRow("resource alias") << u"local::secret"_qs << false;
    QTest::newRow("relative") << u"local:data/a.ts"_qs << false;
    QTest::newRow("climbing") << u"local:../../etc/passwd"_qs << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("lan") << u"lan:d:s:x"_qs << false;
    QTest::newRow("nul inside") << QStringLiteral("local:/tmp/a") + QChar(0) + QStringLiteral("/etc/passwd") << false;
}

void TestFileEndpointId::fileSystemPath()
{
    QFETCH(QString, text);
    QTEST(FileEndpointId::parse(text).isFileSystemPath(), "fileSystem");
}

void TestFileEndpointId::lanFactoryTrimsAndNormalises()
{
    const FileEndpointId id = FileEndpointId::lan(u" dev1 "_qs, u" shareA "_qs, u"\\a\\\\b\\"_qs);
    QCOMPARE(id.deviceId, u"dev1"_qs);
    QCOMPARE(id.shareId, u"shareA"_qs);
    QCOMPARE(id.path, u"a/b"_qs);
    // Spaces and dot segments survive the protocol form.
    QCOMPARE(FileEndpointId::lan(u"d"_qs, u"s"_qs, u"/ x /../y"_qs).path, u" x /../y"_qs);
}

void TestFileEndpointId::relativeChildPath_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("descendant");
    QTest::addColumn<QString>("expected");
    QTest::newRow("share root") << u"lan:d:s:"_qs << u"lan:d:s:a/b"_qs << u"a/b"_qs;
    QTest::newRow("one level") << u"lan:d:s:a"_qs << u"lan:d:s:a/b"_qs << u"b"_qs;
    QTest::newRow("prefix without separator") << u"lan:d:s:a"_qs << u"lan:d:s:ab"_qs << QString();
    QTest::newRow("equal") << u"lan:d:s:a"_qs << u"lan:d:s:a"_qs << QString();
    QTest::newRow("other share") << u"lan:d:s:a"_qs << u"lan:d:t:a/b"_qs << QString();
    QTest::newRow("kinds differ") << u"local:/a"_qs << u"lan:d:s:a/b"_qs << QString();
    QTest::newRow("local case-sensitive") << u"local:/A"_qs << u"local:/a/b"_qs << QString();
    QTest::newRow("local below") << u"local:/a"_qs << u"local:/a/b/c.ts"_qs << u"b/c.ts"_qs;
    QTest::newRow("local below root") << u"local:/"_qs << u"local:/a/b"_qs << u"a/b"_qs;
}

void TestFileEndpointId::relativeChildPath()
{
    QFETCH(QString, base);
    QFETCH(QString, descendant);
    QTEST(FileEndpointId::parse(base).relativeChildPath(FileEndpointId::parse(descendant)), "expected");
}

void TestFileEndpointId::child()
{
    const FileEndpointId root = FileEndpointId::parse(u"lan:d:s:"_qs);
    QCOMPARE(root.child(QString()), root);
    QCOMPARE(root.child(u"/"_qs), root);
    QCOMPARE(root.child(u"x"_qs).path, u"x"_qs);
    QCOMPARE(root.child(u"x"_qs).child(u"y\\z"_qs).path, u"x/y/z"_qs);
    const FileEndpointId local = FileEndpointId::local(u"/videos"_qs);
    QCOMPARE(local.child(u"rec/a.ts"_qs).path, u"/videos/rec/a.ts"_qs);
    QCOMPARE(local.child(u"/other"_qs).path, u"/other"_qs);
    // Linux names: a backslash and a leading ':' are ordinary characters.
    QCOMPARE(local.child(u"a\\b.ts"_qs).path, u"/videos/a\\b.ts"_qs);
    QCOMPARE(local.child(u":secret"_qs).path, u"/videos/:secret"_qs);
    QVERIFY(local.child(u":secret"_qs).isFileSystemPath());
    QCOMPARE(local.child(u"sub/ x "_qs).path, u"/videos/sub/ x "_qs);
    QCOMPARE(FileEndpointId::local(u"/"_qs).child(u"a"_qs).path, u"/a"_qs);
    QCOMPARE(local.child(u"."_qs), local);
}

void TestFileEndpointId::sameLanDevice()
{
    FileEndpointId a;
    a.kind = Kind::Lan;
    FileEndpointId b = a;
    QVERIFY(!a.sameLanDevice(b));
    QVERIFY(FileEndpointId::lan(u"d"_qs, u"s"_qs, {}).sameLanDevice(FileEndpointId::lan(u"d"_qs, u"t"_qs, u"x"_qs)));
    QVERIFY(!FileEndpointId::lan(u"d"_qs, u"s"_qs, {}).sameLanDevice(FileEndpointId::lan(u"D"_qs, u"s"_qs, {})));
    QVERIFY(!FileEndpointId::local(u"/a"_qs).sameLanDevice(FileEndpointId::local(u"/a"_qs)));
}

void TestFileEndpointId::settingsJson()
{
    const FileEndpointId lan = FileEndpointId::lan(u"d"_qs, u"s"_qs, u"a/b"_qs);
    const QJsonObject o = lan.toSettingsJson();
    QCOMPARE(o.value(u"type"_qs).toString(), u"lan"_qs);
    QCOMPARE(o.value(u"path"_qs).toString(), u"a/b"_qs);
    QCOMPARE(FileEndpointId::fromSettingsJson(o), lan);

    const QJsonObject local = FileEndpointId::local(u"/x/y"_qs).toSettingsJson();
    QVERIFY(!local.contains(u"deviceId"_qs));
    QCOMPARE(FileEndpointId::fromSettingsJson(local), FileEndpointId::local(u"/x/y"_qs));

    QJsonObject upper = o;
    upper.insert(u"type"_qs, u"LAN"_qs);
    const FileEndpointId fromUpper = FileEndpointId::fromSettingsJson(upper);
    QCOMPARE(fromUpper.kind, Kind::Local);
    QCOMPARE(fromUpper.path, u"a/b"_qs);
}

void TestFileEndpointId::storedVariant()
{
    QCOMPARE(FileEndpointId::fromStoredVariant(QVariant()), FileEndpointId());
    QCOMPARE(FileEndpointId::fromStoredVariant(QVariantMap()), FileEndpointId());
    QCOMPARE(FileEndpointId::fromStoredVariant(u"{not json"_qs), FileEndpointId::local(u"{not json"_qs));
    QCOMPARE(FileEndpointId::fromStoredVariant(u" {\"type\":\"lan\",\"deviceId\":\"d\",\"shareId\":\"s\",\"path\":\"p\"} "_qs),
             FileEndpointId::lan(u"d"_qs, u"s"_qs, u"p"_qs));
    QVariantMap map;
    map.insert(u"type"_qs, u"local"_qs);
    map.insert(u"path"_qs, u"/m"_qs);
    QCOMPARE(FileEndpointId::fromStoredVariant(map), FileEndpointId::local(u"/m"_qs));
    QCOMPARE(FileEndpointId::fromStoredVariant(u"lan:d:s:x"_qs), FileEndpointId::lan(u"d"_qs, u"s"_qs, u"x"_qs));
    QCOMPARE(FileEndpointId::fromStoredVariant(u"/plain \n"_qs), FileEndpointId::local(u"/plain "_qs));
    QCOMPARE(FileEndpointId::fromStoredVariant(u"  local:/plain "_qs), FileEndpointId::local(u"/plain "_qs));
    QCOMPARE(FileEndpointId::fromStoredVariant(u"lan:a%3Ab:s:x"_qs), FileEndpointId::lan(u"a:b"_qs, u"s"_qs, u"x"_qs));
    QCOMPARE(FileEndpointId::fromStoredVariant(u"   "_qs), FileEndpointId());
}

void TestFileEndpointId::listCodec()
{
    const QList<FileEndpointId> ids{FileEndpointId::local(u"/a"_qs), FileEndpointId::lan(u"d"_qs, u"s"_qs, {})};
    const QStringList texts = encodeEndpointList(ids);
    QCOMPARE(texts, (QStringList{u"local:/a"_qs, u"lan:d:s:"_qs}));
    QCOMPARE(decodeEndpointList(texts), ids);

    const QList<FileEndpointId> decoded = decodeEndpointList({QString(), u"lan:broken"_qs, u"/b"_qs});
    QCOMPARE(decoded.size(), 2);
    QVERIFY(decoded.at(0).isLan());
    QVERIFY(!decoded.at(0).isValid());
    QCOMPARE(decoded.at(1), FileEndpointId::local(u"/b"_qs));
}

PELMORA_TEST_MAIN(TestFileEndpointId)
#include "tst_fileendpointid.moc"
