#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanDiscoveryFirewall.h"
#include "lan/service/LanDiscoveryProtocol.h"
#include "lan/service/LanDiscoveryResponder.h"
#include "lan/service/LanDiscoveryService.h"
#include "FakeDiscoveryFirewall.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUdpSocket>

using namespace LanDiscoveryProtocol;
using namespace Qt::StringLiterals;

namespace {

const QString kDiscoveryTestId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

QJsonObject discoveryTestRequestObject()
{
    QJsonObject o;
    o.insert(QStringLiteral("service"), QStringLiteral("Pelmora"));
    o.insert(QStringLiteral("message"), QStringLiteral("discover"));
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("discoveryVersion"), 1);
    o.insert(QStringLiteral("requestId"), kDiscoveryTestId);
    return o;
}

QJsonObject discoveryTestResponseObject()
{
    QJsonObject o;
    o.insert(QStringLiteral("service"), QStringLiteral("Pelmora"));
    o.insert(QStringLiteral("message"), QStringLiteral("discover_response"));
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("discoveryVersion"), 1);
    o.insert(QStringLiteral("requestId"), kDiscoveryTestId);
    o.insert(QStringLiteral("deviceId"), QStringLiteral("dev-1.a_b"));
    o.insert(QStringLiteral("deviceName"), QStringLiteral("書斎PC"));
    o.insert(QStringLiteral("deviceType"), QStringLiteral("desktop"));
    o.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    o.insert(QStringLiteral("tcpPort"), 45820);
    o.insert(QStringLiteral("protocolVersion"), 3);
    return o;
}

// Applies "member=<json value>" or "-member" edits to an object.
QByteArray discoveryTestEdited(QJsonObject object, const QStringList &edits)
{
    for (const QString &edit : edits) {
        if (edit.startsWith(QLatin1Char('-'))) {
            object.remove(edit.mid(1));
            continue;
        }
        const int eq = edit.indexOf(QLatin1Char('='));
        const QString member = edit.left(eq);
        const QByteArray wrapped = "[" + edit.mid(eq + 1).toUtf8() + "]";
        const QJsonDocument doc = QJsonDocument::fromJson(wrapped);
        Q_ASSERT(doc.isArray());
        object.insert(member, doc.array().at(0));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A datagram of exactly `size` bytes: a valid request padded by an extra member.
QByteArray discoveryTestPaddedRequest(int size)
{
    QJsonObject o = discoveryTestRequestObject();
    o.insert(QStringLiteral("pad"), QString());
    const int base = QJsonDocument(o).toJson(QJsonDocument::Compact).size();
    o.insert(QStringLiteral("pad"), QString(size - base, QLatin1Char('x')));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QStringList discoveryTestLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines << args.at(0).toString();
    return lines;
}

quint16 discoveryTestFreeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::AnyIPv4, 0))
        return 0;
    return probe.localPort();
}

QtMessageHandler g_discoveryTestPreviousHandler = nullptr;
QStringList g_discoveryTestMessages;

void discoveryTestMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg)
        g_discoveryTestMessages << message;
    if (g_discoveryTestPreviousHandler)
        g_discoveryTestPreviousHandler(type, context, message);
}

} // namespace

class TestLanDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void requestParsing_data();
    void requestParsing();
    void responseParsing_data();
    void responseParsing();
    void builders_data();
    void builders();
    void datagramSizes();
    void randomAndTruncatedDatagrams();
    void senderAddresses_data();
    void senderAddresses();
    void logLineSkipsBlank();

    void rateLimits_data();
    void rateLimits();
    void switchedOffAnswersNothing();
    void rateTablesStayCapped();
    void answersOverLoopbackUdp();
    void invalidDatagramsLoggedOncePerInterval();

    void firewallStep_data();
    void firewallStep();
    void serviceFollowsSettings();
    void serviceOnLinuxLogsPortToAllow();
    void serviceBindFailure();

private:
    FakeDiscoveryFirewall m_firewall;
};

void TestLanDiscovery::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("landiscovery"));
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    LanSettings::setEnabled(true);
    LanSettings::setDiscoveryEnabled(true);
    LanSettings::setDeviceName(QStringLiteral("テストPC"));
    m_firewall.clear();
    m_firewall.setManaged(true);
    m_firewall.setFailure(0);
    m_firewall.setDropsUnicastReplies(false);
    DiscoveryFirewall::setInstance(&m_firewall);
}

void TestLanDiscovery::cleanup()
{
    DiscoveryFirewall::setInstance(nullptr);
    LanClock::useSystemTime();
}

