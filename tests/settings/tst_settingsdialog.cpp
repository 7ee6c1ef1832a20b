#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "app/ThemeManager.h"
#include "app/ApplicationBusyTest.h"
#include "app/ApplicationRestart.h"
#include "app/IconSizeSettings.h"
#include "lan/service/LanTransferManager.h"
#include "marquee/MarqueeAppearancePreview.h"
#include "marquee/MarqueeSettings.h"
#include "settings/AppShortcutManager.h"
#include "settings/ShortcutSettingsWidget.h"
#include "settings/ShortcutTableModel.h"
#include "settings/SettingsDialog.h"
#include "settings/pages/AppearanceSettingsPage.h"
#include "settings/pages/DisplaySettingsPage.h"
#include "settings/pages/FileOperationSettingsPage.h"
#include "settings/pages/GeneralSettingsPage.h"
#include "settings/pages/MarqueeColorSwatch.h"
#include "settings/pages/MarqueeSettingsSection.h"
#include "settings/pages/PanelSettingsPage.h"
#include "settings/pages/TransferSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
using Shown = std::function<QString(SettingsDialog &)>;

QString comboText(QComboBox *combo)
{
    return combo->currentText();
}

QString checked(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Answers the next modal message box with OK, reporting its text.
void answerNextMessageBox(QString *text)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (text)
                *text = box->text();
            box->button(QMessageBox::Ok)->click();
            poll->deleteLater();
        }
    });
    poll->start();
}

QStringList storedKeys()
{
    const QByteArray bytes = PelmoraTest::readFile(AppDataPaths::appSettingsFilePath());
    return QJsonDocument::fromJson(bytes).object().keys();
}
} // namespace

Q_DECLARE_METATYPE(Shown)

class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void frame();
    void selectCategory();
    void categoryListWidth();
    void storedValuesShownAndApplied_data();
    void storedValuesShownAndApplied();
    void quickActionsOlderFormRewritten();
    void applyTwiceEmitsTwice();
    void cancelRestoresIconSizes();
    void okWithShortcutConflictStoresNothing();
    void iconSetStoredAtOnce();
    void panelPageSizes();
    void toolbarGroupsFollowTheBarSwitch();
    void stallComboFollowsCheck();


    void restartArguments_data();
    void restartArguments();
    void restartRefusedWhileBusy();
    void restartReportsFailedStart();
    void restartStartsWithArgumentList();

    void cloudPageReadyInEnglish();
    void englishShowsNoJapanese();
    void settingsSmokeAsProcess_data();
    void settingsSmokeAsProcess();

    void layoutAudit_data();
    void layoutAudit();
};

void TestSettingsDialog::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("settingsdialog"));
    AppSettingsStore::reload();
    AppShortcutManager::instance().loadFromSettings();
    IconSizeSettings::instance()->load();
}

void TestSettingsDialog::cleanup()
{
    PelmoraTest::switchLanguage(QStringLiteral("ja"));
}

