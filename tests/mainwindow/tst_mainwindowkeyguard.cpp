#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "app/TextInputUtils.h"
#include "collection/CollectionStatusWindow.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanPeerEditDialog.h"
#include "lan/ui/LanShareEditDialog.h"
#include "mainwindow/HelpDialog.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"
#include "panels/RenameDialog.h"
#include "search/DuplicateSearchWindow.h"
#include "search/FolderDuplicateSearchWindow.h"
#include "settings/SettingsDialog.h"
#include "settings/pages/AppearanceSettingsPage.h"
#include "tools/BatchRenameFileTable.h"
#include "tools/BatchRenameWindow.h"
#include "watch/WatchStatusWindow.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>

#include <memory>

using namespace Qt::StringLiterals;

// Keys go where the user types. With a file selected in the active panel and
// the delete question off (a Delete that reached the panel would really
// remove the file), every editor of every dialog and auxiliary window, and of
// the main window itself, gets End, Delete, Backspace, Ctrl+A, Ctrl+V and
// Ctrl+X: the editor takes them, the files, the panel's selection and the
// file clipboard stay as they were, and no paste is asked for. The same keys
// typed in the panel's list still act on the panel. The registry's navigation
// keys reach the active panel from its list and from its address bar.
namespace {

struct KeyGuardTree
{
    QTemporaryDir dir{PelmoraTest::sandboxRoot() + u"/keyguard-XXXXXX"_s};
    KeyGuardTree()
    {
        for (const char *name : {"a.ts", "b.ts", "c.ts"})
            PelmoraTest::writeFile(dir.filePath(QString::fromLatin1(name)), "data");
        QDir(dir.path()).mkpath(u"x/a/b/c"_s);
        PelmoraTest::writeFile(dir.filePath(u"x/a/b/c/only.ts"_s), "o");
    }
    QString path() const { return dir.path(); }
};

void storeKeyGuardSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> shownKeyGuardWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1300, 760);
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

// Editors inside another editor (a spin box's line edit) are reached
// through their owner.
bool isOutermostEditor(const QWidget *widget)
{
    if (!TextInputUtils::isKeyboardEditorWidget(widget))
        return false;
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (TextInputUtils::isKeyboardEditorWidget(w))
            return false;
    }
    return true;
}

// Brings a widget on a hidden page of a stack in front.
void revealEditor(QWidget *widget)
{
    for (QWidget *child = widget; child && !child->isWindow(); child = child->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(child->parentWidget()))
            stack->setCurrentWidget(child);
    }
}

QLineEdit *lineEditOf(QWidget *editor)
{
    if (qobject_cast<QKeySequenceEdit *>(editor))
        return nullptr;
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit;
    return editor->findChild<QLineEdit *>();
}

