#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "update/UpdateConfig.h"
#include "update/UpdateSettings.h"
#include "update/UpdateSettingsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

class TestUpdateSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void ids_data();
    void ids();
    void storedOptions();
    void lastCheckAndSkipped();
    void checkDue_data();
    void checkDue();
    void notices();

    void pageLoadsAndSaves();
    void checkNowStoresFirst();
    void pageWithoutChecker();
    void layout();
};

void TestUpdateSettings::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("update"));
    AppSettingsStore::reload();
}

void TestUpdateSettings::ids_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("intervalValue");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("actionValue");
    QTest::newRow("always / prefer-auto") << QStringLiteral("always") << 0 << QStringLiteral("prefer-auto") << 1;
    QTest::newRow("weekly / notify") << QStringLiteral("weekly") << 2 << QStringLiteral("notify") << 2;
    QTest::newRow("daily / ask") << QStringLiteral("daily") << 1 << QStringLiteral("ask") << 0;
    QTest::newRow("other case falls back") << QStringLiteral("Weekly") << 1 << QStringLiteral("Notify") << 0;
    QTest::newRow("empty falls back") << QString() << 1 << QString() << 0;
}

void TestUpdateSettings::ids()
{
    QFETCH(QString, interval);
    QFETCH(int, intervalValue);
    QFETCH(QString, action);
    QFETCH(int, actionValue);
    QCOMPARE(int(UpdateSettings::checkIntervalFromId(interval)), intervalValue);
    QCOMPARE(int(UpdateSettings::preferredActionFromId(action)), actionValue);
    QCOMPARE(UpdateSettings::checkIntervalId(UpdateCheckInterval(7)), QStringLiteral("daily"));
    QCOMPARE(UpdateSettings::preferredActionId(UpdatePreferredAction(7)), QStringLiteral("ask"));
}

void TestUpdateSettings::storedOptions()
{
    QVERIFY(UpdateSettings::checkOnStartup());
    QVERIFY(!UpdateSettings::includePrerelease());
    QCOMPARE(UpdateSettings::checkInterval(), UpdateCheckInterval::Daily);
    QCOMPARE(UpdateSettings::preferredAction(), UpdatePreferredAction::Ask);
    UpdateSettings::setCheckInterval(UpdateCheckInterval::Weekly);
    UpdateSettings::setPreferredAction(UpdatePreferredAction::Notify);
    UpdateSettings::setInstallDirectory(QStringLiteral("/opt/pelmora"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/checkInterval")).toString(), QStringLiteral("weekly"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/preferredAction")).toString(), QStringLiteral("notify"));
    QCOMPARE(UpdateSettings::installDirectory(), QStringLiteral("/opt/pelmora"));
    // Setters never write the file.
    QVERIFY(!PelmoraTest::readFile(AppDataPaths::appSettingsFilePath()).contains("update/"));
}

void TestUpdateSettings::lastCheckAndSkipped()
{
    QVERIFY(!UpdateSettings::lastCheckUtc().isValid());
    const QDateTime when(QDate(2026, 1, 31), QTime(9, 5, 7), Qt::UTC);
    UpdateSettings::setLastCheckUtc(when.toOffsetFromUtc(9 * 3600));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/lastCheckUtc")).toString(), QStringLiteral("2026-01-31T09:05:07Z"));
    QCOMPARE(UpdateSettings::lastCheckUtc(), when);
    AppSettingsStore::setValue(QStringLiteral("update/lastCheckUtc"), QStringLiteral("yesterday"));
    QVERIFY(!UpdateSettings::lastCheckUtc().isValid());

    UpdateSettings::setSkippedVersion(QVersionNumber(1, 2, 0));
    QCOMPARE(UpdateSettings::skippedVersion(), QVersionNumber(1, 2, 0));
    UpdateSettings::setSkippedVersion(QVersionNumber());
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("update/skippedVersion")));
    QVERIFY(UpdateSettings::skippedVersion().isNull());
}

