#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/NetworkSettingsWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <memory>

class TestNetworkSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settersAndReaders();
    void profileKeys_data();
    void profileKeys();
    void pageLoadsAndApplies();
    void statusFollowsServer();
    void lanRestartNeverListens();
    void layout();
};

void TestNetworkSettingsWidget::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("network"));
    AppSettingsStore::reload();
}

void TestNetworkSettingsWidget::cleanup()
{
    LanSettings::setRuntimeOverrides({});
}

void TestNetworkSettingsWidget::settersAndReaders()
{
    QVERIFY(!LanSettings::discoveryEnabled());
    QVERIFY(LanSettings::notifyRemoteActivity());
    QVERIFY(!LanSettings::verifyHash());
    QVERIFY(LanSettings::lastReceiveDirectory().endsWith(QStringLiteral("/Pelmora")));
    QCOMPARE(LanSettings::lastReceiveDirectory(), LanSettings::defaultReceiveDirectory());
    LanSettings::setPort(0);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/lanTransferPort")).toInt(), 45820);
    LanSettings::setPort(50123);
    QCOMPARE(LanSettings::port(), quint16(50123));
    LanSettings::setDeviceName(QStringLiteral("  書斎PC  "));
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("書斎PC"));
    LanSettings::setLastReceiveDirectory(QStringLiteral("  /data/in\\box  "));
    QCOMPARE(LanSettings::lastReceiveDirectory(), QStringLiteral("/data/in\\box")); // a backslash is part of a name
    LanSettings::setLastReceiveDirectory(QStringLiteral("   "));
    QCOMPARE(LanSettings::lastReceiveDirectory(), LanSettings::defaultReceiveDirectory());
    QVERIFY(AppSettingsStore::value(QStringLiteral("network/lastReceiveDirectory")).toString().isEmpty());
    LanSettings::setDiscoveryEnabled(true);
    LanSettings::setVerifyHash(true);
    LanSettings::setNotifyRemoteActivity(false);
    LanSettings::setEnabled(true);
    // Every setter saved the file.
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(LanSettings::discoveryEnabled());
    QVERIFY(LanSettings::verifyHash());
    QVERIFY(!LanSettings::notifyRemoteActivity());
    QVERIFY(LanSettings::isEnabled());
}

void TestNetworkSettingsWidget::profileKeys_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("key");
    QTest::newRow("no profile") << QString() << QStringLiteral("network/verifyHash");
    QTest::newRow("blank profile") << QStringLiteral("   ") << QStringLiteral("network/verifyHash");
    QTest::newRow("profile b") << QStringLiteral(" b ") << QStringLiteral("network/verifyHash/b");
}

void TestNetworkSettingsWidget::profileKeys()
{
    QFETCH(QString, profile);
    QFETCH(QString, key);
    LanSettings::RuntimeOverrides overrides;
    overrides.profileSuffix = profile;
    LanSettings::setRuntimeOverrides(overrides);
    LanSettings::setVerifyHash(true);
    QVERIFY(AppSettingsStore::value(key).toBool());
    QVERIFY(LanSettings::verifyHash());
    LanSettings::setRuntimeOverrides({});
    QCOMPARE(LanSettings::verifyHash(), key == QLatin1String("network/verifyHash"));
}

void TestNetworkSettingsWidget::pageLoadsAndApplies()
{
    LanSettings::setPort(46000);
    LanSettings::setDeviceName(QStringLiteral("居間"));
    NetworkSettingsWidget page;
    QCOMPARE(page.portSpin()->value(), 46000);
    QCOMPARE(page.deviceNameEdit()->text(), QStringLiteral("居間"));
    QVERIFY(page.notifyCheck()->isChecked());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 無効"));
    page.enabledCheck()->setChecked(true);
    page.discoveryCheck()->setChecked(true);
    page.verifyHashCheck()->setChecked(true);
    page.portSpin()->setValue(47000);
    page.receiveFolderEdit()->setText(QStringLiteral("/srv/receive"));
    QVERIFY(!LanSettings::isEnabled()); // nothing stored before the dialog saves
    QSignalSpy changed(&page, &NetworkSettingsWidget::settingsChanged);
    page.applyToStore();
    QCOMPARE(changed.count(), 1);
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(LanSettings::isEnabled());
    QVERIFY(LanSettings::discoveryEnabled());
    QVERIFY(LanSettings::verifyHash());
    QCOMPARE(LanSettings::port(), quint16(47000));
    QCOMPARE(LanSettings::lastReceiveDirectory(), QStringLiteral("/srv/receive"));
    page.reloadFromStore();
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受け準備中）"));
}

void TestNetworkSettingsWidget::statusFollowsServer()
{
    NetworkSettingsWidget page;
    LanTransferManager *manager = LanTransferManager::instance();
    emit manager->serverStateChanged(true, 45900, QString());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受けポート 45900）"));
    emit manager->serverStateChanged(false, 0, QStringLiteral("address in use"));
    QVERIFY(page.statusLabel()->text().startsWith(QStringLiteral("LAN転送: 待ち受けに失敗しました。address in use\n")));
    emit manager->serverStateChanged(false, 0, QString());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 無効"));
}

void TestNetworkSettingsWidget::lanRestartNeverListens()
{
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy enabled(manager, &LanTransferManager::enabledChanged);
    LanSettings::setEnabled(true);
    manager->applySettingsAndRestart();
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0).at(0).toBool(), true);
    QVERIFY(!manager->isListening());
}

void TestNetworkSettingsWidget::layout()
{
    const QStringList problems = PelmoraTest::auditInLanguages([]() -> std::unique_ptr<QWidget> {
        auto page = std::make_unique<NetworkSettingsWidget>();
        page->resize(620, 480);
        return page;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestNetworkSettingsWidget)
#include "tst_networksettingswidget.moc"