// Where End leaves the cursor of the editor's line (a spin box keeps it
// before its suffix); -1 when not to be checked.
int endPositionOf(QWidget *editor, const QLineEdit *line)
{
    if (const auto *spin = qobject_cast<QSpinBox *>(editor))
        return int(line->text().size() - spin->suffix().size());
    if (const auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        return int(line->text().size() - spin->suffix().size());
    if (qobject_cast<QAbstractSpinBox *>(editor))
        return -1;
    return int(line->text().size());
}

// Whether Ctrl+A has something to select in the editor's line.
bool hasSelectableText(QWidget *editor, const QLineEdit *line)
{
    if (line->echoMode() != QLineEdit::Normal)
        return false;
    if (const auto *spin = qobject_cast<QSpinBox *>(editor))
        return !spin->cleanText().isEmpty();
    if (const auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        return !spin->cleanText().isEmpty();
    if (qobject_cast<QAbstractSpinBox *>(editor))
        return false;
    return !line->text().isEmpty();
}

class PanelWatch
{
public:
    PanelWatch(MainWindow *window, const KeyGuardTree &tree)
        : m_window(window)
        , m_tree(tree)
        , m_pastes(window->panelManager(), &FilePanelManager::copyRequested)
    {
    }

    // What the panel side must look like after keys that never reached it.
    bool untouched(QString *why) const
    {
        FilePanel *panel = m_window->panelManager()->activePanel();
        for (const char *name : {"a.ts", "b.ts", "c.ts"}) {
            if (!QFileInfo::exists(m_tree.dir.filePath(QString::fromLatin1(name)))) {
                *why = u"file removed: "_s + QString::fromLatin1(name);
                return false;
            }
        }
        if (panel->selectedFilePaths() != QStringList{m_tree.dir.filePath(u"a.ts"_s)}) {
            *why = u"panel selection changed: "_s + panel->selectedFilePaths().join(u", "_s);
            return false;
        }
        if (FilePanelFileOperations::clipboardOperation() != QLatin1String("copy")
            || FilePanelFileOperations::clipboardPaths() != QStringList{m_tree.dir.filePath(u"b.ts"_s)}) {
            *why = u"file clipboard changed"_s;
            return false;
        }
        if (!m_pastes.isEmpty()) {
            *why = u"a paste was asked for"_s;
            return false;
        }
        return true;
    }

private:
    MainWindow *m_window;
    const KeyGuardTree &m_tree;
    QSignalSpy m_pastes;
};

// Types the keys into one editor; false with the reason when anything
// reached the panel or the editor did not get its keys.
bool typeIntoEditor(QWidget *editor, const PanelWatch &watch, QString *why)
{
    revealEditor(editor);
    if (!editor->isVisible() || !editor->isEnabled() || editor->focusPolicy() == Qt::NoFocus)
        return true;
    editor->window()->activateWindow();
    editor->setFocus(Qt::OtherFocusReason);
    if (!QTest::qWaitFor([editor] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == editor || editor->isAncestorOf(focus) || focus->focusProxy() == editor);
        })) {
        *why = u"no focus"_s;
        return false;
    }
    QWidget *target = QApplication::focusWidget();
    if (!TextInputUtils::isTextEditingModeActive()) {
        *why = u"editor not recognised"_s;
        return false;
    }
    QLineEdit *line = lineEditOf(editor);
    QTest::keyClick(target, Qt::Key_End);
    if (line && line->cursorPosition() < endPositionOf(editor, line)) {
        *why = u"End did not reach the editor"_s;
        return false;
    }
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    if (line && hasSelectableText(editor, line) && !line->hasSelectedText()) {
        *why = u"Ctrl+A did not select the editor's text"_s;
        return false;
    }
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    QCoreApplication::processEvents();
    return watch.untouched(why);
}

// Every editor of `window` in turn; returns how many were typed into.
int typeIntoEveryEditor(QWidget *window, const PanelWatch &watch, QSet<QWidget *> *done)
{
    int typed = 0;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (done->contains(widget) || !isOutermostEditor(widget) || widget->window() != window)
            continue;
        QString why;
        const bool ok = typeIntoEditor(widget, watch, &why);
        if (!ok) {
            qWarning("editor %s (%s) in %s: %s", qPrintable(widget->objectName()), widget->metaObject()->className(),
                     window->metaObject()->className(), qPrintable(why));
            return -1;
        }
        // Editors on pages not shown yet are tried again with the next page.
        if (widget->isVisible()) {
            done->insert(widget);
            ++typed;
        }
    }
    return typed;
}

// The same keys typed into a widget of the window that is no editor (a
// list, a table, a button): they belong to that window, never to the panel.
bool typeIntoANonEditor(QWidget *window, const PanelWatch &watch, QString *why)
{
    QWidget *chosen = nullptr;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->window() != window || !widget->isVisible() || !widget->isEnabled()
            || !(widget->focusPolicy() & Qt::TabFocus) || TextInputUtils::isKeyboardEditorWidget(widget))
            continue;
        bool insideEditor = false;
        for (QWidget *w = widget->parentWidget(); w && !insideEditor; w = w->parentWidget())
            insideEditor = TextInputUtils::isKeyboardEditorWidget(w);
        if (!insideEditor) {
            chosen = widget;
            break;
        }
    }
    if (!chosen)
        chosen = window;
    window->activateWindow();
    chosen->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : chosen;
    if (TextInputUtils::isTextEditingModeActive())
        return true; // an editor took the focus after all: typed above
    QTest::keyClick(target, Qt::Key_End);
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::processEvents();
    return watch.untouched(why);
}

