#include "TestSupport.h"

#include "lan/service/LanDiscoveryProtocol.h"

#include <QHostAddress>

using namespace LanDiscoveryProtocol;

namespace {

QByteArray discoveryProtocolJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject discoveryProtocolResponse()
{
    return QJsonDocument::fromJson(buildDiscoverResponse(QStringLiteral("0123456789abcdef"), QStringLiteral("peer-1"),
                                                         QStringLiteral("書斎"), QStringLiteral("desktop"),
                                                         QStringLiteral("linux"), 45820, 3))
        .object();
}

} // namespace

class TestLanDiscoveryProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requestVersions_data();
    void requestVersions();
    void requestIds_data();
    void requestIds();
    void responseFields_data();
    void responseFields();
    void sizes();
    void builders();
    void senderAddresses();
};

void TestLanDiscoveryProtocol::requestVersions_data()
{
    QTest::addColumn<QJsonValue>("version");
    QTest::addColumn<QJsonValue>("discoveryVersion");
    QTest::addColumn<bool>("valid");
    const QJsonValue absent = QJsonValue(QJsonValue::Undefined);
    QTest::newRow("both 1") << QJsonValue(1) << QJsonValue(1) << true;
    QTest::newRow("only version") << QJsonValue(1) << absent << true;
    QTest::newRow("disagree") << QJsonValue(1) << QJsonValue(2) << false;
    QTest::newRow("only discovery 2") << absent << QJsonValue(2) << false;
    QTest::newRow("1.0") << QJsonValue(1.0) << absent << true;
    QTest::newRow("1.5") << QJsonValue(1.5) << absent << false;
    QTest::newRow("string") << QJsonValue(QStringLiteral("1")) << absent << false;
    QTest::newRow("bool") << QJsonValue(true) << absent << false;
    QTest::newRow("1001") << QJsonValue(1001) << absent << false;
    QTest::newRow("none") << absent << absent << false;
}

void TestLanDiscoveryProtocol::requestVersions()
{
    QFETCH(QJsonValue, version);
    QFETCH(QJsonValue, discoveryVersion);
    QFETCH(bool, valid);
    QJsonObject object{{QStringLiteral("service"), QStringLiteral("Pelmora")},
                       {QStringLiteral("message"), QStringLiteral("discover")},
                       {QStringLiteral("requestId"), QStringLiteral("0123456789abcdef")}};
    if (!version.isUndefined())
        object.insert(QStringLiteral("version"), version);
    if (!discoveryVersion.isUndefined())
        object.insert(QStringLiteral("discoveryVersion"), discoveryVersion);
    const DiscoverRequest request = parseDiscoverRequest(discoveryProtocolJson(object));
    QCOMPARE(request.valid, valid);
    QCOMPARE(request.discoveryVersion, valid ? 1 : 0);
}

void TestLanDiscoveryProtocol::requestIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("uuid") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")
                          << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    QTest::newRow("blanks around") << QStringLiteral("  abcdefgh  ") << QStringLiteral("abcdefgh");
    QTest::newRow("7 chars") << QStringLiteral("abcdefg") << QString();
    QTest::newRow("65 chars") << QString(65, QLatin1Char('a')) << QString();
    QTest::newRow("inner blank") << QStringLiteral("abcd efgh") << QString();
    QTest::newRow("underscore") << QStringLiteral("abcd_efgh") << QString();
    QTest::newRow("dot") << QStringLiteral("abcd.efgh") << QString();
}

void TestLanDiscoveryProtocol::requestIds()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    const QJsonObject object{{QStringLiteral("service"), QStringLiteral("Pelmora")},
                             {QStringLiteral("message"), QStringLiteral("discover")},
                             {QStringLiteral("version"), 1},
                             {QStringLiteral("requestId"), id}};
    const DiscoverRequest request = parseDiscoverRequest(discoveryProtocolJson(object));
    QCOMPARE(request.valid, !expected.isEmpty());
    QCOMPARE(request.requestId, expected);
    QCOMPARE(buildDiscoverRequest(id).isEmpty(), expected.isEmpty());
}

void TestLanDiscoveryProtocol::responseFields_data()
{
    QTest::addColumn<QByteArray>("keyBytes");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("fieldBytes"); // what to compare when valid
    QTest::addColumn<QByteArray>("expectedBytes");
    QTest::newRow("name 129 units") << QByteArray("deviceName") << QJsonValue(QString(129, QLatin1Char('n'))) << false << QByteArray("") << QByteArray("");
    QTest::newRow("name of controls") << QByteArray("deviceName") << QJsonValue(QStringLiteral("\t\n\u200b")) << false << QByteArray("") << QByteArray("");
    QTest::newRow("name with break") << QByteArray("deviceName") << QJsonValue(QStringLiteral("居\n間")) << true << QByteArray("deviceName")
                                     << QStringLiteral("居間").toUtf8();
    QTest::newRow("empty type") << QByteArray("deviceType") << QJsonValue(QString()) << true << QByteArray("deviceType") << QByteArray("unknown");
    QTest::newRow("messy type") << QByteArray("deviceType") << QJsonValue(QStringLiteral("  Desk Top!  ")) << true << QByteArray("deviceType")
                                << QByteArray("desktop");
    QTest::newRow("long token") << QByteArray("platform") << QJsonValue(QString(40, QLatin1Char('X'))) << true << QByteArray("platform")
                                << QByteArray(32, 'x');
    QTest::newRow("type not text") << QByteArray("deviceType") << QJsonValue(3) << false << QByteArray("") << QByteArray("");
    QTest::newRow("port 0") << QByteArray("tcpPort") << QJsonValue(0) << false << QByteArray("") << QByteArray("");
    QTest::newRow("port 65536") << QByteArray("tcpPort") << QJsonValue(65536) << false << QByteArray("") << QByteArray("");
    QTest::newRow("port 80.5") << QByteArray("tcpPort") << QJsonValue(80.5) << false << QByteArray("") << QByteArray("");
    // Peers speak protocol 3 only: an older one is listed but not compatible.
    QTest::newRow("protocol 2") << QByteArray("protocolVersion") << QJsonValue(2) << true << QByteArray("compatible") << QByteArray("false");
    QTest::newRow("discovery 2") << QByteArray("discoveryVersion") << QJsonValue(2) << false << QByteArray("") << QByteArray("");
    QTest::newRow("other case service") << QByteArray("service") << QJsonValue(QStringLiteral("pelmora")) << false << QByteArray("") << QByteArray("");
    QTest::newRow("device id with slash") << QByteArray("deviceId") << QJsonValue(QStringLiteral("a/b")) << false << QByteArray("") << QByteArray("");
}