void TestLanDiscovery::requestParsing_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("requestId");

    const QString id = kDiscoveryTestId;
    QTest::newRow("complete") << QStringList() << true << id;
    QTest::newRow("only version") << QStringList { u"-discoveryVersion"_s } << true << id;
    QTest::newRow("only discoveryVersion") << QStringList { u"-version"_s } << true << id;
    QTest::newRow("no version at all") << QStringList { u"-version"_s, u"-discoveryVersion"_s } << false << QString();
    QTest::newRow("versions differ") << QStringList { u"discoveryVersion=2"_s } << false << QString();
    QTest::newRow("discoveryVersion 2 alone") << QStringList { u"-version"_s, u"discoveryVersion=2"_s } << false << QString();
    QTest::newRow("version 1.0 whole") << QStringList { u"-discoveryVersion"_s, u"version=1.0"_s } << true << id;
    QTest::newRow("version 1.5") << QStringList { u"-discoveryVersion"_s, u"version=1.5"_s } << false << QString();
    QTest::newRow("version text") << QStringList { u"-discoveryVersion"_s, u"version=\"1\""_s } << false << QString();
    QTest::newRow("version bool") << QStringList { u"-discoveryVersion"_s, u"version=true"_s } << false << QString();
    QTest::newRow("version 1001") << QStringList { u"-discoveryVersion"_s, u"version=1001"_s } << false << QString();
    QTest::newRow("other case service") << QStringList { u"service=\"pelmora\""_s } << false << QString();
    QTest::newRow("other product") << QStringList { u"service=\"Other\""_s } << false << QString();
    QTest::newRow("no service") << QStringList { u"-service"_s } << false << QString();
    QTest::newRow("response message") << QStringList { u"message=\"discover_response\""_s } << false << QString();
    QTest::newRow("id 7 chars") << QStringList { u"requestId=\"abcdefg\""_s } << false << QString();
    QTest::newRow("id 8 chars") << QStringList { u"requestId=\"abcdefgh\""_s } << true << QStringLiteral("abcdefgh");
    QTest::newRow("id 64 chars") << QStringList { u"requestId=\""_s + QString(64, QLatin1Char('a')) + u"\""_s } << true << QString(64, QLatin1Char('a'));
    QTest::newRow("id 65 chars") << QStringList { u"requestId=\""_s + QString(65, QLatin1Char('a')) + u"\""_s } << false << QString();
    QTest::newRow("id inner space") << QStringList { u"requestId=\"abcd efgh\""_s } << false << QString();
    QTest::newRow("id underscore") << QStringList { u"requestId=\"abcd_efgh\""_s } << false << QString();
    QTest::newRow("id dot") << QStringList { u"requestId=\"abcd.efgh\""_s } << false << QString();
    QTest::newRow("id braces") << QStringList { u"requestId=\"{"_s + id + u"}\""_s } << false << QString();
    QTest::newRow("id trimmed") << QStringList { u"requestId=\"  "_s + id + u" \""_s } << true << id;
    QTest::newRow("id other script") << QStringList { u"requestId=\"試験用の要求番号\""_s } << true << QStringLiteral("試験用の要求番号");
    QTest::newRow("id number") << QStringList { u"requestId=12345678"_s } << false << QString();
    QTest::newRow("id missing") << QStringList { u"-requestId"_s } << false << QString();
}

void TestLanDiscovery::requestParsing()
{
    QFETCH(QStringList, edits);
    QFETCH(bool, valid);
    QFETCH(QString, requestId);
    const DiscoverRequest request = parseDiscoverRequest(discoveryTestEdited(discoveryTestRequestObject(), edits));
    QCOMPARE(request.valid, valid);
    QCOMPARE(request.requestId, requestId);
    QCOMPARE(request.discoveryVersion, valid ? 1 : 0);
}