QWidget *openKeyGuardWindow(const QString &kind, MainWindow *window, const KeyGuardTree &tree)
{
    QWidget *opened = nullptr;
    if (kind == QLatin1String("settings")) {
        opened = new SettingsDialog(window);
    } else if (kind == QLatin1String("rename")) {
        auto *dialog = new RenameDialog(RenameDialog::Rename, window);
        dialog->initializeRename(tree.dir.filePath(u"c.ts"_s));
        opened = dialog;
    } else if (kind == QLatin1String("batchRename")) {
        opened = new BatchRenameWindow(QStringList{tree.dir.filePath(u"c.ts"_s)}, window);
    } else if (kind == QLatin1String("help")) {
        opened = new HelpDialog(window);
    } else if (kind == QLatin1String("lanConnect")) {
        opened = new LanConnectDialog(window);
    } else if (kind == QLatin1String("lanPeer")) {
        opened = new LanPeerEditDialog(window);
    } else if (kind == QLatin1String("lanShare")) {
        opened = new LanShareEditDialog(window);
    } else if (kind == QLatin1String("duplicates")) {
        opened = new DuplicateSearchWindow(window);
    } else if (kind == QLatin1String("folderDuplicates")) {
        opened = new FolderDuplicateSearchWindow(window);
    } else if (kind == QLatin1String("watchStatus")) {
        window->showWatchStatusWindow();
        return window->watchStatusWindow();
    } else if (kind == QLatin1String("collectionStatus")) {
        window->openCollectionStatusWindow();
        return window->collectionStatusWindow();
    } else if (kind == QLatin1String("main")) {
        return window;
    }
    if (!opened)
        return nullptr;
    opened->setAttribute(Qt::WA_DeleteOnClose);
    if (auto *dialog = qobject_cast<QDialog *>(opened))
        dialog->open(); // modal to the main window, as the user meets it
    else
        opened->show();
    return opened;
}

} // namespace