void TestLanDiscoveryProtocol::responseFields()
{
    QFETCH(QByteArray, keyBytes);
    QFETCH(QJsonValue, value);
    QFETCH(bool, valid);
    QFETCH(QByteArray, fieldBytes);
    QFETCH(QByteArray, expectedBytes);
    const QString key = QString::fromLatin1(keyBytes);
    const QString field = QString::fromLatin1(fieldBytes);
    const QString expected = QString::fromUtf8(expectedBytes);
    QJsonObject object = discoveryProtocolResponse();
    object.insert(key, value);
    if (key == QLatin1String("discoveryVersion"))
        object.insert(QStringLiteral("version"), value); // both agree: version 2 is read, not compatible
    const LanDiscoveredDevice device = parseDiscoverResponse(discoveryProtocolJson(object));
    if (key == QLatin1String("discoveryVersion")) {
        QVERIFY(!device.deviceId.isEmpty());
        QVERIFY(!device.compatible);
        return;
    }
    QCOMPARE(!device.deviceId.isEmpty(), valid);
    if (!valid) {
        QVERIFY(device.receivedAt.isNull());
        QCOMPARE(device.tcpPort, quint16(0));
        return;
    }
    if (field == QLatin1String("deviceName"))
        QCOMPARE(device.deviceName, expected);
    else if (field == QLatin1String("deviceType"))
        QCOMPARE(device.deviceType, expected);
    else if (field == QLatin1String("platform"))
        QCOMPARE(device.platform, expected);
    else if (field == QLatin1String("compatible"))
        QCOMPARE(device.compatible, expected == QLatin1String("true"));
}

void TestLanDiscoveryProtocol::sizes()
{
    QVERIFY(parseDiscoverResponse(QByteArray()).deviceId.isEmpty());
    QVERIFY(!parseDiscoverRequest(QByteArray()).valid);
    // Pad a valid response with blanks inside the JSON to exact sizes.
    const QByteArray base = discoveryProtocolJson(discoveryProtocolResponse());
    auto padded = [&base](int size) {
        QByteArray bytes = base;
        bytes.insert(1, QByteArray(size - base.size(), ' '));
        return bytes;
    };
    QCOMPARE(padded(2048).size(), 2048);
    QVERIFY(!parseDiscoverResponse(padded(2048)).deviceId.isEmpty());
    QVERIFY(parseDiscoverResponse(padded(2049)).deviceId.isEmpty());
}

void TestLanDiscoveryProtocol::builders()
{
    const LanDiscoveredDevice device =
        parseDiscoverResponse(buildDiscoverResponse(QStringLiteral("0123456789abcdef"), QStringLiteral("peer-1"),
                                                    QString(), QStringLiteral("desktop"), QStringLiteral("linux"), 45820, 3));
    QCOMPARE(device.deviceName, QStringLiteral("Pelmora"));
    QVERIFY(device.compatible);
    QVERIFY(device.receivedAt.isValid());
    QVERIFY(device.address.isEmpty() && device.addresses.isEmpty());
    QVERIFY(buildDiscoverResponse(QStringLiteral("0123456789abcdef"), QStringLiteral("peer-1"), QStringLiteral("x"),
                                  QStringLiteral("desktop"), QStringLiteral("linux"), 0, 2)
                .isEmpty());
    QVERIFY(buildDiscoverResponse(QStringLiteral("0123456789abcdef"), QStringLiteral("a/b"), QStringLiteral("x"),
                                  QStringLiteral("desktop"), QStringLiteral("linux"), 45820, 2)
                .isEmpty());
    const DiscoverRequest request = parseDiscoverRequest(buildDiscoverRequest(QStringLiteral("0123456789abcdef")));
    QVERIFY(request.valid);
    QVERIFY(!buildDiscoverRequest(QStringLiteral("x")).size());
}

void TestLanDiscoveryProtocol::senderAddresses()
{
    QCOMPARE(senderIpv4Address(QHostAddress(QStringLiteral("::ffff:10.0.0.7"))), QStringLiteral("10.0.0.7"));
    QCOMPARE(senderIpv4Address(QHostAddress(QStringLiteral("192.168.1.4"))), QStringLiteral("192.168.1.4"));
    QVERIFY(senderIpv4Address(QHostAddress(QStringLiteral("fe80::1"))).isEmpty());
}

PELMORA_TEST_MAIN(TestLanDiscoveryProtocol)
#include "tst_landiscoveryprotocol.moc"
