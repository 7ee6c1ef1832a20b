#include "TestSupport.h"

#include "app/TextInputContextMenuFilter.h"
#include "app/TextInputUtils.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {
struct MenuSnapshot
{
    QStringList texts;
    QList<bool> enabled;
};

// Opens the context menu of `input` through the filter, records its entries
// and picks the entry with `choose` text (none: closes the menu).
MenuSnapshot runMenu(QWidget *input, const QString &choose)
{
    MenuSnapshot snapshot;
    QTimer::singleShot(0, qApp, [&snapshot, choose] {
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            snapshot.texts << action->text();
            snapshot.enabled << action->isEnabled();
            if (action->text() == choose)
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, choose.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), input->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(input, &event);
    return snapshot;
}

QList<bool> enabledOf(const MenuSnapshot &snapshot)
{
    return snapshot.enabled;
}
} // namespace

class TestTextInputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void editingKeys_data();
    void editingKeys();
    void keyEventMatchesShortcut();
    void focusSearchLimit();
    void everyEditorCounts_data();
    void everyEditorCounts();
    void editingKeysBeatApplicationShortcuts();
    void readOnlyLineEditMenu();
    void emptyPlainTextEditMenu();
    void menuCopyEmitsTextCopied();
    void maskedFieldNeverCopies();
    void menuCutAndDelete();
    void focusOutSwallowedAroundRightClick();
    void instanceIsLastConstructed();

private:
    TextInputContextMenuFilter *m_filter = nullptr;
};

void TestTextInputs::initTestCase()
{
    m_filter = new TextInputContextMenuFilter(qApp);
    qApp->installEventFilter(m_filter);
}

void TestTextInputs::init()
{
    QGuiApplication::clipboard()->clear();
}

void TestTextInputs::editingKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("editing");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << true;
    QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << int(ctrl | Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << ctrl << true;
    QTest::newRow("Ctrl+Alt+C") << int(Qt::Key_C) << int(ctrl | Qt::AltModifier) << false;
    QTest::newRow("Ctrl+Meta+A") << int(Qt::Key_A) << int(ctrl | Qt::MetaModifier) << false;
    QTest::newRow("Ctrl+Shift+Alt+Z") << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier | Qt::AltModifier) << true;
    QTest::newRow("Ctrl+B") << int(Qt::Key_B) << ctrl << false;
    QTest::newRow("plain C") << int(Qt::Key_C) << 0 << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << true;
    QTest::newRow("Alt+Delete") << int(Qt::Key_Delete) << int(Qt::AltModifier) << true;
    QTest::newRow("End") << int(Qt::Key_End) << 0 << true;
    QTest::newRow("Shift+Home") << int(Qt::Key_Home) << int(Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << ctrl << false;
    QTest::newRow("Alt+Home") << int(Qt::Key_Home) << int(Qt::AltModifier) << false;
}

void TestTextInputs::editingKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, editing);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(TextInputUtils::isTextEditingShortcutOverrideKey(&event), editing);
    QVERIFY(!TextInputUtils::isTextEditingShortcutOverrideKey(nullptr));
}

void TestTextInputs::keyEventMatchesShortcut()
{
    const QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(TextInputUtils::keyEventMatchesShortcut(&ctrlC, QKeySequence(QStringLiteral("Ctrl+C"))));
    QVERIFY(!TextInputUtils::keyEventMatchesShortcut(&ctrlC, QKeySequence(QStringLiteral("Ctrl+Shift+C"))));
    QVERIFY(!TextInputUtils::keyEventMatchesShortcut(&ctrlC, QKeySequence(QStringLiteral("Ctrl+C, Ctrl+V"))));
    QVERIFY(!TextInputUtils::keyEventMatchesShortcut(&ctrlC, QKeySequence()));
    QVERIFY(!TextInputUtils::keyEventMatchesShortcut(nullptr, QKeySequence(QStringLiteral("Ctrl+C"))));
}

void TestTextInputs::focusSearchLimit()
{
    // A text input found as the focus proxy of the focused widget, and as an
    // ancestor 15 steps up; 16 steps up is too far.
    QWidget window;
    auto *proxyEdit = new QLineEdit(&window);
    auto *front = new QWidget(&window);
    front->setFocusPolicy(Qt::StrongFocus);
    front->setFocusProxy(proxyEdit);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    front->setFocus();
    QTRY_COMPARE(TextInputUtils::textInputFocusWidget(), static_cast<QWidget *>(proxyEdit));

    for (int depth : {15, 16}) {
        auto *root = new QPlainTextEdit(&window);
        QWidget *leaf = root;
        for (int i = 0; i < depth; ++i)
            leaf = new QWidget(leaf);
        leaf->setFocusPolicy(Qt::StrongFocus);
        root->show();
        leaf->show();
        leaf->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), leaf);
        QCOMPARE(TextInputUtils::textInputFocusWidget(), depth == 15 ? static_cast<QWidget *>(root) : nullptr);
        QCOMPARE(TextInputUtils::isTextEditingModeActive(), depth == 15);
        delete root;
    }
}