void TestLanDiscovery::responseParsing_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("member"); // record member checked
    QTest::addColumn<QString>("expected");

    QTest::newRow("complete") << QStringList() << true << u"compatible"_s << u"true"_s;
    QTest::newRow("platform linux") << QStringList() << true << u"platform"_s << u"linux"_s;
    QTest::newRow("protocol 2 not compatible") << QStringList { u"protocolVersion=2"_s } << true << u"compatible"_s << u"false"_s;
    QTest::newRow("protocol 4 not compatible") << QStringList { u"protocolVersion=4"_s } << true << u"compatible"_s << u"false"_s;
    QTest::newRow("discovery 2 not compatible") << QStringList { u"version=2"_s, u"discoveryVersion=2"_s } << true << u"compatible"_s << u"false"_s;
    QTest::newRow("versions differ") << QStringList { u"version=2"_s } << false << u""_s << u""_s;
    QTest::newRow("other case service") << QStringList { u"service=\"PELMORA\""_s } << false << u""_s << u""_s;
    QTest::newRow("request message") << QStringList { u"message=\"discover\""_s } << false << u""_s << u""_s;
    QTest::newRow("port 0") << QStringList { u"tcpPort=0"_s } << false << u""_s << u""_s;
    QTest::newRow("port 65536") << QStringList { u"tcpPort=65536"_s } << false << u""_s << u""_s;
    QTest::newRow("port 80.5") << QStringList { u"tcpPort=80.5"_s } << false << u""_s << u""_s;
    QTest::newRow("port text") << QStringList { u"tcpPort=\"80\""_s } << false << u""_s << u""_s;
    QTest::newRow("port 65535") << QStringList { u"tcpPort=65535"_s } << true << u"tcpPort"_s << u"65535"_s;
    QTest::newRow("protocol 1001") << QStringList { u"protocolVersion=1001"_s } << false << u""_s << u""_s;
    QTest::newRow("protocol missing") << QStringList { u"-protocolVersion"_s } << false << u""_s << u""_s;
    QTest::newRow("name 128 units") << QStringList { u"deviceName=\""_s + QString(128, QLatin1Char('n')) + u"\""_s } << true << u"deviceName"_s << QString(128, QLatin1Char('n'));
    QTest::newRow("name 129 units") << QStringList { u"deviceName=\""_s + QString(129, QLatin1Char('n')) + u"\""_s } << false << u""_s << u""_s;
    QTest::newRow("name only controls") << QStringList { u"deviceName=\"\\t\\n\\u200b\\r\""_s } << false << u""_s << u""_s;
    QTest::newRow("name inner break") << QStringList { u"deviceName=\"Study\\nPC\""_s } << true << u"deviceName"_s << u"StudyPC"_s;
    QTest::newRow("name trimmed") << QStringList { u"deviceName=\"  PC  \""_s } << true << u"deviceName"_s << u"PC"_s;
    QTest::newRow("device id slash") << QStringList { u"deviceId=\"a/b\""_s } << false << u""_s << u""_s;
    QTest::newRow("device id 129") << QStringList { u"deviceId=\""_s + QString(129, QLatin1Char('d')) + u"\""_s } << false << u""_s << u""_s;
    QTest::newRow("device id missing") << QStringList { u"-deviceId"_s } << false << u""_s << u""_s;
    QTest::newRow("request id short") << QStringList { u"requestId=\"abc\""_s } << false << u""_s << u""_s;
    QTest::newRow("type empty is unknown") << QStringList { u"deviceType=\"\""_s } << true << u"deviceType"_s << u"unknown"_s;
    QTest::newRow("type cleaned") << QStringList { u"deviceType=\"  Desk Top! \""_s } << true << u"deviceType"_s << u"desktop"_s;
    QTest::newRow("type 40 letters cut") << QStringList { u"deviceType=\""_s + QString(40, QLatin1Char('Q')) + u"\""_s } << true << u"deviceType"_s << QString(32, QLatin1Char('q'));
    QTest::newRow("type number") << QStringList { u"deviceType=5"_s } << false << u""_s << u""_s;
    QTest::newRow("platform missing") << QStringList { u"-platform"_s } << false << u""_s << u""_s;
    QTest::newRow("platform surrogate dropped") << QStringList { u"platform=\"li\\ud83d\\ude00nux\""_s } << true << u"platform"_s << u"linux"_s;
}

void TestLanDiscovery::responseParsing()
{
    QFETCH(QStringList, edits);
    QFETCH(bool, valid);
    QFETCH(QString, member);
    QFETCH(QString, expected);
    const LanDiscoveredDevice device = parseDiscoverResponse(discoveryTestEdited(discoveryTestResponseObject(), edits));
    QCOMPARE(!device.deviceId.isEmpty(), valid);
    if (!valid) {
        QVERIFY(device.requestId.isEmpty() && device.deviceName.isEmpty() && device.platform.isEmpty());
        QCOMPARE(device.tcpPort, quint16(0));
        QCOMPARE(device.compatible, false);
        QVERIFY(device.receivedAt.isNull());
        return;
    }
    QVERIFY(device.receivedAt.isValid());
    QCOMPARE(device.receivedAt.timeSpec(), Qt::UTC);
    QVERIFY(device.address.isEmpty() && device.addresses.isEmpty());
    QString actual;
    if (member == QLatin1String("compatible"))
        actual = device.compatible ? QStringLiteral("true") : QStringLiteral("false");
    else if (member == QLatin1String("platform"))
        actual = device.platform;
    else if (member == QLatin1String("deviceName"))
        actual = device.deviceName;
    else if (member == QLatin1String("deviceType"))
        actual = device.deviceType;
    else if (member == QLatin1String("tcpPort"))
        actual = QString::number(device.tcpPort);
    QCOMPARE(actual, expected);
}

void TestLanDiscovery::builders_data()
{
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("built");
    QTest::addColumn<QString>("writtenName");

    QTest::newRow("usual") << kDiscoveryTestId << u"dev-1"_s << u"書斎PC"_s << 45820 << true << u"書斎PC"_s;
    QTest::newRow("empty name writes Pelmora") << kDiscoveryTestId << u"dev-1"_s << u""_s << 45820 << true << u"Pelmora"_s;
    QTest::newRow("control-only name writes Pelmora") << kDiscoveryTestId << u"dev-1"_s << u"\t\u200b"_s << 45820 << true << u"Pelmora"_s;
    QTest::newRow("long name cut to 128") << kDiscoveryTestId << u"dev-1"_s << QString(300, QLatin1Char('n')) << 45820 << true << QString(128, QLatin1Char('n'));
    QTest::newRow("port 0") << kDiscoveryTestId << u"dev-1"_s << u"PC"_s << 0 << false << u""_s;
    QTest::newRow("device id with slash") << kDiscoveryTestId << u"dev/1"_s << u"PC"_s << 45820 << false << u""_s;
    QTest::newRow("device id empty") << kDiscoveryTestId << u""_s << u"PC"_s << 45820 << false << u""_s;
    QTest::newRow("request id short") << u"short"_s << u"dev-1"_s << u"PC"_s << 45820 << false << u""_s;
}

