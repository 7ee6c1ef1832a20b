#include "TestSupport.h"

#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"

#include <QMimeData>

class TestNativeFileUrl : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void otherUrls();
};

void TestNativeFileUrl::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoded"); // the URL as other programs read it
    QTest::newRow("ascii") << QByteArray("/data/a b.ts") << QByteArray("file:///data/a%20b.ts");
    QTest::newRow("utf-8") << QByteArray("/data/\xe9\x8c\xb2.ts") << QByteArray("file:///data/%E9%8C%B2.ts");
    QTest::newRow("shift_jis") << QByteArray("/data/\x98\x5e\x89\xe6.ts") << QByteArray("file:///data/%98%5E%89%E6.ts");
    QTest::newRow("percent and hash") << QByteArray("/data/100%#1.ts") << QByteArray("file:///data/100%25%231.ts");
}

void TestNativeFileUrl::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoded);
    const QString path = NativePath::decode(bytes);
    const QUrl url = NativeFileUrl::fromPath(path);
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toEncoded(), encoded);
    QCOMPARE(NativePath::encode(NativeFileUrl::toPath(url)), bytes);

    // Through a URL list on MIME data, as a clipboard or a drag carries it.
    QMimeData mime;
    mime.setUrls({url});
    QCOMPARE(NativePath::encode(NativeFileUrl::toPath(mime.urls().value(0))), bytes);
    // Read back from the text form another program writes.
    QCOMPARE(NativePath::encode(NativeFileUrl::toPath(QUrl::fromEncoded(encoded))), bytes);
}

void TestNativeFileUrl::otherUrls()
{
    QCOMPARE(NativeFileUrl::toPath(QUrl(QStringLiteral("https://example.org/a.ts"))), QString());
    QCOMPARE(NativeFileUrl::toPath(QUrl()), QString());
    QCOMPARE(NativeFileUrl::fromPath(QString()), QUrl());
    QCOMPARE(NativeFileUrl::toPath(QUrl(QStringLiteral("file://nas/share/a.ts"))), QStringLiteral("//nas/share/a.ts"));
}

PELMORA_TEST_MAIN(TestNativeFileUrl)
#include "tst_nativefileurl.moc"