void TestSettingsDialog::frame()
{
    SettingsDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("SettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("設定"));
    QListWidget *list = dialog.categoryList();
    QCOMPARE(list->objectName(), QStringLiteral("SettingsCategoryList"));
    QCOMPARE(dialog.pageStack()->objectName(), QStringLiteral("SettingsPages"));
    QStringList labels;
    for (int i = 0; i < list->count(); ++i)
        labels << list->item(i)->text();
    QCOMPARE(labels, (QStringList{QStringLiteral("一般"), QStringLiteral("外観"), QStringLiteral("パネル"), QStringLiteral("表示"),
                                   QStringLiteral("ファイル操作"), QStringLiteral("クラウドストレージ"), QStringLiteral("転送"),
                                   QStringLiteral("自動処理"), QStringLiteral("ネットワーク"), QStringLiteral("LAN差分回収"),
                                   QStringLiteral("アーカイブ"), QStringLiteral("ショートカット"), QStringLiteral("更新")}));
    QCOMPARE(dialog.pageStack()->count(), 13);
    QCOMPARE(list->currentRow(), 0);
    for (int i = 0; i < 13; ++i) {
        auto *area = qobject_cast<QScrollArea *>(dialog.pageStack()->widget(i));
        QVERIFY(area);
        QCOMPARE(area->sizeHint(), QSize(480, 320));
        QCOMPARE(area->minimumSizeHint(), QSize(200, 120));
        QVERIFY(area->widgetResizable());
    }
    QCOMPARE(dialog.size(), DialogSizeHelper::clampSize(QSize(1040, 720), &dialog));
    QVERIFY(dialog.cloudStoragePageReady());
    QVERIFY(!dialog.appearancePage()->restartNotice()->isVisibleTo(&dialog));
}

void TestSettingsDialog::selectCategory()
{
    SettingsDialog dialog;
    dialog.selectCategory(QStringLiteral("ネットワーク"));
    QCOMPARE(dialog.pageStack()->currentIndex(), 8);
    dialog.selectCategory(QStringLiteral("ねっとわーく"));
    QCOMPARE(dialog.pageStack()->currentIndex(), 8);
    dialog.selectCategory(QStringLiteral("Network")); // exact labels only
    QCOMPARE(dialog.pageStack()->currentIndex(), 8);
    SettingsDialog fresh;
    fresh.selectCategory(QStringLiteral("nothing"));
    QCOMPARE(fresh.categoryList()->currentRow(), 0);
}

void TestSettingsDialog::categoryListWidth()
{
    SettingsDialog dialog;
    QFont large = dialog.categoryList()->font();
    large.setPointSize(large.pointSize() * 2);
    dialog.categoryList()->setFont(large);
    dialog.updateCategoryListWidth();
    const QFontMetrics metrics(large);
    const int margin = 3 * metrics.horizontalAdvance(QStringLiteral("MM")) + 24;
    QVERIFY(dialog.categoryList()->minimumWidth() >= 160);
    QVERIFY(dialog.categoryList()->minimumWidth() >= margin + metrics.horizontalAdvance(QStringLiteral("ショートカット")));
    QVERIFY(dialog.categoryList()->maximumWidth() >= 260);
    QVERIFY(dialog.categoryList()->maximumWidth() >= dialog.categoryList()->minimumWidth());
}

// Each row: a stored value, what its control shows, and what Apply stores.
void TestSettingsDialog::storedValuesShownAndApplied_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<QString>("expectedShown");
    QTest::addColumn<QString>("storedKey");
    QTest::addColumn<QVariant>("expectedStored");
    auto row = [](const char *name, const char *key, QVariant stored, Shown shown, QString expectedShown,
                  const char *storedKey, QVariant expectedStored) {
        QTest::newRow(name) << QString::fromLatin1(key) << stored << shown << expectedShown
                            << QString::fromLatin1(storedKey) << expectedStored;
    };
    const Shown language = [](SettingsDialog &d) { return comboText(d.generalPage()->languageCombo()); };
    row("language unoffered", "startup/language", QStringLiteral("fr"), language, QStringLiteral("日本語"), "startup/language", QStringLiteral("ja"));
    row("language en", "startup/language", QStringLiteral("en"), language, QStringLiteral("英語"), "startup/language", QStringLiteral("en"));
    row("restore session", "startup/restoreLastSession", true,
        [](SettingsDialog &d) { return checked(d.generalPage()->restoreCheck()->isChecked()); }, QStringLiteral("on"),
        "startup/restoreLastSession", true);
    const Shown stall = [](SettingsDialog &d) { return comboText(d.transferPage()->stallSecondsCombo()); };
    row("stall unoffered", "transfer/stallWarningSeconds", 90, stall, QStringLiteral("180 秒"), "transfer/stallWarningSeconds", 180);
    row("stall below minimum", "transfer/stallWarningSeconds", 30, stall, QStringLiteral("60 秒"), "transfer/stallWarningSeconds", 60);
    row("stall 300", "transfer/stallWarningSeconds", 300, stall, QStringLiteral("300 秒"), "transfer/stallWarningSeconds", 300);
    const Shown policy = [](SettingsDialog &d) { return comboText(d.transferPage()->conflictPolicyCombo()); };
    row("conflict alias", "transfer/defaultConflictPolicy", QStringLiteral(" AUTO_RENAME "), policy,
        QStringLiteral("名前を変更して転送"), "transfer/defaultConflictPolicy", QStringLiteral("autoRename"));
    row("conflict unknown", "transfer/defaultConflictPolicy", QStringLiteral("ask"), policy, QStringLiteral("転送しない"),
        "transfer/defaultConflictPolicy", QStringLiteral("skip"));
    row("post action", "transfer/defaultPostAction", QStringLiteral("closeWindow"),
        [](SettingsDialog &d) { return comboText(d.transferPage()->postActionCombo()); }, QStringLiteral("転送ウィンドウを閉じる"),
        "transfer/defaultPostAction", QStringLiteral("closeWindow"));
    row("auto-show sort off", "transfer/autoShowProgressSort", false,
        [](SettingsDialog &d) { return checked(d.transferPage()->autoShowChecks().at(1)->isChecked()); }, QStringLiteral("off"),
        "transfer/autoShowProgressSort", false);
    const Shown sizeMode = [](SettingsDialog &d) {
        return d.panelPage()->savedSizeRadio()->isChecked() ? QStringLiteral("saved") : QStringLiteral("direct");
    };
    row("size mode other case", "startup/windowSizeMode", QStringLiteral("Saved"), sizeMode, QStringLiteral("direct"),
        "startup/windowSizeMode", QStringLiteral("direct"));
    row("size mode saved", "startup/windowSizeMode", QStringLiteral("saved"), sizeMode, QStringLiteral("saved"),
        "startup/windowSizeMode", QStringLiteral("saved"));
    row("panel count above range", "startup/panelCount", 12,
        [](SettingsDialog &d) { return QString::number(d.panelPage()->panelCountSpin()->value()); }, QStringLiteral("8"),
        "startup/panelCount", 8);
    row("layout stacked", "ui/panelLayoutMode", 2,
        [](SettingsDialog &d) { return checked(d.panelPage()->verticalRadio()->isChecked()); }, QStringLiteral("on"),
        "ui/panelLayoutMode", 2);
    const Shown drag = [](SettingsDialog &d) { return comboText(d.fileOperationPage()->dragDropCombo()); };
    row("drag upper case", "operation/dragDropDefaultAction", QStringLiteral("MOVE"), drag, QStringLiteral("移動"),
        "operation/dragDropDefaultAction", QStringLiteral("move"));
    row("name conflict skip", "operation/nameConflictPolicy", QStringLiteral("skip"),
        [](SettingsDialog &d) { return comboText(d.fileOperationPage()->nameConflictCombo()); }, QStringLiteral("スキップ"),
        "operation/nameConflictPolicy", QStringLiteral("skip"));
    row("theme unoffered", "ui/colorTheme", QStringLiteral("purple"),
        [](SettingsDialog &d) { return comboText(d.appearancePage()->themeCombo()); }, QStringLiteral("ライト"),
        "ui/colorTheme", QStringLiteral("light"));
    const Shown fontColor = [](SettingsDialog &d) { return d.appearancePage()->fontColorPreview()->text(); };
    row("font colour unparsable", "ui/fontColor", QStringLiteral("red; background: url(x)"), fontColor,
        QStringLiteral("テーマ既定"), "ui/fontColor", QString());
    row("font colour named", "ui/fontColor", QStringLiteral("RED"), fontColor, QStringLiteral("#ff0000"), "ui/fontColor",
        QStringLiteral("#ff0000"));
    row("font size", "ui/fontSize", 14,
        [](SettingsDialog &d) { return QString::number(d.appearancePage()->fontSizeSpin()->value()); }, QStringLiteral("14"),
        "ui/fontSize", 14);
    row("marquee border 0", "ui/marqueeBorderThickness", 0,
        [](SettingsDialog &d) { return QString::number(d.marqueeSection()->borderThicknessSpin()->value()); },
        QStringLiteral("1"), "ui/marqueeBorderThickness", 1);
    row("marquee lines", "ui/marqueeLineCount", 3,
        [](SettingsDialog &d) { return comboText(d.marqueeSection()->lineCountCombo()); }, QStringLiteral("3行"),
        "ui/marqueeLineCount", 3);
    row("marquee speed", "ui/marqueeScrollSpeed", -2,
        [](SettingsDialog &d) { return comboText(d.marqueeSection()->speedCombo()); }, QStringLiteral("遅い"),
        "ui/marqueeScrollSpeed", 0);
    row("toolbar hidden", "ui/toolbarVisible", false,
        [](SettingsDialog &d) { return checked(d.displayPage()->toolbarVisibleCheck()->isChecked()); },
        QStringLiteral("off"), "ui/toolbarVisible", false);
}

