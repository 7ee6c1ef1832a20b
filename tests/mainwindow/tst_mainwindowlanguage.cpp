#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/UiLanguage.h"
#include "mainwindow/MainWindow.h"
#include "panels/ToolPanelWidget.h"
#include "search/ClockTimeEdit.h"
#include "settings/SettingsDialog.h"
#include "tools/BatchRenameWindow.h"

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
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace {

bool languageTestHasJapanese(const QString &text)
{
    static const QRegularExpression japanese(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{3400}-\\x{9FFF}]"));
    return japanese.match(text).hasMatch();
}

QString languageTestName(const QObject *object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += QLatin1Char('#') + object->objectName();
    return name;
}

void languageTestAddMenu(const QMenu *menu, const QString &owner, QStringList *out)
{
    out->append(owner + QStringLiteral(" menu: ") + menu->title());
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->menu())
            languageTestAddMenu(action->menu(), owner, out);
        else if (!action->isSeparator())
            out->append(owner + QStringLiteral(" action: ") + action->text());
    }
}

// The texts a person reads in a window and all it holds, shown or on a page
// not shown yet: labels, buttons, group titles, tabs, column headers,
// placeholders, choices of lists, dock and window titles, menus. Typed or
// stored contents (line edit texts, file names in views, the log) are user
// data and left out. Each entry is "<widget>: <text>".
QStringList languageTestReadableTexts(QWidget *window)
{
    QStringList out;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        const QString name = languageTestName(widget);
        if (widget->isWindow() && !widget->windowTitle().isEmpty())
            out << name + QStringLiteral(" title: ") + widget->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(widget))
            out << name + QStringLiteral(": ") + label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            out << name + QStringLiteral(": ") + button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            out << name + QStringLiteral(" placeholder: ") + edit->placeholderText();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            out << name + QStringLiteral(": ") + group->title();
        else if (auto *dock = qobject_cast<QDockWidget *>(widget))
            out << name + QStringLiteral(": ") + dock->windowTitle();
        else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                out << name + QStringLiteral(" tab: ") + tabs->tabText(i);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            if (!combo->isEditable()) {
                for (int i = 0; i < combo->count(); ++i)
                    out << name + QStringLiteral(" item: ") + combo->itemText(i);
            }
        } else if (auto *header = qobject_cast<QHeaderView *>(widget)) {
            if (header->model() && header->orientation() == Qt::Horizontal) {
                for (int i = 0; i < header->count(); ++i)
                    out << name + QStringLiteral(" column: ")
                               + header->model()->headerData(i, Qt::Horizontal).toString();
            }
        } else if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            const QList<QAction *> actions = bar->actions();
            for (const QAction *action : actions) {
                if (action->menu())
                    languageTestAddMenu(action->menu(), name, &out);
            }
        }
    }
    return out;
}

// A language's own name is written in that language in the chooser.
const QStringList languageTestOwnNames{QStringLiteral("日本語")};

QStringList languageTestJapaneseIn(QWidget *window)
{
    QStringList found;
    const QStringList texts = languageTestReadableTexts(window);
    for (const QString &entry : texts) {
        const QString text = entry.mid(entry.indexOf(QStringLiteral(": ")) + 2);
        if (languageTestHasJapanese(text) && !languageTestOwnNames.contains(text))
            found << entry;
    }
    found.removeDuplicates();
    return found;
}

// Qt's own English button texts that Qt's Japanese translation replaces.
QStringList languageTestQtEnglishIn(QWidget *window)
{
    QStringList english;
    for (const char *source : {"OK", "Cancel", "Apply", "Close", "&Yes", "&No", "Save", "Restore Defaults"}) {
        const QString shown = QCoreApplication::translate("QPlatformTheme", source);
        if (shown != QLatin1String(source)) {
            QString plain = QString::fromLatin1(source);
            english << plain << plain.remove(QLatin1Char('&'));
        }
    }
    QStringList found;
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (const QAbstractButton *button : buttons) {
        QString text = button->text();
        if (english.contains(text) || english.contains(text.remove(QLatin1Char('&'))))
            found << languageTestName(button) + QStringLiteral(": ") + button->text();
    }
    return found;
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

    // Switching while everything is open gives the same result without a
    // restart, both ways.
    void switchAtRunTime()
    {
        languageTestStore(QStringLiteral("ja"));
        auto window = languageTestWindowWithEverythingOpen();
        QVERIFY(window);
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Ok | QMessageBox::Cancel, window.get());
        box.show();
        QCoreApplication::processEvents();

        languageTestStore(QStringLiteral("en"));
        window->applyLanguageFromSettings();
        QTRY_VERIFY2(languageTestJapaneseIn(window.get()).isEmpty(),
                     qPrintable(languageTestJapaneseIn(window.get()).join(QLatin1Char('\n'))));
        QTRY_COMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
        QCOMPARE(UiLanguage::dataSize(1), QStringLiteral("1 byte"));
        QCOMPARE(UiLanguage::dataSize(2), QStringLiteral("2 bytes"));

        languageTestStore(QStringLiteral("ja"));
        window->applyLanguageFromSettings();
        QTRY_VERIFY(languageTestQtEnglishIn(&box).isEmpty());
        QTRY_VERIFY(window->logToggleButton()->text().startsWith(QStringLiteral("ログ")));
        QCOMPARE(window->toolPanelDock()->windowTitle(), QStringLiteral("ツール"));
    }
};

PELMORA_TEST_MAIN(TestMainWindowLanguage)
#include "tst_mainwindowlanguage.moc"
