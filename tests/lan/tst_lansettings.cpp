#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"

class TestLanSettings : public QObject
{
    Q_OBJECT
private slots:
    void init() { PelmoraTest::useFreshDataRoot(QStringLiteral("lan")); AppSettingsStore::reload(); }
    void cleanup() { LanSettings::setRuntimeOverrides({}); }
    void overrides_data();
    void overrides();
};

void TestLanSettings::overrides_data()
{
    QTest::addColumn<int>("overridePort");
    QTest::addColumn<int>("storedPort");
    QTest::addColumn<int>("port");
    QTest::newRow("nothing given") << -1 << 0 << 45820;
    QTest::newRow("stored port") << -1 << 50000 << 50000;
    QTest::newRow("override wins") << 46000 << 50000 << 46000;
    QTest::newRow("override 0 is absent") << 0 << 50000 << 50000;
    QTest::newRow("override out of range") << 70000 << 0 << 45820;
    QTest::newRow("stored out of range") << -1 << 99999 << 45820;
}

void TestLanSettings::overrides()
{
    QFETCH(int, overridePort);
    QFETCH(int, storedPort);
    QFETCH(int, port);
    if (storedPort)
        AppSettingsStore::setValue(QStringLiteral("network/lanTransferPort"), storedPort);
    LanSettings::RuntimeOverrides o;
    o.port = overridePort;
    LanSettings::setRuntimeOverrides(o);
    QCOMPARE(int(LanSettings::port()), port);

    QVERIFY(!LanSettings::isEnabled());
    o.enabled = true;
    o.deviceName = QStringLiteral("  テストPC  ");
    LanSettings::setRuntimeOverrides(o);
    QVERIFY(LanSettings::isEnabled());
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("テストPC"));
    QCOMPARE(LanSettings::runtimeOverrides().port, overridePort);
}

PELMORA_TEST_MAIN(TestLanSettings)
#include "tst_lansettings.moc"