void TestSettingsDialog::storedValuesShownAndApplied()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(Shown, shown);
    QFETCH(QString, expectedShown);
    QFETCH(QString, storedKey);
    QFETCH(QVariant, expectedStored);
    AppSettingsStore::setValue(key, stored);
    QVERIFY(AppSettingsStore::save());
    QVERIFY(AppSettingsStore::reload());

    SettingsDialog dialog;
    QCOMPARE(shown(dialog), expectedShown);
    QSignalSpy applied(&dialog, &SettingsDialog::settingsApplied);
    dialog.buttonBox()->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(applied.count(), 1);
    QVERIFY(AppSettingsStore::reload()); // what the file holds
    QCOMPARE(AppSettingsStore::value(storedKey), expectedStored);
}

void TestSettingsDialog::quickActionsOlderFormRewritten()
{
    AppSettingsStore::setValue(QStringLiteral("ui/quickActionVisibility"),
                               QVariantMap{{QStringLiteral("tools"), false}, {QStringLiteral("sort-rules"), true}});
    SettingsDialog dialog;
    const QHash<QString, QCheckBox *> &checks = dialog.displayPage()->quickActionChecks();
    QCOMPARE(checks.size(), 12);
    QVERIFY(!checks.value(QStringLiteral("search"))->isChecked());
    QVERIFY(!checks.value(QStringLiteral("clipboard"))->isChecked());
    QVERIFY(checks.value(QStringLiteral("sort-rule-settings"))->isChecked());
    QVERIFY(dialog.saveAllSettings());
    const QVariantMap map = AppSettingsStore::value(QStringLiteral("ui/quickActionVisibility")).toMap();
    QCOMPARE(map.size(), 12);
    QVERIFY(!map.contains(QStringLiteral("tools")));
    QCOMPARE(map.value(QStringLiteral("search")).toBool(), false);
    QCOMPARE(map.value(QStringLiteral("sidebar")).toBool(), true);
}