class TestMainWindowKeyGuard : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        storeKeyGuardSetting(u"startup/language"_s, u"ja"_s);
        storeKeyGuardSetting(u"startup/panelCount"_s, 1);
        storeKeyGuardSetting(u"update/checkOnStartup"_s, false);
        storeKeyGuardSetting(u"operation/deleteConfirmation"_s, false);
        FilePanelFileOperations::clearClipboardState();
    }
    void cleanup()
    {
        storeKeyGuardSetting(u"operation/deleteConfirmation"_s, true);
        FilePanelFileOperations::clearClipboardState();
    }

    void editorKeysNeverReachThePanel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("main window") << u"main"_s;
        QTest::newRow("settings dialog, every page") << u"settings"_s;
        QTest::newRow("rename dialog") << u"rename"_s;
        QTest::newRow("batch rename window") << u"batchRename"_s;
        QTest::newRow("help dialog") << u"help"_s;
        QTest::newRow("LAN connect dialog") << u"lanConnect"_s;
        QTest::newRow("LAN peer dialog") << u"lanPeer"_s;
        QTest::newRow("LAN share dialog") << u"lanShare"_s;
        QTest::newRow("duplicate search window") << u"duplicates"_s;
        QTest::newRow("folder duplicate search window") << u"folderDuplicates"_s;
        QTest::newRow("watch status window") << u"watchStatus"_s;
        QTest::newRow("collection status window") << u"collectionStatus"_s;
    }

    void editorKeysNeverReachThePanel()
    {
        QFETCH(QString, kind);
        KeyGuardTree tree;
        auto window = shownKeyGuardWindow();
        QVERIFY(window);
        FilePanel *panel = window->panelManager()->activePanel();
        QVERIFY(panel);
        panel->navigateTo(tree.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel->itemCount(), 4, 10000);
        panel->selectFileInCurrentView(tree.dir.filePath(u"a.ts"_s));
        QTRY_COMPARE(panel->selectedFilePaths(), QStringList{tree.dir.filePath(u"a.ts"_s)});
        FilePanelFileOperations::setClipboardData({tree.dir.filePath(u"b.ts"_s)}, u"copy"_s, nullptr);
        PanelWatch watch(window.get(), tree);

        QPointer<QWidget> opened = openKeyGuardWindow(kind, window.get(), tree);
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        QSet<QWidget *> done;
        int typed = 0;
        if (auto *settings = qobject_cast<SettingsDialog *>(opened.data())) {
            // Pages are built when first shown: walk the categories.
            for (int row = 0; row < settings->categoryList()->count(); ++row) {
                settings->categoryList()->setCurrentRow(row);
                QCoreApplication::processEvents();
                const int more = typeIntoEveryEditor(settings, watch, &done);
                QVERIFY2(more >= 0, qPrintable(settings->categoryList()->item(row)->text()));
                typed += more;
            }
            // The font size of 外観, where the fault was seen.
            bool fontSizeTyped = false;
            for (QSpinBox *spin : settings->appearancePage()->findChildren<QSpinBox *>())
                fontSizeTyped = fontSizeTyped || done.contains(spin);
            QVERIFY(fontSizeTyped);
        } else {
            typed = typeIntoEveryEditor(opened, watch, &done);
            QVERIFY(typed >= 0);
        }
        if (opened != window.get()) {
            QString why;
            QVERIFY2(typeIntoANonEditor(opened, watch, &why), qPrintable(why));
        } else {
            QVERIFY2(typed > 0, "no editor was typed into");
        }

        if (opened != window.get()) {
            opened->close();
            QTRY_VERIFY(!opened || !opened->isVisible());
            if (opened)
                delete opened.data();
        }
    }

    void panelKeysStillActOnThePanel()
    {
        KeyGuardTree tree;
        auto window = shownKeyGuardWindow();
        QVERIFY(window);
        FilePanel *panel = window->panelManager()->activePanel();
        panel->navigateTo(tree.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel->itemCount(), 4, 10000);
        QAbstractItemView *view = qobject_cast<QAbstractItemView *>(panel->currentItemView());
        QVERIFY(view);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(!TextInputUtils::isTextEditingModeActive());

        QTest::keyClick(view, Qt::Key_End);
        QTRY_COMPARE(view->currentIndex().row(), view->model()->rowCount(view->rootIndex()) - 1);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(panel->selectedCount(), 4);
        QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
        QTRY_COMPARE(FilePanelFileOperations::clipboardPaths().size(), 4);
        QCOMPARE(FilePanelFileOperations::clipboardOperation(), u"cut"_s);

        QTemporaryDir other(PelmoraTest::sandboxRoot() + u"/keyguard-target-XXXXXX"_s);
        panel->navigateTo(other.path());
        QTRY_COMPARE(panel->currentPath(), other.path());
        FilePanelFileOperations::setClipboardData({tree.dir.filePath(u"b.ts"_s)}, u"copy"_s, nullptr);
        QSignalSpy pastes(window->panelManager(), &FilePanelManager::copyRequested);
        view = qobject_cast<QAbstractItemView *>(panel->currentItemView());
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(pastes.size(), 1);

        panel->navigateTo(tree.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel->itemCount(), 4, 10000);
        panel->selectFileInCurrentView(tree.dir.filePath(u"a.ts"_s));
        view = qobject_cast<QAbstractItemView *>(panel->currentItemView());
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(tree.dir.filePath(u"a.ts"_s)), 10000);
        QVERIFY(QFileInfo::exists(tree.dir.filePath(u"b.ts"_s)));
    }

    void keysFromAnotherWindowNeverReachThePanel()
    {
        // A plain window of the process, no editor in it: copy and delete
        // stay there.
        KeyGuardTree tree;
        auto window = shownKeyGuardWindow();
        QVERIFY(window);
        FilePanel *panel = window->panelManager()->activePanel();
        panel->navigateTo(tree.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel->itemCount(), 4, 10000);
        panel->selectAllItems();
        QTRY_COMPARE(panel->selectedCount(), 4);
        QWidget floating;
        auto *button = new QPushButton(u"x"_s, &floating);
        floating.show();
        QVERIFY(QTest::qWaitForWindowActive(&floating));
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(button, Qt::Key_Delete);
        QCoreApplication::processEvents();
        QVERIFY(!FilePanelFileOperations::hasStoredState());
        QVERIFY(QFileInfo::exists(tree.dir.filePath(u"a.ts"_s)));
    }

    // Ctrl+A typed in the batch rename window's file list selects that
    // list, also in the moment the system moves the focus between windows
    // (no active window, no focus widget): the key arrives at the batch
    // rename window, and the panel's selection never changes.
    void selectAllInBatchRenameStaysThere_data()
    {
        QTest::addColumn<bool>("betweenWindows");
        QTest::newRow("batch rename window active") << false;
        QTest::newRow("focus moving between windows") << true;
    }
    void selectAllInBatchRenameStaysThere()
    {
        QFETCH(bool, betweenWindows);
        KeyGuardTree tree;
        auto window = shownKeyGuardWindow();
        QVERIFY(window);
        FilePanel *panel = window->panelManager()->activePanel();
        panel->navigateTo(tree.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel->itemCount(), 4, 10000);
        panel->selectFileInCurrentView(tree.dir.filePath(u"a.ts"_s));
        QTRY_COMPARE(panel->selectedFilePaths(), QStringList{tree.dir.filePath(u"a.ts"_s)});

        auto *batch = new BatchRenameWindow(
            QStringList{tree.dir.filePath(u"a.ts"_s), tree.dir.filePath(u"b.ts"_s), tree.dir.filePath(u"c.ts"_s)},
            window.get());
        batch->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<BatchRenameWindow> guard(batch);
        batch->show();
        QVERIFY(QTest::qWaitForWindowActive(batch));
        auto *list = batch->findChild<BatchRenameFileTable *>();
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(), 3);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->clearSelection();

        if (betweenWindows) {
            QApplication::setActiveWindow(nullptr);
            QTRY_VERIFY(!QApplication::activeWindow());
            QVERIFY(!QApplication::focusWidget());
            QTest::keyClick(batch->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        } else {
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            QTRY_COMPARE(list->selectionModel()->selectedRows().size(), 3);
        }
        QCoreApplication::processEvents();
        QCOMPARE(panel->selectedFilePaths(), QStringList{tree.dir.filePath(u"a.ts"_s)});
        batch->close();
        QTRY_VERIFY(!guard);
    }

    void navigationKeys_data()
    {
        QTest::addColumn<bool>("fromAddressBar");
        QTest::newRow("from the list") << false;
        QTest::newRow("from the address bar") << true;
    }

    void navigationKeys()
    {
        QFETCH(bool, fromAddressBar);
        KeyGuardTree tree;
        auto window = shownKeyGuardWindow();
        QVERIFY(window);
        FilePanel *panel = window->panelManager()->activePanel();
        const QString deep = tree.dir.filePath(u"x/a/b/c"_s);
        const QString up = tree.dir.filePath(u"x/a/b"_s);

        // The path is typed into the address bar and confirmed with Return.
        QLineEdit *address = nullptr;
        for (QLineEdit *edit : panel->findChildren<QLineEdit *>()) {
            if (edit->isVisible() && !address)
                address = edit;
        }
        QVERIFY(address);
        panel->navigateTo(tree.path());
        QTRY_COMPARE(panel->currentPath(), tree.path());
        address->setFocus();
        QTRY_VERIFY(address->hasFocus());
        address->selectAll();
        QTest::keyClicks(address, deep);
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_COMPARE(panel->currentPath(), deep);
        // The status bar counts what the folder shows once it is listed.
        QTRY_COMPARE_WITH_TIMEOUT(window->itemCountLabel()->text(), u"1項目 | 0選択"_s, 10000);

        QWidget *target = address;
        if (!fromAddressBar) {
            QAbstractItemView *view = qobject_cast<QAbstractItemView *>(panel->currentItemView());
            QVERIFY(view);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            target = view;
        }
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(panel->currentPath(), up);
        QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(panel->currentPath(), deep);
        QTest::keyClick(target, Qt::Key_Right, Qt::AltModifier);
        QTRY_COMPARE(panel->currentPath(), up);
    }
};

PELMORA_TEST_MAIN(TestMainWindowKeyGuard)
#include "tst_mainwindowkeyguard.moc"