void TestLanDiscovery::builders()
{
    QFETCH(QString, requestId);
    QFETCH(QString, deviceId);
    QFETCH(QString, deviceName);
    QFETCH(int, port);
    QFETCH(bool, built);
    QFETCH(QString, writtenName);

    const QByteArray response = buildDiscoverResponse(requestId, deviceId, deviceName, QStringLiteral("desktop"),
                                                      QStringLiteral("linux"), quint16(port), 3);
    QCOMPARE(!response.isEmpty(), built);
    if (!built)
        return;
    QVERIFY(!response.contains(' '));
    QVERIFY(!response.contains('\n'));
    QVERIFY(response.size() <= MaxDatagramBytes);
    const LanDiscoveredDevice device = parseDiscoverResponse(response);
    QCOMPARE(device.deviceName, writtenName);
    QCOMPARE(device.deviceId, deviceId);
    QCOMPARE(device.requestId, requestId);
    QCOMPARE(int(device.tcpPort), port);
    QCOMPARE(device.protocolVersion, 3);
    QCOMPARE(device.platform, QStringLiteral("linux"));
    QVERIFY(device.compatible);

    const QByteArray request = buildDiscoverRequest(requestId);
    const DiscoverRequest parsed = parseDiscoverRequest(request);
    QVERIFY(parsed.valid);
    QCOMPARE(parsed.requestId, requestId);
    QVERIFY(buildDiscoverRequest(QStringLiteral("bad id!")).isEmpty());

    // The largest response the builder can make still fits one datagram.
    const QByteArray largest = buildDiscoverResponse(QString(64, QChar(0x8a66)), QString(128, QChar(0x8a66)),
                                                     QString(128, QChar(0x8a66)), QString(100, QChar(0x8a66)),
                                                     QString(100, QChar(0x8a66)), 65535, 1000);
    QVERIFY(!largest.isEmpty());
    QVERIFY(largest.size() <= MaxDatagramBytes);
}

void TestLanDiscovery::datagramSizes()
{
    const QByteArray exact = discoveryTestPaddedRequest(MaxDatagramBytes);
    QCOMPARE(exact.size(), MaxDatagramBytes);
    QVERIFY(parseDiscoverRequest(exact).valid);
    const QByteArray over = discoveryTestPaddedRequest(MaxDatagramBytes + 1);
    QCOMPARE(over.size(), MaxDatagramBytes + 1);
    QVERIFY(!parseDiscoverRequest(over).valid);
    QVERIFY(!parseDiscoverRequest(QByteArray()).valid);
    QVERIFY(parseDiscoverResponse(QByteArray()).deviceId.isEmpty());

    QJsonObject response = discoveryTestResponseObject();
    response.insert(QStringLiteral("pad"), QString());
    const int base = QJsonDocument(response).toJson(QJsonDocument::Compact).size();
    response.insert(QStringLiteral("pad"), QString(MaxDatagramBytes - base, QLatin1Char('x')));
    QByteArray bytes = QJsonDocument(response).toJson(QJsonDocument::Compact);
    QCOMPARE(bytes.size(), MaxDatagramBytes);
    QVERIFY(!parseDiscoverResponse(bytes).deviceId.isEmpty());
    response.insert(QStringLiteral("pad"), QString(MaxDatagramBytes - base + 1, QLatin1Char('x')));
    bytes = QJsonDocument(response).toJson(QJsonDocument::Compact);
    QVERIFY(parseDiscoverResponse(bytes).deviceId.isEmpty());
}

void TestLanDiscovery::randomAndTruncatedDatagrams()
{
    const QByteArray request = buildDiscoverRequest(kDiscoveryTestId);
    const QByteArray response = discoveryTestEdited(discoveryTestResponseObject(), {});
    // Every proper prefix of a datagram is broken JSON and rejected.
    for (int length = 0; length < request.size(); ++length)
        QVERIFY2(!parseDiscoverRequest(request.left(length)).valid, qPrintable(QString::number(length)));
    for (int length = 0; length < response.size(); ++length)
        QVERIFY2(parseDiscoverResponse(response.left(length)).deviceId.isEmpty(), qPrintable(QString::number(length)));

    QRandomGenerator random(45);
    LanDiscoveryResponder responder;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        if (round % 3 == 0) {
            bytes.resize(int(random.bounded(0, 3000)));
            for (char &c : bytes)
                c = char(random.bounded(256));
        } else {
            // Flip a few bytes of a valid datagram.
            bytes = (round % 3 == 1) ? request : response;
            const int flips = int(random.bounded(1, 6));
            for (int i = 0; i < flips; ++i)
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        }
        const DiscoverRequest parsedRequest = parseDiscoverRequest(bytes);
        if (parsedRequest.valid)
            QVERIFY(parsedRequest.requestId.size() >= 8 && parsedRequest.requestId.size() <= 64);
        const LanDiscoveredDevice parsedResponse = parseDiscoverResponse(bytes);
        if (!parsedResponse.deviceId.isEmpty()) {
            QVERIFY(parsedResponse.tcpPort != 0);
            QVERIFY(!parsedResponse.deviceName.isEmpty() && parsedResponse.deviceName.size() <= 128);
        }
        const QByteArray answer = responder.responseFor(bytes, QHostAddress(QStringLiteral("192.168.1.5")));
        QVERIFY(answer.isEmpty() || parsedRequest.valid);
    }
}