void TestSettingsDialog::applyTwiceEmitsTwice()
{
    SettingsDialog dialog;
    QSignalSpy applied(&dialog, &SettingsDialog::settingsApplied);
    QSignalSpy lanRestarts(LanTransferManager::instance(), &LanTransferManager::enabledChanged);
    QPushButton *apply = dialog.buttonBox()->button(QDialogButtonBox::Apply);
    dialog.generalPage()->languageCombo()->setCurrentIndex(1);
    apply->click();
    QVERIFY(dialog.wasApplied());
    QCOMPARE(dialog.lastSavedValues().language, QStringLiteral("en"));
    dialog.panelPage()->panelCountSpin()->setValue(3);
    apply->click();
    QCOMPARE(applied.count(), 2);
    QCOMPARE(lanRestarts.count(), 2); // the LAN service takes its settings on every pass
    dialog.generalPage()->languageCombo()->setCurrentIndex(0);
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/language")).toString(), QStringLiteral("en"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/panelCount")).toInt(), 3);
    // The marquee record reached the file with the final save.
    QVERIFY(storedKeys().contains(QStringLiteral("ui/marqueeWarningColor")));
}

void TestSettingsDialog::cancelRestoresIconSizes()
{
    const IconSizeConfig stored = IconSizeSettings::instance()->current();
    SettingsDialog dialog;
    QSignalSpy changed(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged);
    const QList<QSpinBox *> spins = dialog.appearancePage()->iconSizeSpins();
    spins.at(1)->setValue(36);
    spins.at(0)->setValue(40); // the button follows: at least icon + 4
    QCOMPARE(spins.at(1)->value(), 44);
    QCOMPARE(IconSizeSettings::instance()->current().mainToolbarIcon, 40);
    QCOMPARE(IconSizeSettings::instance()->current().mainToolbarButton, 44);
    QVERIFY(changed.count() >= 1);
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("ui/iconSizes/mainToolbar/icon"))
            || AppSettingsStore::value(QStringLiteral("ui/iconSizes/mainToolbar/icon")).toInt() != 40);
    dialog.reject();
    QVERIFY(IconSizeSettings::instance()->current() == stored);

    // "デフォルトに戻す" previews the defaults; Cancel again brings back the stored ones.
    IconSizeConfig custom = stored;
    custom.sidebarIcon = 30;
    IconSizeSettings::instance()->setCurrent(custom, true);
    SettingsDialog second;
    QPushButton *reset = nullptr;
    for (QPushButton *button : second.appearancePage()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("デフォルトに戻す"))
            reset = button;
    QVERIFY(reset);
    reset->click();
    QCOMPARE(IconSizeSettings::instance()->current().sidebarIcon, 20);
    second.reject();
    QCOMPARE(IconSizeSettings::instance()->current().sidebarIcon, 30);
}

