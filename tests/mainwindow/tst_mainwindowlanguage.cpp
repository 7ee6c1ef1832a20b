#include "TestSupport.h"

#include "LanguageAudit.h"
#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/UiLanguage.h"
#include "mainwindow/MainWindow.h"
#include "panels/ToolPanelWidget.h"
#include "search/ClockTimeEdit.h"
#include "settings/SettingsDialog.h"
#include "tools/BatchRenameWindow.h"
#include "update/UpdateConfig.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace {

QStringList languageTestJapaneseIn(QWidget *window)
{
    return PelmoraTest::japaneseTextsIn(window);
}

QStringList languageTestQtEnglishIn(QWidget *window)
{
    return PelmoraTest::qtEnglishButtonsIn(window);
}

void languageTestStore(const QString &language)
{
    AppSettingsStore::setValue(QStringLiteral("startup/language"), language);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> languageTestWindowWithEverythingOpen()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1366, 740);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    for (int tab : {ToolPanelWidget::Search, ToolPanelWidget::Clipboard, ToolPanelWidget::TransferReservation})
        window->showToolPanel(tab, false);
    window->setLogExpanded(true);
    QCoreApplication::processEvents();
    return window;
}

} // namespace

class TestMainWindowLanguage : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        languageTestStore(QStringLiteral("ja"));
        PelmoraTest::switchLanguage(QStringLiteral("ja"));
    }

    // In English no Japanese shows outside user data: the main window with
    // its docks, status bar and menus, and every page of the settings.
    void englishShowsNoJapanese()
    {
        languageTestStore(QStringLiteral("en"));
        auto window = languageTestWindowWithEverythingOpen();
        QVERIFY(window);
        QStringList found = languageTestJapaneseIn(window.get());
        SettingsDialog settings(window.get());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        found << languageTestJapaneseIn(&settings);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // In Japanese, Qt's own buttons are Japanese too: the settings dialog,
    // a message box and a text input box (the add-rule box is one).
    void japaneseShowsNoQtEnglish()
    {
        languageTestStore(QStringLiteral("ja"));
        auto window = languageTestWindowWithEverythingOpen();
        QVERIFY(window);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
        SettingsDialog settings(window.get());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Apply | QMessageBox::Close, window.get());
        QInputDialog input(window.get());
        input.setLabelText(QStringLiteral("パターン名"));
        box.show();
        input.show();
        QCoreApplication::processEvents();
        QStringList found = languageTestQtEnglishIn(&settings) + languageTestQtEnglishIn(&box)
                            + languageTestQtEnglishIn(&input);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        // Dates of the panels and sizes follow the language.
        const QDateTime moment(QDate(2026, 12, 14), QTime(18, 41, 20));
        QCOMPARE(QLocale().toString(moment, QLocale::ShortFormat), QStringLiteral("2026/12/14 18:41"));
        QCOMPARE(UiLanguage::dataSize(1), QStringLiteral("1 バイト"));
    }

    // What the log shows at start reads in the UI language: without an
    // update repository the start-up check says so in a plain line.
    void startupLogSpeaksTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::newRow("Japanese") << QStringLiteral("ja")
                                  << QStringLiteral("[UPDATE] 起動時の更新確認は行いません（更新先のリポジトリが設定されていません）");
        QTest::newRow("English") << QStringLiteral("en")
                                 << QStringLiteral("[UPDATE] No update check at start: no update repository is configured");
    }
    void startupLogSpeaksTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, line);
        if (UpdateConfig::isRepositoryConfigured())
            QSKIP("this build names an update repository");
        languageTestStore(language);
        AppSettingsStore::setValue(QStringLiteral("update/checkOnStartup"), true);
        AppSettingsStore::remove(QStringLiteral("update/lastCheckUtc"));
        AppSettingsStore::save();
        auto restore = qScopeGuard([] {
            AppSettingsStore::remove(QStringLiteral("update/checkOnStartup"));
            AppSettingsStore::save();
        });
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY2(window.logView()->toPlainText().contains(line), qPrintable(window.logView()->toPlainText()));
        QVERIFY(!window.logView()->toPlainText().contains(QStringLiteral("startup check skipped")));
    }

    // Texts that used to show wrong: a literal "&" of a settings label, the
    // clock buttons of the time fields (an icon, no emoji that needs a
    // font), and the batch rename's parts list with room for three parts.
    void textsShowAsWritten()
    {
        languageTestStore(QStringLiteral("ja"));
        auto window = languageTestWindowWithEverythingOpen();
        QVERIFY(window);
        SettingsDialog settings(window.get());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        bool dragLabelFound = false;
        for (const QLabel *label : settings.findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("ドラッグ")) && label->text().contains(QStringLiteral("既定"))) {
                dragLabelFound = true;
                QCOMPARE(label->text(), QStringLiteral("ドラッグ&&ドロップ既定"));
            }
        }
        QVERIFY(dragLabelFound);

        const QList<ClockTimeEdit *> clocks = window->findChildren<ClockTimeEdit *>();
        QVERIFY(!clocks.isEmpty());
        for (const ClockTimeEdit *clock : clocks) {
            QVERIFY(clock->button()->text().isEmpty());
            QVERIFY(!clock->button()->icon().isNull());
            QCOMPARE(clock->button()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }

        BatchRenameWindow rename;
        rename.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rename));
        auto *parts = rename.findChild<QListWidget *>(QStringLiteral("BrPartsList"));
        QVERIFY(parts);
        for (const char *part : {"第", "01", "話"})
            parts->addItem(QString::fromUtf8(part));
        QVERIFY(parts->minimumHeight() >= 3 * parts->sizeHintForRow(0) + 2 * parts->frameWidth());
    }

    // Switching while everything is open (the main window, the settings and
    // a separate window) gives the same result without a restart, both ways,
    // and keeps what the user chose and typed.
    void switchAtRunTime()
    {
        languageTestStore(QStringLiteral("ja"));
        auto window = languageTestWindowWithEverythingOpen();
        QVERIFY(window);
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Ok | QMessageBox::Cancel, window.get());
        box.show();
        // The settings with a page chosen and a field being edited, and a
        // separate window of its own, stay open through the switch.
        SettingsDialog settings(window.get());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        auto *pages = settings.findChild<QListWidget *>();
        QVERIFY(pages && pages->count() > 3);
        pages->setCurrentRow(3);
        QLineEdit *field = nullptr;
        for (QLineEdit *edit : settings.findChildren<QLineEdit *>()) {
            if (!edit->isReadOnly() && edit->isEnabled()) {
                field = edit;
                break;
            }
        }
        QVERIFY(field);
        const QString typed = QStringLiteral("入力中の値 abc");
        field->setText(typed);
        BatchRenameWindow rename;
        rename.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rename));
        QCoreApplication::processEvents();

        languageTestStore(QStringLiteral("en"));
        window->applyLanguageFromSettings();
        QTRY_VERIFY2(languageTestJapaneseIn(window.get()).isEmpty(),
                     qPrintable(languageTestJapaneseIn(window.get()).join(QLatin1Char('\n'))));
        QTRY_VERIFY2(languageTestJapaneseIn(&settings).isEmpty(),
                     qPrintable(languageTestJapaneseIn(&settings).join(QLatin1Char('\n'))));
        QTRY_VERIFY2(languageTestJapaneseIn(&rename).isEmpty(),
                     qPrintable(languageTestJapaneseIn(&rename).join(QLatin1Char('\n'))));
        QCOMPARE(pages->currentRow(), 3);
        QCOMPARE(field->text(), typed);
        QTRY_COMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
        QCOMPARE(UiLanguage::dataSize(1), QStringLiteral("1 byte"));
        QCOMPARE(UiLanguage::dataSize(2), QStringLiteral("2 bytes"));

        languageTestStore(QStringLiteral("ja"));
        window->applyLanguageFromSettings();
        QTRY_VERIFY(languageTestQtEnglishIn(&box).isEmpty());
        QTRY_VERIFY2(languageTestQtEnglishIn(&settings).isEmpty(),
                     qPrintable(languageTestQtEnglishIn(&settings).join(QLatin1Char('\n'))));
        QTRY_COMPARE(settings.windowTitle(), QStringLiteral("設定"));
        QCOMPARE(field->text(), typed);
        QCOMPARE(pages->currentRow(), 3);
        QTRY_VERIFY(window->logToggleButton()->text().startsWith(QStringLiteral("ログ")));
        QCOMPARE(window->toolPanelDock()->windowTitle(), QStringLiteral("ツール"));
    }
};

PELMORA_TEST_MAIN(TestMainWindowLanguage)
#include "tst_mainwindowlanguage.moc"