void TestLanDiscovery::senderAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("ipv4");
    QTest::addColumn<bool>("local");

    QTest::newRow("loopback") << u"127.0.0.1"_s << u"127.0.0.1"_s << true;
    QTest::newRow("loopback range") << u"127.8.9.10"_s << u"127.8.9.10"_s << true;
    QTest::newRow("10/8") << u"10.0.0.7"_s << u"10.0.0.7"_s << true;
    QTest::newRow("mapped 10/8") << u"::ffff:10.0.0.7"_s << u"10.0.0.7"_s << true;
    QTest::newRow("172.16/12 low") << u"172.16.0.1"_s << u"172.16.0.1"_s << true;
    QTest::newRow("172.16/12 high") << u"172.31.255.254"_s << u"172.31.255.254"_s << true;
    QTest::newRow("172.32 public") << u"172.32.0.1"_s << u"172.32.0.1"_s << false;
    QTest::newRow("172.15 public") << u"172.15.255.1"_s << u"172.15.255.1"_s << false;
    QTest::newRow("192.168/16") << u"192.168.1.20"_s << u"192.168.1.20"_s << true;
    QTest::newRow("192.169 public") << u"192.169.1.20"_s << u"192.169.1.20"_s << false;
    QTest::newRow("link-local") << u"169.254.3.4"_s << u"169.254.3.4"_s << true;
    QTest::newRow("public") << u"8.8.8.8"_s << u"8.8.8.8"_s << false;
    QTest::newRow("mapped public") << u"::ffff:8.8.8.8"_s << u"8.8.8.8"_s << false;
    QTest::newRow("ipv6 link-local") << u"fe80::1"_s << u""_s << false;
    QTest::newRow("ipv6 loopback") << u"::1"_s << u""_s << false;
}

void TestLanDiscovery::senderAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, ipv4);
    QFETCH(bool, local);
    const QHostAddress host(address);
    QCOMPARE(senderIpv4Address(host), ipv4);
    QCOMPARE(isLocalNetworkSender(host), local);
}

void TestLanDiscovery::logLineSkipsBlank()
{
    g_discoveryTestMessages.clear();
    g_discoveryTestPreviousHandler = qInstallMessageHandler(discoveryTestMessageHandler);
    logLanDiscovery(QStringLiteral("   \t "));
    logLanDiscovery(QStringLiteral("  [LAN][Discovery] x  "));
    qInstallMessageHandler(g_discoveryTestPreviousHandler);
    QCOMPARE(g_discoveryTestMessages, QStringList { QStringLiteral("[LAN][Discovery] x") });
}

void TestLanDiscovery::rateLimits_data()
{
    // Steps: "<advance ms> <sender> <request id> <answered 1/0>".
    QTest::addColumn<QStringList>("steps");
    const auto id = [](int n) { return QStringLiteral("request-%1").arg(n, 4, 10, QLatin1Char('0')); };
    QStringList nine;
    for (int i = 1; i <= 8; ++i)
        nine << QStringLiteral("10 10.0.0.2 %1 1").arg(id(i));
    nine << QStringLiteral("10 10.0.0.2 %1 0").arg(id(9));
    QTest::newRow("ninth new id in a window refused") << nine;
    QStringList reopened = nine;
    reopened << QStringLiteral("4921 10.0.0.2 %1 1").arg(id(10)); // 5001 ms after the first
    QTest::newRow("new window answered") << reopened;
    QStringList atEdge = nine;
    atEdge << QStringLiteral("4910 10.0.0.2 %1 0").arg(id(10)); // exactly 5000 ms after the first
    QTest::newRow("window edge still closed") << atEdge;
    QTest::newRow("same id once per 2000 ms") << QStringList {
        u"0 192.168.0.9 "_s + id(1) + u" 1"_s, u"1 192.168.0.9 "_s + id(1) + u" 0"_s, u"1998 192.168.0.9 "_s + id(1) + u" 0"_s,
        u"1 192.168.0.9 "_s + id(1) + u" 1"_s };
    QTest::newRow("same id from a second address") << QStringList {
        u"0 192.168.0.9 "_s + id(1) + u" 1"_s, u"0 192.168.0.10 "_s + id(1) + u" 1"_s, u"0 192.168.0.10 "_s + id(1) + u" 0"_s };
    QTest::newRow("loopback answered") << QStringList { u"0 127.0.0.1 "_s + id(1) + u" 1"_s };
    QTest::newRow("link-local answered") << QStringList { u"0 169.254.10.1 "_s + id(1) + u" 1"_s };
    QTest::newRow("mapped private answered") << QStringList { u"0 ::ffff:172.20.1.1 "_s + id(1) + u" 1"_s };
    QTest::newRow("public sender ignored") << QStringList { u"0 8.8.8.8 "_s + id(1) + u" 0"_s, u"0 203.0.113.4 "_s + id(2) + u" 0"_s };
    QTest::newRow("public sender leaves no trace") << QStringList {
        u"0 8.8.4.4 "_s + id(1) + u" 0"_s, u"0 8.8.4.4 "_s + id(1) + u" 0"_s, u"0 10.1.1.1 "_s + id(1) + u" 1"_s };
    QTest::newRow("ipv6 sender ignored") << QStringList { u"0 fe80::1 "_s + id(1) + u" 0"_s };
}

