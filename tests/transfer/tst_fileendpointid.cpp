#include "TestSupport.h"

#include "transfer/engine/FileEndpointId.h"

using Kind = FileEndpointId::Kind;

class TestFileEndpointId : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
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
    QTest::newRow("local trimmed and cleaned") << u"  local:/videos/../tv  "_qs << 0 << QString() << QString() << u"/tv"_qs
                                               << true << u"local:/tv"_qs << u"/tv"_qs;
    QTest::newRow("bare path") << u"/videos//rec/"_qs << 0 << QString() << QString() << u"/videos/rec"_qs << true
                               << u"local:/videos/rec"_qs << u"/videos/rec"_qs;
    QTest::newRow("empty") << QString() << 0 << QString() << QString() << QString() << false << u"local:"_qs << QString();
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
    QCOMPARE(FileEndpointId::fromStoredVariant(u" /plain "_qs), FileEndpointId::local(u"/plain"_qs));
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