void TestSettingsDialog::okWithShortcutConflictStoresNothing()
{
    SettingsDialog dialog; // opening may store the default post action once
    const QByteArray before = PelmoraTest::readFile(AppDataPaths::appSettingsFilePath());
    dialog.show();
    dialog.generalPage()->languageCombo()->setCurrentIndex(1);
    ShortcutTableModel *model = dialog.shortcutPage()->model();
    const QKeySequence f2 = QKeySequence::fromString(QStringLiteral("F2"), QKeySequence::PortableText);
    int copyName = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->commandIdAt(row) == QLatin1String("file.copyName"))
            copyName = row;
    QVERIFY(copyName >= 0);
    QVERIFY(model->setData(model->index(copyName, ShortcutTableModel::ShortcutColumn), QVariant::fromValue(f2)));
    QString text;
    answerNextMessageBox(&text);
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(text.contains(QStringLiteral("同じショートカット")));
    QCOMPARE(PelmoraTest::readFile(AppDataPaths::appSettingsFilePath()), before);
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("startup/language")));
}

void TestSettingsDialog::iconSetStoredAtOnce()
{
    QTemporaryDir root;
    for (const char *set : {"default", "alpha", "beta"}) {
        const QString folder = root.filePath(QString::fromLatin1(set) + QStringLiteral("/toolbar"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(PelmoraTest::writeFile(folder + QStringLiteral("/copy.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>"));
    }
    ThemeManager::instance()->setIconRootOverride(root.path());
    const auto restoreRoot = qScopeGuard([] { ThemeManager::instance()->setIconRootOverride(QString()); });
    SettingsAccessors::saveStartupIconTheme(QStringLiteral("alpha"));

    {
        SettingsDialog dialog;
        AppearanceSettingsPage *page = dialog.appearancePage();
        QComboBox *combo = page->iconThemeCombo();
        QCOMPARE(combo->currentData().toString(), QStringLiteral("alpha"));
        QVERIFY(!page->restartNotice()->isVisibleTo(page));
        combo->setCurrentIndex(combo->findData(QStringLiteral("beta")));
        QVERIFY(page->restartNotice()->isVisibleTo(page));
        QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/iconTheme")).toString(), QStringLiteral("beta"));
        combo->setCurrentIndex(combo->findData(QStringLiteral("alpha")));
        QVERIFY(!page->restartNotice()->isVisibleTo(page));
        combo->setCurrentIndex(combo->findData(QStringLiteral("beta")));
        dialog.reject(); // the choice stays stored
        QVERIFY(AppSettingsStore::reload());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/iconTheme")).toString(), QStringLiteral("beta"));
    }
    {
        SettingsDialog dialog;
        QVERIFY(!dialog.appearancePage()->restartNotice()->isVisibleTo(dialog.appearancePage()));
        dialog.appearancePage()->reloadIconsButton()->click();
        QVERIFY(dialog.appearancePage()->restartNotice()->isVisibleTo(dialog.appearancePage()));
    }
    // The stored set has gone: "default" is selected and stored at once.
    QVERIFY(QDir(root.filePath(QStringLiteral("beta"))).removeRecursively());
    SettingsDialog dialog;
    QCOMPARE(dialog.appearancePage()->iconThemeCombo()->currentData().toString(), QStringLiteral("default"));
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/iconTheme")).toString(), QStringLiteral("default"));
    QVERIFY(dialog.appearancePage()->restartNotice()->isVisibleTo(dialog.appearancePage()));
}

void TestSettingsDialog::panelPageSizes()
{
    QWidget mainWindow;
    mainWindow.resize(1200, 700);
    {
        SettingsDialog dialog(&mainWindow);
        PanelSettingsPage *page = dialog.panelPage();
        QCOMPARE(page->widthSpin()->value(), 1200);
        QCOMPARE(page->heightSpin()->value(), 700);
        QVERIFY(page->directSizeRadio()->isChecked());
        QCOMPARE(page->savedSizeLabel()->text(), QStringLiteral("保存済み: 1200 x 700"));
        mainWindow.resize(900, 500);
        page->saveCurrentSizeButton()->click();
        QCOMPARE(page->savedSizeLabel()->text(), QStringLiteral("保存済み: 900 x 600"));
        QVERIFY(page->savedSizeRadio()->isChecked());
        QVERIFY(!page->widthSpin()->isEnabled());
        page->directSizeRadio()->setChecked(true);
        QVERIFY(page->widthSpin()->isEnabled());
        dialog.reject();
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("startup/windowSavedWidth")));
    }
    mainWindow.resize(700, 500);
    AppSettingsStore::setValue(QStringLiteral("startup/windowDirectWidth"), -5);
    AppSettingsStore::setValue(QStringLiteral("startup/windowDirectHeight"), 3000);
    SettingsDialog small(&mainWindow);
    QCOMPARE(small.panelPage()->widthSpin()->value(), 800);
    QCOMPARE(small.panelPage()->heightSpin()->value(), 600);
}

void TestSettingsDialog::toolbarGroupsFollowTheBarSwitch()
{
    SettingsDialog dialog;
    DisplaySettingsPage *page = dialog.displayPage();
    QCOMPARE(page->quickActionGroupBoxes().size(), 5);
    QVERIFY(page->quickActionChecks().value(QStringLiteral("sidebar"))->isChecked());
    QVERIFY(!page->quickActionChecks().value(QStringLiteral("log"))->isChecked());
    page->toolbarVisibleCheck()->setChecked(false);
    for (QGroupBox *box : page->quickActionGroupBoxes())
        QVERIFY(!box->isEnabled());
    for (QCheckBox *check : page->quickActionChecks())
        QVERIFY(!check->isEnabled());
    QVERIFY(dialog.saveAllSettings());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/toolbarVisible")).toBool(), false);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/quickActionVisibility")).toMap().size(), 12);
    page->toolbarVisibleCheck()->setChecked(true);
    QVERIFY(page->quickActionChecks().value(QStringLiteral("sidebar"))->isEnabled());
    QVERIFY(page->quickActionChecks().value(QStringLiteral("sidebar"))->isChecked());
}