void TestLanDiscovery::rateLimits()
{
    QFETCH(QStringList, steps);
    LanSettings::setPort(45999);
    LanClock::setManualTime(1'800'000'000'000);
    LanDiscoveryResponder responder;
    int index = 0;
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 4);
        LanClock::advance(parts.at(0).toLongLong());
        const QByteArray answer = responder.responseFor(buildDiscoverRequest(parts.at(2)), QHostAddress(parts.at(1)));
        QVERIFY2(!answer.isEmpty() == (parts.at(3) == QLatin1String("1")),
                 qPrintable(QStringLiteral("step %1: %2").arg(index).arg(step)));
        if (!answer.isEmpty()) {
            const LanDiscoveredDevice device = parseDiscoverResponse(answer);
            QCOMPARE(device.requestId, parts.at(2));
            QCOMPARE(device.deviceId, LanSettings::deviceId());
            QCOMPARE(device.deviceName, QStringLiteral("テストPC"));
            QCOMPARE(device.tcpPort, quint16(45999));
            QCOMPARE(device.platform, QStringLiteral("linux"));
            QCOMPARE(device.deviceType, QStringLiteral("desktop"));
            QCOMPARE(device.protocolVersion, 3);
            QVERIFY(device.compatible);
        }
        ++index;
    }
}

void TestLanDiscovery::switchedOffAnswersNothing()
{
    LanDiscoveryResponder responder;
    const QByteArray request = buildDiscoverRequest(kDiscoveryTestId);
    const QHostAddress sender(QStringLiteral("10.0.0.3"));
    LanSettings::setDiscoveryEnabled(false);
    QVERIFY(responder.responseFor(request, sender).isEmpty());
    LanSettings::setDiscoveryEnabled(true);
    LanSettings::setEnabled(false);
    QVERIFY(responder.responseFor(request, sender).isEmpty());
    LanSettings::setEnabled(true);
    // Nothing was counted while switched off.
    QVERIFY(!responder.responseFor(request, sender).isEmpty());
}

void TestLanDiscovery::rateTablesStayCapped()
{
    LanClock::setManualTime(1'800'000'000'000);
    LanDiscoveryResponder responder;
    const auto address = [](int n) {
        return QHostAddress(QStringLiteral("10.%1.%2.%3").arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255));
    };
    // A flood of forged private senders inside one window stops at the cap.
    int answered = 0;
    for (int n = 1; n <= LanDiscoveryResponder::TableCap + 100; ++n) {
        if (!responder.responseFor(buildDiscoverRequest(kDiscoveryTestId), address(n)).isEmpty())
            ++answered;
    }
    QCOMPARE(answered, LanDiscoveryResponder::TableCap);
    QVERIFY(responder.windowCount() <= LanDiscoveryResponder::TableCap);
    QVERIFY(responder.recentRequestCount() <= LanDiscoveryResponder::TableCap);
    // A sender already known still gets its window.
    QVERIFY(!responder.responseFor(buildDiscoverRequest(QStringLiteral("another-request")), address(1)).isEmpty());

    // Once the windows are over, the next request prunes them away.
    LanClock::advance(LanDiscoveryResponder::WindowMs + 1);
    QVERIFY(!responder.responseFor(buildDiscoverRequest(kDiscoveryTestId), address(999999)).isEmpty());
    QCOMPARE(responder.windowCount(), 1);
    QCOMPARE(responder.recentRequestCount(), 1);

    responder.stop();
    QCOMPARE(responder.windowCount(), 0);
    QCOMPARE(responder.recentRequestCount(), 0);
}

