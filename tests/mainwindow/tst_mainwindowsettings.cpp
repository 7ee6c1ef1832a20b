#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "app/ThemeManager.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanelManager.h"
#include "settings/SettingsDialog.h"
#include "settings/pages/AppearanceSettingsPage.h"
#include "settings/pages/GeneralSettingsPage.h"
#include "settings/pages/PanelSettingsPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
void storeSettingValue(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> shownMainWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// Opens the settings dialog through its command and runs `inside` while it
// is open; `inside` ends the dialog.
bool withSettingsDialog(MainWindow *window, const QString &commandId,
                        const std::function<void(SettingsDialog *)> &inside)
{
    bool ran = false;
    QTimer::singleShot(0, window, [window, &inside, &ran]() {
        auto *dialog = qobject_cast<SettingsDialog *>(window->openSettingsDialog());
        if (!dialog)
            return;
        ran = true;
        inside(dialog);
    });
    QAction *action = window->findChild<QAction *>(commandId);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return ran;
}

QStringList menuTitles(MainWindow *window)
{
    QStringList titles;
    for (QAction *menu : window->menuBar()->actions())
        titles << menu->text();
    return titles;
}

void chooseData(QComboBox *combo, const QString &data)
{
    combo->setCurrentIndex(combo->findData(data));
}
} // namespace

class TestMainWindowSettings : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        storeSettingValue(QStringLiteral("startup/language"), QStringLiteral("ja"));
        storeSettingValue(QStringLiteral("startup/restoreLastSession"), false);
        storeSettingValue(QStringLiteral("startup/panelCount"), 1);
        storeSettingValue(QStringLiteral("ui/colorTheme"), QStringLiteral("light"));
    }

    void applyInEnglishRetranslatesEverything()
    {
        QTemporaryDir dir;
        auto window = shownMainWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(dir.path());
        QTRY_COMPARE(main->currentPath(), dir.path());

        QStringList titlesAfterApply;
        QString activity;
        QString lan;
        bool stillOpen = false;
        QVERIFY(withSettingsDialog(window.get(), QStringLiteral("app.settings"), [&](SettingsDialog *dialog) {
            chooseData(dialog->generalPage()->languageCombo(), QStringLiteral("en"));
            dialog->apply();
            titlesAfterApply = menuTitles(window.get());
            activity = window->activityLabel()->text();
            lan = window->lanLabel()->text();
            stillOpen = dialog->isVisible();
            dialog->reject();
        }));
        QCOMPARE(titlesAfterApply,
                 (QStringList{QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Tools"),
                              QStringLiteral("Help")}));
        QCOMPARE(activity, QStringLiteral("Ready"));
        QCOMPARE(lan, QStringLiteral("LAN transfer: off"));
        QVERIFY(stillOpen);
        // Closing after Apply keeps what was applied; the panel kept its folder.
        QCOMPARE(menuTitles(window.get()).size(), 4);
        QCOMPARE(main->currentPath(), dir.path());
        // With the folder watch the message carries its summary.
        QVERIFY(window->statusBar()->currentMessage().startsWith(QStringLiteral("Settings applied.")));

        storeSettingValue(QStringLiteral("startup/language"), QStringLiteral("ja"));
        window->applySettingsDialogChanges();
        QCOMPARE(menuTitles(window.get()).first(), QStringLiteral("ファイル"));
    }

    void themeAtOnceIconSetNextStart()
    {
        auto window = shownMainWindow();
        QVERIFY(window);
        const QString iconSetBefore = ThemeManager::instance()->iconTheme();
        QString themeAfterApply;
        QVERIFY(withSettingsDialog(window.get(), QStringLiteral("app.settings"), [&](SettingsDialog *dialog) {
            chooseData(dialog->appearancePage()->themeCombo(), QStringLiteral("dark"));
            QComboBox *icons = dialog->appearancePage()->iconThemeCombo();
            for (int i = 0; i < icons->count(); ++i) {
                if (icons->itemData(i).toString() != iconSetBefore) {
                    icons->setCurrentIndex(i);
                    break;
                }
            }
            dialog->accept();
            themeAfterApply = ThemeManager::instance()->colorTheme();
        }));
        QCOMPARE(ThemeManager::instance()->colorTheme(), QStringLiteral("dark"));
        QCOMPARE(ThemeManager::instance()->iconTheme(), iconSetBefore);
        // Accepting alone ends with the confirmation.
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("設定を適用しました。"));
        storeSettingValue(QStringLiteral("ui/colorTheme"), QStringLiteral("light"));
        window->applySettingsDialogChanges();
    }

    void panelCountFollowsUnlessSessionRestore_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<int>("expectedPanels");
        QTest::newRow("restore off: the count follows") << false << 3;
        QTest::newRow("restore on: the count stays") << true << 1;
    }
    void panelCountFollowsUnlessSessionRestore()
    {
        QFETCH(bool, restore);
        QFETCH(int, expectedPanels);
        auto window = shownMainWindow();
        QVERIFY(window);
        QCOMPARE(window->panelManager()->panels().size(), 1);
        QVERIFY(withSettingsDialog(window.get(), QStringLiteral("app.settings"), [&](SettingsDialog *dialog) {
            dialog->generalPage()->restoreCheck()->setChecked(restore);
            dialog->panelPage()->panelCountSpin()->setValue(3);
            dialog->accept();
        }));
        QCOMPARE(window->panelManager()->panels().size(), expectedPanels);
    }

    void unusableIconSetIsReplacedAndStored()
    {
        // An icon folder that holds only the default set.
        QTemporaryDir icons;
        QVERIFY(QDir(icons.path()).mkpath(QStringLiteral("default")));
        ThemeManager::instance()->setIconRootOverride(icons.path());
        storeSettingValue(QStringLiteral("startup/iconTheme"), QStringLiteral("custom2"));
        auto window = shownMainWindow();
        QVERIFY(window);
        QCOMPARE(ThemeManager::instance()->iconTheme(), QStringLiteral("default"));
        QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/iconTheme"), QString()).toString(),
                 QStringLiteral("default"));
        window.reset();
        ThemeManager::instance()->setIconRootOverride(QString());
    }

    void automaticProcessingEntryOpensItsPage()
    {
        auto window = shownMainWindow();
        QVERIFY(window);
        QString current;
        QVERIFY(withSettingsDialog(window.get(), QStringLiteral("menu.autoSortSettings"), [&](SettingsDialog *dialog) {
            const auto *list = dialog->categoryList();
            current = list->currentItem() ? list->currentItem()->text() : QString();
            dialog->reject();
        }));
        QCOMPARE(current, QStringLiteral("自動処理"));
    }
};

PELMORA_TEST_MAIN(TestMainWindowSettings)
#include "tst_mainwindowsettings.moc"