void TestSettingsDialog::stallComboFollowsCheck()
{
    AppSettingsStore::setValue(QStringLiteral("transfer/stallDetectionEnabled"), false);
    SettingsDialog dialog;
    TransferSettingsPage *page = dialog.transferPage();
    QVERIFY(!page->stallSecondsCombo()->isEnabled());
    page->stallCheck()->setChecked(true);
    QVERIFY(page->stallSecondsCombo()->isEnabled());
    QCOMPARE(page->postActionCombo()->count(), 5);
    QCOMPARE(page->postActionCombo()->itemData(1).toInt(), 4);
}

void TestSettingsDialog::restartArguments_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("earlier restart dropped")
        << QStringList{QStringLiteral("--restart-after-pid"), QStringLiteral("1234"), QStringLiteral("--perf")}
        << QStringList{QStringLiteral("--perf"), QStringLiteral("--restart-after-pid"), QStringLiteral("777")};
    QTest::newRow("none") << QStringList{} << QStringList{QStringLiteral("--restart-after-pid"), QStringLiteral("777")};
    QTest::newRow("trailing flag kept")
        << QStringList{QStringLiteral("--lan-port"), QStringLiteral("5000"), QStringLiteral("--restart-after-pid")}
        << QStringList{QStringLiteral("--lan-port"), QStringLiteral("5000"), QStringLiteral("--restart-after-pid"),
                       QStringLiteral("--restart-after-pid"), QStringLiteral("777")};
    QTest::newRow("shell characters travel as they are")
        << QStringList{QStringLiteral("--lan-device-name"), QStringLiteral("a; rm -rf ~ && $(x)")}
        << QStringList{QStringLiteral("--lan-device-name"), QStringLiteral("a; rm -rf ~ && $(x)"),
                       QStringLiteral("--restart-after-pid"), QStringLiteral("777")};
}