void TestTextInputs::everyEditorCounts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("editor");
    QTest::newRow("spin box") << QStringLiteral("spin") << true;
    QTest::newRow("double spin box") << QStringLiteral("doubleSpin") << true;
    QTest::newRow("editable combo box") << QStringLiteral("editableCombo") << true;
    QTest::newRow("key-sequence edit") << QStringLiteral("keySequence") << true;
    QTest::newRow("plain combo box") << QStringLiteral("combo") << false;
    QTest::newRow("button") << QStringLiteral("button") << false;
}

void TestTextInputs::everyEditorCounts()
{
    // Whatever types text holds the editing keys, whichever of its parts
    // the toolkit gives the focus to.
    QFETCH(QString, kind);
    QFETCH(bool, editor);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *widget = nullptr;
    if (kind == QLatin1String("spin")) {
        widget = new QSpinBox(&window);
    } else if (kind == QLatin1String("doubleSpin")) {
        widget = new QDoubleSpinBox(&window);
    } else if (kind == QLatin1String("editableCombo") || kind == QLatin1String("combo")) {
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        combo->setEditable(kind == QLatin1String("editableCombo"));
        widget = combo;
    } else if (kind == QLatin1String("keySequence")) {
        widget = new QKeySequenceEdit(&window);
    } else {
        widget = new QPushButton(QStringLiteral("x"), &window);
    }
    widget->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    widget->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == widget || widget->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(TextInputUtils::isTextEditingModeActive(), editor);
    QCOMPARE(TextInputUtils::textInputFocusWidget() != nullptr, editor);
    QCOMPARE(TextInputUtils::isKeyboardEditorWidget(widget), editor);
    // The context menu stays the toolkit's own for these editors.
    QVERIFY(!TextInputUtils::isTextInputWidget(widget));
}