void TestLanDiscovery::answersOverLoopbackUdp()
{
    const quint16 port = discoveryTestFreeUdpPort();
    QVERIFY(port != 0);
    LanSettings::setPort(port);
    LanDiscoveryResponder responder;
    QVERIFY(responder.start(port));
    QVERIFY(responder.isRunning());
    QCOMPARE(responder.boundPort(), port);

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::LocalHost, 0));
    QSignalSpy readable(&client, &QUdpSocket::readyRead);
    client.writeDatagram(buildDiscoverRequest(kDiscoveryTestId), QHostAddress::LocalHost, port);
    QTRY_VERIFY(client.hasPendingDatagrams());
    const QNetworkDatagram datagram = client.receiveDatagram();
    const LanDiscoveredDevice device = parseDiscoverResponse(datagram.data());
    QCOMPARE(device.requestId, kDiscoveryTestId);
    QCOMPARE(device.deviceId, LanSettings::deviceId());
    QCOMPARE(device.tcpPort, port);
    QCOMPARE(device.platform, QStringLiteral("linux"));
    QVERIFY(device.compatible);
    QCOMPARE(senderIpv4Address(datagram.senderAddress()), QStringLiteral("127.0.0.1"));

    responder.stop();
    QVERIFY(!responder.isRunning());
    QCOMPARE(responder.boundPort(), quint16(0));
    QVERIFY(!responder.start(0));
}

void TestLanDiscovery::invalidDatagramsLoggedOncePerInterval()
{
    LanClock::setManualTime(1'800'000'000'000);
    const quint16 port = discoveryTestFreeUdpPort();
    LanSettings::setPort(port);
    LanDiscoveryResponder responder;
    QVERIFY(responder.start(port));
    QSignalSpy lines(&responder, &LanDiscoveryResponder::logMessage);

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::LocalHost, 0));
    int serial = 0;
    const auto roundTrip = [&]() {
        // A valid request after the junk: its answer shows the junk was read.
        const QString id = QStringLiteral("marker-%1").arg(++serial, 4, 10, QLatin1Char('0'));
        client.writeDatagram(buildDiscoverRequest(id), QHostAddress::LocalHost, port);
        QTRY_VERIFY(client.hasPendingDatagrams());
        QCOMPARE(parseDiscoverResponse(client.receiveDatagram().data()).requestId, id);
    };
    client.writeDatagram(QByteArray(2049, '{'), QHostAddress::LocalHost, port);
    client.writeDatagram(discoveryTestEdited(discoveryTestRequestObject(), { u"service=\"Other\""_s }),
                         QHostAddress::LocalHost, port);
    client.writeDatagram(QByteArray("not json"), QHostAddress::LocalHost, port);
    roundTrip();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(discoveryTestLines(lines), QStringList { QStringLiteral("[LAN][Discovery] ignored invalid datagram") });

    LanClock::advance(1999);
    client.writeDatagram(QByteArray("junk"), QHostAddress::LocalHost, port);
    roundTrip();
    QCOMPARE(lines.size(), 1);
    LanClock::advance(1);
    client.writeDatagram(QByteArray("junk"), QHostAddress::LocalHost, port);
    roundTrip();
    QCOMPARE(lines.size(), 2);
}

void TestLanDiscovery::firewallStep_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("managed");
    QTest::addColumn<quint32>("failure");
    QTest::addColumn<bool>("drops");
    QTest::addColumn<QStringList>("expected");

    const QString ready = QStringLiteral("[LAN][Discovery] firewall private UDP rule ready port=45820");
    QTest::newRow("port 0 does nothing") << 0 << true << 0u << false << QStringList();
    QTest::newRow("rule made") << 45820 << true << 0u << false << QStringList { ready };
    QTest::newRow("profile drops replies") << 45820 << true << 0u << true
        << QStringList { QStringLiteral("[LAN][Discovery] firewall private profile drops unicast responses to broadcast. "
                                        "Discovery responses may not arrive."), ready };
    QTest::newRow("refused") << 45820 << true << 0x80070005u << false
        << QStringList { QStringLiteral("[LAN][Discovery] firewall private UDP rule not added hr=80070005 port=45820. "
                                        "Responses may not arrive until Pelmora is allowed on private networks.") };
    QTest::newRow("small code zero padded") << 45820 << true << 0x5u << false
        << QStringList { QStringLiteral("[LAN][Discovery] firewall private UDP rule not added hr=00000005 port=45820. "
                                        "Responses may not arrive until Pelmora is allowed on private networks.") };
    QTest::newRow("not managed: port to allow") << 45820 << false << 0u << false
        << QStringList { QStringLiteral("[LAN][Discovery] firewall rule not managed on this system; allow inbound UDP "
                                        "port=45820 from the local network if a firewall filters it") };
}