void TestSettingsDialog::restartArguments()
{
    QFETCH(QStringList, current);
    QFETCH(QStringList, expected);
    QCOMPARE(ApplicationRestart::argumentsFor(current, 777), expected);
}

void TestSettingsDialog::restartRefusedWhileBusy()
{
    QObject job;
    bool busy = true;
    ApplicationBusyTest::addSource(&job, QStringLiteral("job"), [&busy] { return busy; });
    SettingsDialog dialog;
    int started = 0;
    QStringList warnings;
    dialog.setProcessStarter([&](const QString &, const QStringList &) { return ++started, true; });
    dialog.setWarningPresenter([&](const QString &title, const QString &text) { warnings << title + QLatin1Char('|') + text; });
    dialog.generalPage()->languageCombo()->setCurrentIndex(1);
    dialog.appearancePage()->restartButton()->click();
    QCOMPARE(warnings, QStringList{QStringLiteral("再起動|処理の実行中は再起動できません。")});
    QCOMPARE(started, 0);
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("startup/language")));
    QVERIFY(ApplicationBusyTest::isBusy());
    busy = false;
    QVERIFY(!ApplicationBusyTest::isBusy());
    ApplicationBusyTest::removeSource(&job);
}

void TestSettingsDialog::restartReportsFailedStart()
{
    SettingsDialog dialog;
    QStringList warnings;
    dialog.setProcessStarter([](const QString &, const QStringList &) { return false; });
    dialog.setWarningPresenter([&](const QString &, const QString &text) { warnings << text; });
    dialog.restartApplication();
    QCOMPARE(warnings, QStringList{QStringLiteral("Pelmoraを再起動できませんでした。")});
    QCOMPARE(dialog.result(), 0);
    // The real starter refuses a program that is not there.
    QVERIFY(!ApplicationRestart::startDetached(QStringLiteral("/nonexistent/pelmora"), {}));
}