void TestUpdateSettings::checkDue_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<bool>("due");
    QTest::newRow("never checked") << QStringLiteral("weekly") << qint64(-1) << true;
    QTest::newRow("daily 86399") << QStringLiteral("daily") << qint64(86399) << false;
    QTest::newRow("daily 86400") << QStringLiteral("daily") << qint64(86400) << true;
    QTest::newRow("weekly 6 days") << QStringLiteral("weekly") << qint64(6 * 86400) << false;
    QTest::newRow("weekly 7 days") << QStringLiteral("weekly") << qint64(604800) << true;
    QTest::newRow("always now") << QStringLiteral("always") << qint64(0) << true;
    QTest::newRow("future check") << QStringLiteral("daily") << qint64(-3600) << false;
    QTest::newRow("future check, weekly") << QStringLiteral("weekly") << qint64(-86400) << false;
    QTest::newRow("future check, always") << QStringLiteral("always") << qint64(-86400) << true;
}

void TestUpdateSettings::checkDue()
{
    QFETCH(QString, interval);
    QFETCH(qint64, secondsAgo);
    QFETCH(bool, due);
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    AppSettingsStore::setValue(QStringLiteral("update/checkInterval"), interval);
    if (secondsAgo != -1)
        UpdateSettings::setLastCheckUtc(now.addSecs(-secondsAgo));
    QCOMPARE(UpdateSettings::isCheckDue(now), due);
}

void TestUpdateSettings::notices()
{
    const QVersionNumber v(1, 2, 0);
    QVERIFY(!UpdateSettings::shouldShowNotice(v, v, false));
    QVERIFY(UpdateSettings::shouldShowNotice(v, v, true));
    QVERIFY(UpdateSettings::shouldShowNotice(v, QVersionNumber(), false));
    QVERIFY(UpdateSettings::shouldShowNotice(QVersionNumber(1, 3, 0), v, false));
    QVERIFY(UpdateSettings::suppressesStartupNotice(v, v));
    QVERIFY(!UpdateSettings::suppressesStartupNotice(v, QVersionNumber()));
    QCOMPARE(UpdateConfig::applicationVersion(), QStringLiteral("1.10.0"));
    QCOMPARE(UpdateConfig::applicationVersionNumber(), QVersionNumber(1, 10, 0));
}

void TestUpdateSettings::pageLoadsAndSaves()
{
    AppSettingsStore::setValue(QStringLiteral("update/checkInterval"), QStringLiteral("WEEKLY"));
    AppSettingsStore::setValue(QStringLiteral("update/preferredAction"), QStringLiteral("notify"));
    AppSettingsStore::setValue(QStringLiteral("update/checkOnStartup"), false);
    UpdateSettingsWidget page;
    QCOMPARE(page.intervalCombo()->currentText(), QStringLiteral("1日1回"));
    QCOMPARE(page.actionCombo()->currentText(), QStringLiteral("通知のみ"));
    QVERIFY(!page.checkOnStartupBox()->isChecked());
    QCOMPARE(page.lastCheckLabel()->text(), QStringLiteral("未確認"));
    page.intervalCombo()->setCurrentIndex(0);
    page.actionCombo()->setCurrentIndex(1);
    page.prereleaseBox()->setChecked(true);
    page.saveToStore();
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/checkInterval")).toString(), QStringLiteral("always"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/preferredAction")).toString(), QStringLiteral("prefer-auto"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/includePrerelease")).toBool(), true);

    const QDateTime when = QDateTime(QDate(2026, 1, 31), QTime(9, 5), Qt::LocalTime);
    UpdateSettings::setLastCheckUtc(when);
    page.reloadLastCheck();
    QCOMPARE(page.lastCheckLabel()->text(), QStringLiteral("2026/01/31 09:05"));
}

void TestUpdateSettings::checkNowStoresFirst()
{
    UpdateSettingsWidget page;
    QSignalSpy requested(&page, &UpdateSettingsWidget::checkNowRequested);
    page.checkOnStartupBox()->setChecked(false);
    page.checkNowButton()->click();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(page.noteLabel()->text(), QStringLiteral("確認中です"));
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("update/checkOnStartup")).toBool(), false);
}

void TestUpdateSettings::pageWithoutChecker()
{
    UpdateSettingsWidget page;
    page.setCheckNowAvailable(false);
    QVERIFY(!page.checkNowButton()->isEnabled());
    QVERIFY(page.noteLabel()->text().contains(QStringLiteral("更新を確認しません")));
}

void TestUpdateSettings::layout()
{
    const QStringList problems = PelmoraTest::auditInLanguages([]() -> std::unique_ptr<QWidget> {
        auto page = std::make_unique<UpdateSettingsWidget>();
        page->resize(520, 360);
        return page;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestUpdateSettings)
#include "tst_updatesettings.moc"