void TestLanDiscovery::firewallStep()
{
    QFETCH(int, port);
    QFETCH(bool, managed);
    QFETCH(quint32, failure);
    QFETCH(bool, drops);
    QFETCH(QStringList, expected);
    m_firewall.setManaged(managed);
    m_firewall.setFailure(failure);
    m_firewall.setDropsUnicastReplies(drops);
    QStringList lines;
    ensureLanDiscoveryFirewallRule(quint16(port), [&lines](const QString &line) { lines << line; });
    QCOMPARE(lines, expected);
    QCOMPARE(m_firewall.calls().size(), port == 0 ? 0 : 1);
    if (port != 0) {
        const DiscoveryFirewall::Rule rule = m_firewall.calls().constFirst();
        QCOMPARE(rule.name, QStringLiteral("Pelmora Discovery UDP"));
        QCOMPARE(rule.description, QStringLiteral("Pelmora device discovery (UDP, private networks only)"));
        QCOMPARE(rule.applicationPath, QCoreApplication::applicationFilePath());
        QCOMPARE(int(rule.port), port);
    }
    // An empty callback drops the lines.
    ensureLanDiscoveryFirewallRule(quint16(port), {});

    // A second call on another port rewrites the one rule in place.
    if (port != 0 && managed && failure == 0) {
        ensureLanDiscoveryFirewallRule(46000, {});
        QCOMPARE(m_firewall.rules().size(), 1);
        QCOMPARE(m_firewall.rules().constFirst().port, quint16(46000));
    }
}

void TestLanDiscovery::serviceFollowsSettings()
{
    const quint16 first = discoveryTestFreeUdpPort();
    quint16 second = discoveryTestFreeUdpPort();
    if (second == first)
        second = quint16(first == 65535 ? first - 1 : first + 1);
    LanSettings::setPort(first);
    LanDiscoveryService service;
    QSignalSpy lines(&service, &LanDiscoveryService::logMessage);

    service.applySettings();
    QVERIFY(service.isRunning());
    QCOMPARE(service.boundPort(), first);
    QCOMPARE(discoveryTestLines(lines),
             (QStringList { QStringLiteral("[LAN][Discovery] firewall private UDP rule ready port=%1").arg(first),
                            QStringLiteral("[LAN][Discovery] responder started port=%1").arg(first) }));

    // Unchanged settings: no firewall call and no line.
    service.applySettings();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(m_firewall.calls().size(), 1);

    lines.clear();
    LanSettings::setPort(second);
    service.applySettings();
    QCOMPARE(service.boundPort(), second);
    QCOMPARE(discoveryTestLines(lines),
             (QStringList { QStringLiteral("[LAN][Discovery] responder stopped"),
                            QStringLiteral("[LAN][Discovery] firewall private UDP rule ready port=%1").arg(second),
                            QStringLiteral("[LAN][Discovery] responder started port=%1").arg(second) }));
    QCOMPARE(m_firewall.calls().size(), 2);
    QCOMPARE(m_firewall.rules().size(), 1);

    // It answers through the service as well.
    QVERIFY(!service.responseFor(buildDiscoverRequest(kDiscoveryTestId), QHostAddress::LocalHost).isEmpty());

    lines.clear();
    LanSettings::setDiscoveryEnabled(false);
    service.applySettings();
    QVERIFY(!service.isRunning());
    QCOMPARE(discoveryTestLines(lines), QStringList { QStringLiteral("[LAN][Discovery] responder stopped") });
    service.applySettings();
    service.stop();
    QCOMPARE(lines.size(), 1);

    LanSettings::setDiscoveryEnabled(true);
    service.applySettings();
    QVERIFY(service.isRunning());
    lines.clear();
    LanSettings::setEnabled(false);
    service.applySettings();
    QCOMPARE(discoveryTestLines(lines), QStringList { QStringLiteral("[LAN][Discovery] responder stopped") });
}

void TestLanDiscovery::serviceOnLinuxLogsPortToAllow()
{
    DiscoveryFirewall::setInstance(nullptr);
    const quint16 port = discoveryTestFreeUdpPort();
    LanSettings::setPort(port);
    auto *service = new LanDiscoveryService;
    QSignalSpy lines(service, &LanDiscoveryService::logMessage);
    service->applySettings();
    QCOMPARE(discoveryTestLines(lines),
             (QStringList { QStringLiteral("[LAN][Discovery] firewall rule not managed on this system; allow inbound UDP "
                                           "port=%1 from the local network if a firewall filters it").arg(port),
                            QStringLiteral("[LAN][Discovery] responder started port=%1").arg(port) }));
    // Destroying a running service stops it with its line.
    lines.clear();
    delete service;
    QCOMPARE(discoveryTestLines(lines), QStringList { QStringLiteral("[LAN][Discovery] responder stopped") });
}

void TestLanDiscovery::serviceBindFailure()
{
    // Another socket holds the port exclusively.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const quint16 port = holder.localPort();
    LanSettings::setPort(port);
    LanDiscoveryService service;
    QSignalSpy lines(&service, &LanDiscoveryService::logMessage);
    service.applySettings();
    QVERIFY(!service.isRunning());
    QCOMPARE(discoveryTestLines(lines),
             (QStringList { QStringLiteral("[LAN][Discovery] firewall private UDP rule ready port=%1").arg(port),
                            QStringLiteral("[LAN][Discovery] responder bind failed port=%1").arg(port),
                            QStringLiteral("[LAN][Discovery] firewall may be blocking Pelmora UDP on private networks") }));
    // A failed start leaves nothing running, and stop has nothing to say.
    lines.clear();
    service.stop();
    QCOMPARE(lines.size(), 0);
}

PELMORA_TEST_MAIN(TestLanDiscovery)
#include "tst_landiscovery.moc"