void TestSettingsDialog::restartStartsWithArgumentList()
{
    SettingsDialog dialog;
    QString program;
    QStringList arguments;
    dialog.setProcessStarter([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    dialog.setWarningPresenter([](const QString &, const QString &text) { QFAIL(qPrintable(text)); });
    dialog.restartApplication();
    QCOMPARE(program, QCoreApplication::applicationFilePath());
    QCOMPARE(arguments, ApplicationRestart::argumentsFor(QCoreApplication::arguments().mid(1), QCoreApplication::applicationPid()));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSettingsDialog::cloudPageReadyInEnglish()
{
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    SettingsDialog dialog;
    QCOMPARE(dialog.categoryList()->item(5)->text(), QStringLiteral("Cloud storage"));
    QVERIFY(dialog.cloudStoragePageReady());
    QCOMPARE(dialog.pageStack()->currentIndex(), 5);
}

void TestSettingsDialog::englishShowsNoJapanese()
{
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    SettingsDialog dialog;
    const QRegularExpression japanese(QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff01}-\\x{ff5e}]"));
    QStringList untranslated;
    auto check = [&](const QString &text) {
        if (text.contains(japanese))
            untranslated << text;
    };
    for (QLabel *label : dialog.findChildren<QLabel *>())
        check(label->text());
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        check(button->text());
    for (QGroupBox *box : dialog.findChildren<QGroupBox *>())
        check(box->title());
    for (QComboBox *combo : dialog.findChildren<QComboBox *>()) {
        if (combo == dialog.marqueeSection()->fontCombo())
            continue; // font families are names, shown as they are
        for (int i = 0; i < combo->count(); ++i)
            check(combo->itemText(i));
    }
    for (int i = 0; i < dialog.categoryList()->count(); ++i)
        check(dialog.categoryList()->item(i)->text());
    check(dialog.windowTitle());
    // Page texts are the dialog's own (context "SettingsDialog"), even where
    // another window uses the same Japanese text differently.
    QStringList sectionLabels;
    for (QLabel *label : dialog.marqueeSection()->findChildren<QLabel *>())
        sectionLabels << label->text();
    QVERIFY2(sectionLabels.contains(QStringLiteral("Text mode")), qPrintable(sectionLabels.join(QLatin1Char('|'))));
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
}

void TestSettingsDialog::settingsSmokeAsProcess_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("empty data folder") << QString();
    QTest::newRow("english") << QStringLiteral("en");
}

void TestSettingsDialog::settingsSmokeAsProcess()
{
    QFETCH(QString, language);
    const QString root = PelmoraTest::useFreshDataRoot(QStringLiteral("smoke-") + (language.isEmpty() ? QStringLiteral("empty") : language));
    if (!language.isEmpty()) {
        AppSettingsStore::reload();
        AppSettingsStore::setValue(QStringLiteral("startup/language"), language);
        QVERIFY(AppSettingsStore::save());
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PELMORA_DATA_DIR"), root);
    process.setProcessEnvironment(environment);
    process.start(PelmoraTest::pelmoraExecutable(), {QStringLiteral("--settings-smoke")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("SettingsCloudStorage=1\n"));
    QCOMPARE(process.exitCode(), 0);
}

void TestSettingsDialog::layoutAudit_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QSize>("size");
    for (int row = 0; row < 13; ++row) {
        QTest::newRow(qPrintable(QStringLiteral("page %1 at 1040x720").arg(row))) << row << QSize(1040, 720);
        QTest::newRow(qPrintable(QStringLiteral("page %1 at 640x480").arg(row))) << row << QSize(640, 480);
    }
}

void TestSettingsDialog::layoutAudit()
{
    QFETCH(int, row);
    QFETCH(QSize, size);
    QStringList own;
    QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto dialog = std::make_unique<SettingsDialog>();
        dialog->show();
        QCoreApplication::processEvents(); // the size helper's first fitting
        // The offscreen screen is small and the size helper raises the
        // minimum toward the size hint; the audit wants the named sizes.
        dialog->setMinimumSize(640, 480);
        dialog->resize(size);
        dialog->selectCategory(dialog->categoryList()->item(row)->text());
        QCoreApplication::processEvents();
        if (dialog->size() != size)
            own << QStringLiteral("the dialog is %1x%2").arg(dialog->width()).arg(dialog->height());
        // Every category label is shown whole.
        QListWidget *list = dialog->categoryList();
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i) {
            const int needed = metrics.horizontalAdvance(list->item(i)->text());
            if (list->visualItemRect(list->item(i)).width() < needed || list->viewport()->width() < needed)
                own << QStringLiteral("category label cut: %1").arg(list->item(i)->text());
        }
        // The page shows something of its own.
        auto *area = qobject_cast<QScrollArea *>(dialog->pageStack()->currentWidget());
        if (!area || !area->widget() || area->widget()->findChildren<QWidget *>().isEmpty())
            own << QStringLiteral("page %1 is empty").arg(row);
        return dialog;
    });
    problems += own;
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