void TestTextInputs::editingKeysBeatApplicationShortcuts()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(QStringLiteral("パネル名"), &window);
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(edit);
    layout->addWidget(other);
    int copyFired = 0;
    int redoFired = 0;
    int altFired = 0;
    auto addShortcut = [&](const char *keys, int *counter) {
        auto *action = new QAction(&window);
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        QObject::connect(action, &QAction::triggered, [counter] { ++*counter; });
        window.addAction(action);
    };
    addShortcut("Ctrl+C", &copyFired);
    addShortcut("Ctrl+Y", &redoFired);
    addShortcut("Ctrl+Alt+C", &altFired);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("パネル名"));
    QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(copyFired, 0);
    QCOMPARE(redoFired, 0);
    QCOMPARE(altFired, 1);

    // A read-only log view does not claim the editing keys itself; the
    // filter keeps them away from the panel shortcuts all the same.
    auto *log = new QPlainTextEdit(QStringLiteral("ログ"), &window);
    log->setReadOnly(true);
    layout->addWidget(log);
    int pasteFired = 0;
    int undoFired = 0;
    addShortcut("Ctrl+V", &pasteFired);
    addShortcut("Ctrl+Z", &undoFired);
    log->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(log));
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(pasteFired, 0);
    QCOMPARE(undoFired, 0);
    QCOMPARE(redoFired, 0);

    // Without a text input in focus the panel shortcuts fire.
    other->setFocus();
    QTest::keyClick(other, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(other, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(other, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(copyFired, 1);
    QCOMPARE(redoFired, 1);
    QCOMPARE(pasteFired, 1);
}

void TestTextInputs::readOnlyLineEditMenu()
{
    QLineEdit edit(QStringLiteral("読み取り専用"));
    edit.setReadOnly(true);
    edit.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("貼れる"));
    const QStringList expectedTexts{QStringLiteral("元に戻す"), QStringLiteral("やり直し"), QStringLiteral("切り取り"),
                                    QStringLiteral("コピー"), QStringLiteral("貼り付け"), QStringLiteral("削除"),
                                    QStringLiteral("すべて選択")};
    MenuSnapshot menu = runMenu(&edit, QString());
    QCOMPARE(menu.texts, expectedTexts);
    QCOMPARE(enabledOf(menu), (QList<bool>{false, false, false, false, false, false, true}));

    edit.setSelection(0, 2);
    menu = runMenu(&edit, QString());
    QCOMPARE(enabledOf(menu), (QList<bool>{false, false, false, true, false, false, true}));
}

void TestTextInputs::emptyPlainTextEditMenu()
{
    QPlainTextEdit edit;
    edit.show();
    MenuSnapshot menu = runMenu(&edit, QString());
    QCOMPARE(enabledOf(menu), (QList<bool>{false, false, false, false, false, false, false}));

    edit.insertPlainText(QStringLiteral("文"));
    menu = runMenu(&edit, QString());
    QCOMPARE(enabledOf(menu), (QList<bool>{true, false, false, false, false, false, true}));
}

void TestTextInputs::menuCopyEmitsTextCopied()
{
    QSignalSpy copied(m_filter, &TextInputContextMenuFilter::textCopied);
    QLineEdit edit(QStringLiteral("録画フォルダ"));
    edit.show();
    edit.setSelection(0, 2);
    runMenu(&edit, QStringLiteral("コピー"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("録画"));
    QCOMPARE(copied.count(), 1);
    QCOMPARE(copied.at(0).at(0).toString(), QStringLiteral("録画"));

    QPlainTextEdit plain(QStringLiteral("番組表"));
    plain.show();
    plain.selectAll();
    runMenu(&plain, QStringLiteral("コピー"));
    QCOMPARE(copied.count(), 2);
    QCOMPARE(copied.at(1).at(0).toString(), QStringLiteral("番組表"));

    // Cut copies but reports nothing.
    edit.setSelection(2, 4);
    runMenu(&edit, QStringLiteral("切り取り"));
    QCOMPARE(edit.text(), QStringLiteral("録画"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("フォルダ"));
    QCOMPARE(copied.count(), 2);
}

void TestTextInputs::maskedFieldNeverCopies()
{
    QSignalSpy copied(m_filter, &TextInputContextMenuFilter::textCopied);
    QLineEdit edit(QStringLiteral("secret"));
    edit.setEchoMode(QLineEdit::Password);
    edit.show();
    edit.selectAll();
    QCOMPARE(TextInputUtils::copyLineEditSelectionToClipboard(&edit), QString());
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    const MenuSnapshot menu = runMenu(&edit, QString());
    QCOMPARE(enabledOf(menu), (QList<bool>{true, true, false, false, false, true, true}));
    QCOMPARE(copied.count(), 0);
}

void TestTextInputs::menuCutAndDelete()
{
    QPlainTextEdit plain(QStringLiteral("ABCDEF"));
    plain.show();
    QTextCursor cursor = plain.textCursor();
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    plain.setTextCursor(cursor);
    runMenu(&plain, QStringLiteral("削除"));
    QCOMPARE(plain.toPlainText(), QStringLiteral("ADEF"));

    QLineEdit edit(QStringLiteral("ABCDEF"));
    edit.show();
    edit.setSelection(0, 3);
    runMenu(&edit, QStringLiteral("削除"));
    QCOMPARE(edit.text(), QStringLiteral("DEF"));
    runMenu(&edit, QStringLiteral("すべて選択"));
    QCOMPARE(edit.selectedText(), QStringLiteral("DEF"));
}

void TestTextInputs::focusOutSwallowedAroundRightClick()
{
    QLineEdit edit;
    QTest::mousePress(&edit, Qt::RightButton);
    QVERIFY(m_filter->isContextMenuActive());
    QFocusEvent focusOut(QEvent::FocusOut, Qt::PopupFocusReason);
    QVERIFY(m_filter->eventFilter(&edit, &focusOut));
    QTest::mouseRelease(&edit, Qt::RightButton);
    QVERIFY(m_filter->isContextMenuActive());
    QTRY_VERIFY(!m_filter->isContextMenuActive());
    QVERIFY(!m_filter->eventFilter(&edit, &focusOut));
}

void TestTextInputs::instanceIsLastConstructed()
{
    QCOMPARE(TextInputContextMenuFilter::instance(), m_filter);
    {
        TextInputContextMenuFilter local;
        QCOMPARE(TextInputContextMenuFilter::instance(), &local);
    }
    QVERIFY(TextInputContextMenuFilter::instance() == nullptr);
}

PELMORA_TEST_MAIN(TestTextInputs)
#include "tst_textinputs.moc"
