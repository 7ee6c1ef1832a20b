#include "TestSupport.h"

#include "LanguageAudit.h"
#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "settings/AppShortcutManager.h"
#include "settings/ShortcutFilterProxyModel.h"
#include "settings/ShortcutSettingsWidget.h"
#include "settings/ShortcutTableModel.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTimer>

#include <functional>

class TestShortcutSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void freshPage();
    void searchFilter();
    void categoryFilter();
    void rebuildKeepsCategory();
    void editKeyInPlaceAndApply();
    void conflictMarkedAndRefused();
    void resetClearAndResetAll();
    void unansweredQuestionsChangeNothing();
    void clearSelectionLeavingFilteredView();
    void contextMenuActsOnClickedRow();
    void reloadDiscardsUnappliedKeys();
    void followsALiveLanguageSwitch();
};

namespace {

QKeySequence widgetKey(const char *portable)
{
    return QKeySequence::fromString(QString::fromLatin1(portable), QKeySequence::PortableText);
}

// Runs `act` on the next widget that `find` returns, once the modal loop that
// shows it is running.
template<typename W>
void whenShown(QWidget *(*find)(), std::function<void(W *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [=]() {
        auto *widget = qobject_cast<W *>(find());
        if (!widget)
            return;
        poll->stop();
        poll->deleteLater();
        act(widget);
    });
    poll->start();
}

// Presses `button` on the next modal message box.
void answerNextShortcutBox(QMessageBox::StandardButton button, QString *title = nullptr, QString *text = nullptr)
{
    whenShown<QMessageBox>(&QApplication::activeModalWidget, [=](QMessageBox *box) {
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

void chooseFromNextMenu(int actionIndex, QStringList *texts = nullptr)
{
    whenShown<QMenu>(&QApplication::activePopupWidget, [=](QMenu *menu) {
        if (texts)
            for (QAction *action : menu->actions())
                texts->append(action->text());
        menu->setActiveAction(menu->actions().at(actionIndex));
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

QPushButton *button(ShortcutSettingsWidget &page, const QString &text)
{
    for (QPushButton *candidate : page.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

int modelRow(ShortcutSettingsWidget &page, const QString &id)
{
    for (int row = 0; row < page.model()->rowCount(); ++row) {
        if (page.model()->commandIdAt(row) == id)
            return row;
    }
    return -1;
}

QStringList shownIds(ShortcutSettingsWidget &page)
{
    QStringList ids;
    for (int row = 0; row < page.proxy()->rowCount(); ++row)
        ids.append(page.proxy()->index(row, 0).data(ShortcutTableModel::CommandIdRole).toString());
    ids.sort();
    return ids;
}

void selectIds(ShortcutSettingsWidget &page, const QStringList &ids)
{
    page.table()->clearSelection();
    for (int row = 0; row < page.proxy()->rowCount(); ++row) {
        const QModelIndex index = page.proxy()->index(row, 0);
        if (ids.contains(index.data(ShortcutTableModel::CommandIdRole).toString()))
            page.table()->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void setProposed(ShortcutSettingsWidget &page, const QString &id, const QKeySequence &sequence)
{
    const int row = modelRow(page, id);
    QVERIFY(page.model()->setData(page.model()->index(row, ShortcutTableModel::ShortcutColumn), QVariant::fromValue(sequence)));
}

void chooseCategory(ShortcutSettingsWidget &page, const QString &label)
{
    page.categoryCombo()->setCurrentIndex(page.categoryCombo()->findData(label));
}

} // namespace

void TestShortcutSettingsWidget::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("shortcutpage"));
    AppSettingsStore::reload();
    AppShortcutManager::instance().loadFromSettings();
}

void TestShortcutSettingsWidget::freshPage()
{
    ShortcutSettingsWidget page;
    QCOMPARE(page.categoryCombo()->currentText(), QStringLiteral("すべて"));
    QStringList entries;
    for (int i = 0; i < page.categoryCombo()->count(); ++i)
        entries.append(page.categoryCombo()->itemText(i));
    QCOMPARE(entries, (QStringList{QStringLiteral("すべて"), QStringLiteral("network"), QStringLiteral("アプリ"), QStringLiteral("アーカイブ"),
                                   QStringLiteral("ツール"), QStringLiteral("ナビゲーション"), QStringLiteral("パネル"), QStringLiteral("ファイル"),
                                   QStringLiteral("振り分け"), QStringLiteral("表示"), QStringLiteral("転送")}));
    QCOMPARE(page.proxy()->rowCount(), 55);
    QVERIFY(page.table()->isColumnHidden(5));
    QVERIFY(page.conflictMessages().isEmpty());
    QCOMPARE(page.proposedSequences(), AppShortcutManager::instance().userSequences());
}

void TestShortcutSettingsWidget::searchFilter()
{
    ShortcutSettingsWidget page;
    page.searchEdit()->setText(QStringLiteral("  ctrl+s "));
    QCOMPARE(page.proxy()->searchText(), QStringLiteral("ctrl+s"));
    QCOMPARE(shownIds(page), (QStringList{QStringLiteral("file.newFolder"), QStringLiteral("panel.previous"), QStringLiteral("view.cycleLayout")}));

    // A command whose only match is its default key is not found.
    setProposed(page, QStringLiteral("file.newFolder"), QKeySequence());
    QCOMPARE(shownIds(page), (QStringList{QStringLiteral("panel.previous"), QStringLiteral("view.cycleLayout")}));

    // The command id is never searched; the shown category label is.
    page.searchEdit()->setText(QStringLiteral("newFolder"));
    QCOMPARE(page.proxy()->rowCount(), 0);
    page.searchEdit()->setText(QStringLiteral("アーカイブ"));
    QCOMPARE(page.proxy()->rowCount(), 4);
    page.searchEdit()->clear();
    QCOMPARE(page.proxy()->rowCount(), 55);
}

void TestShortcutSettingsWidget::categoryFilter()
{
    ShortcutSettingsWidget page;
    chooseCategory(page, QStringLiteral("ファイル"));
    QCOMPARE(page.proxy()->categoryLabel(), QStringLiteral("ファイル"));
    QCOMPARE(page.proxy()->rowCount(), 12);
    page.searchEdit()->setText(QStringLiteral("ctrl+s"));
    QCOMPARE(shownIds(page), QStringList{QStringLiteral("file.newFolder")});
    page.categoryCombo()->setCurrentIndex(0);
    QCOMPARE(page.proxy()->rowCount(), 3);
    // The condition compares the label, not the id.
    page.proxy()->setCategoryLabel(QStringLiteral("file"));
    QCOMPARE(page.proxy()->rowCount(), 0);
}

void TestShortcutSettingsWidget::rebuildKeepsCategory()
{
    ShortcutSettingsWidget page;
    chooseCategory(page, QStringLiteral("転送"));
    page.reloadFromManager();
    QCOMPARE(page.categoryCombo()->currentText(), QStringLiteral("転送"));
    QCOMPARE(page.proxy()->rowCount(), 4);
}

void TestShortcutSettingsWidget::editKeyInPlaceAndApply()
{
    ShortcutSettingsWidget page;
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));

    page.searchEdit()->setText(QStringLiteral("アプリケーションを終了"));
    QCOMPARE(shownIds(page), QStringList{QStringLiteral("app.quit")});
    const QModelIndex cell = page.proxy()->index(0, ShortcutTableModel::ShortcutColumn);
    page.table()->setFocus();
    page.table()->setCurrentIndex(cell);
    page.table()->edit(cell);
    auto *editor = page.table()->findChild<QKeySequenceEdit *>();
    QVERIFY(editor);
    QVERIFY(editor->isClearButtonEnabled());
    QTRY_VERIFY(editor->hasFocus());
    editor->setKeySequence(widgetKey("Ctrl+Q"));

    // Applying first commits the open editor, so the edited key is written.
    QVERIFY(page.applyToManager());
    QTRY_VERIFY(!page.table()->findChild<QKeySequenceEdit *>());
    QCOMPARE(AppShortcutManager::instance().sequenceFor(QStringLiteral("app.quit")), widgetKey("Ctrl+Q"));

    // Every visible command is stored in portable text; reloading the store
    // gives the same bindings.
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/app.quit")).toString(), QStringLiteral("Ctrl+Q"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/app.settings")).toString(), QStringLiteral("Ctrl+,"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/file.newFile")).toString(), QString());
    AppShortcutManager reloaded;
    reloaded.loadFromSettings();
    QCOMPARE(reloaded.userSequences(), AppShortcutManager::instance().userSequences());
}

void TestShortcutSettingsWidget::conflictMarkedAndRefused()
{
    ShortcutSettingsWidget page;
    QAction quitAction;
    AppShortcutManager::instance().bindAction(QStringLiteral("app.quit"), &quitAction);

    setProposed(page, QStringLiteral("file.copyName"), widgetKey("F2"));
    const QSet<QString> marked{QStringLiteral("file.copyName"), QStringLiteral("file.rename")};
    QCOMPARE(page.model()->conflictCommandIds(), marked);
    const int copyName = modelRow(page, QStringLiteral("file.copyName"));
    QCOMPARE(page.model()->index(copyName, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xF4, 0xE5));
    QCOMPARE(page.model()->index(copyName, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("このショートカットは他の機能と重複しています。"));

    setProposed(page, QStringLiteral("app.quit"), widgetKey("Ctrl+Q"));
    QString title;
    QString text;
    answerNextShortcutBox(QMessageBox::Ok, &title, &text);
    QVERIFY(!page.applyToManager());
    QCOMPARE(title, QStringLiteral("ショートカット重複"));
    const QString f2 = widgetKey("F2").toString(QKeySequence::NativeText);
    const QString oneOrder = QStringLiteral("同じショートカットが複数の操作に設定されています。\n\n%1 : 名前の変更 / 名前をコピー\n\n重複を解消してから適用してください。").arg(f2);
    const QString otherOrder = QStringLiteral("同じショートカットが複数の操作に設定されています。\n\n%1 : 名前をコピー / 名前の変更\n\n重複を解消してから適用してください。").arg(f2);
    QVERIFY2(text == oneOrder || text == otherOrder, qPrintable(text));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("shortcuts/app.quit")));
    QVERIFY(AppShortcutManager::instance().sequenceFor(QStringLiteral("app.quit")).isEmpty());
    QCOMPARE(page.model()->conflictCommandIds(), marked); // marks stay visible

    // Clearing either key removes both marks; then the save goes through.
    page.model()->clearRowShortcut(copyName);
    QVERIFY(page.model()->conflictCommandIds().isEmpty());
    QVERIFY(page.applyToManager());
    QCOMPARE(quitAction.shortcut(), widgetKey("Ctrl+Q"));
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/app.quit")).toString(), QStringLiteral("Ctrl+Q"));
    AppShortcutManager::instance().bindAction(QStringLiteral("app.quit"), nullptr);
}

void TestShortcutSettingsWidget::resetClearAndResetAll()
{
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.rename"), QStringLiteral("Ctrl+R"));
    AppSettingsStore::setValue(QStringLiteral("shortcuts/app.help"), QStringLiteral("Ctrl+H"));
    ShortcutSettingsWidget page;
    const auto proposed = [&](const char *id) { return page.proposedSequences().value(QString::fromLatin1(id)); };
    QCOMPARE(proposed("file.rename"), widgetKey("Ctrl+R"));

    // Reset one selected row after the question.
    selectIds(page, {QStringLiteral("file.rename")});
    QString text;
    answerNextShortcutBox(QMessageBox::Yes, nullptr, &text);
    button(page, QStringLiteral("選択項目をリセット"))->click();
    QCOMPARE(text, QStringLiteral("選択した項目を既定値に戻しますか？"));
    QCOMPARE(proposed("file.rename"), widgetKey("F2"));
    QCOMPARE(proposed("app.help"), widgetKey("Ctrl+H"));

    // Clear one without a question.
    selectIds(page, {QStringLiteral("panel.add")});
    button(page, QStringLiteral("選択項目をクリア"))->click();
    QVERIFY(proposed("panel.add").isEmpty());

    // Reset all.
    answerNextShortcutBox(QMessageBox::Yes, nullptr, &text);
    button(page, QStringLiteral("既定値に戻す"))->click();
    QCOMPARE(text, QStringLiteral("すべてのショートカットを既定値に戻しますか？"));
    QCOMPARE(proposed("panel.add"), widgetKey("Ctrl+T"));
    QCOMPARE(proposed("app.help"), widgetKey("F1"));
    // Nothing reached the registry yet.
    QCOMPARE(AppShortcutManager::instance().sequenceFor(QStringLiteral("app.help")), widgetKey("Ctrl+H"));
}

void TestShortcutSettingsWidget::unansweredQuestionsChangeNothing()
{
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.rename"), QStringLiteral("Ctrl+R"));
    ShortcutSettingsWidget page;
    QSignalSpy changed(page.model(), &ShortcutTableModel::shortcutSequenceChanged);

    // No selection: no question at all (a box left open would hang here).
    page.table()->clearSelection();
    button(page, QStringLiteral("選択項目をリセット"))->click();

    selectIds(page, {QStringLiteral("file.rename")});
    answerNextShortcutBox(QMessageBox::No);
    button(page, QStringLiteral("選択項目をリセット"))->click();
    QCOMPARE(page.proposedSequences().value(QStringLiteral("file.rename")), widgetKey("Ctrl+R"));

    answerNextShortcutBox(QMessageBox::No);
    button(page, QStringLiteral("既定値に戻す"))->click();
    QCOMPARE(changed.count(), 0);

    // Reset all when everything is at its default asks, then changes nothing.
    page.model()->resetRowToDefault(modelRow(page, QStringLiteral("file.rename")));
    changed.clear();
    answerNextShortcutBox(QMessageBox::Yes);
    button(page, QStringLiteral("既定値に戻す"))->click();
    QCOMPARE(changed.count(), 0);
}

void TestShortcutSettingsWidget::clearSelectionLeavingFilteredView()
{
    ShortcutSettingsWidget page;
    page.searchEdit()->setText(QStringLiteral("Ctrl+Shift"));
    const QStringList matching = shownIds(page);
    QCOMPARE(matching.size(), 3);
    selectIds(page, matching);
    button(page, QStringLiteral("選択項目をクリア"))->click();
    for (const QString &id : matching)
        QVERIFY2(page.proposedSequences().value(id).isEmpty(), qPrintable(id));
    QCOMPARE(page.proxy()->rowCount(), 0);
    QCOMPARE(page.proposedSequences().value(QStringLiteral("file.newFile")), QKeySequence());
    QCOMPARE(page.proposedSequences().value(QStringLiteral("panel.add")), widgetKey("Ctrl+T"));
}

void TestShortcutSettingsWidget::contextMenuActsOnClickedRow()
{
    ShortcutSettingsWidget page;
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.searchEdit()->setText(QStringLiteral("Alt+"));
    QCOMPARE(shownIds(page), (QStringList{QStringLiteral("navigation.back"), QStringLiteral("navigation.forward"), QStringLiteral("navigation.up")}));
    selectIds(page, {QStringLiteral("navigation.back"), QStringLiteral("navigation.forward"), QStringLiteral("navigation.up")});

    const QModelIndex first = page.proxy()->index(0, 0);
    const QString clickedId = first.data(ShortcutTableModel::CommandIdRole).toString();
    const QPoint pos = page.table()->visualRect(first).center();
    QStringList texts;
    chooseFromNextMenu(1, &texts);
    emit page.table()->customContextMenuRequested(pos);
    QCOMPARE(texts, (QStringList{QStringLiteral("既定値に戻す"), QStringLiteral("ショートカットをクリア")}));
    QVERIFY(page.proposedSequences().value(clickedId).isEmpty());
    int stillSet = 0;
    for (const char *id : {"navigation.back", "navigation.forward", "navigation.up"})
        stillSet += page.proposedSequences().value(QString::fromLatin1(id)).isEmpty() ? 0 : 1;
    QCOMPARE(stillSet, 2);

    // Reset through the menu: the row under the pointer comes back.
    page.searchEdit()->clear();
    const int row = modelRow(page, clickedId);
    const QModelIndex again = page.proxy()->mapFromSource(page.model()->index(row, 0));
    page.table()->scrollTo(again);
    chooseFromNextMenu(0);
    emit page.table()->customContextMenuRequested(page.table()->visualRect(again).center());
    QCOMPARE(page.proposedSequences().value(clickedId), AppShortcutManager::instance().defaultSequenceFor(clickedId));

    // Below the last row: no menu (nothing to answer, nothing changes).
    page.searchEdit()->setText(QStringLiteral("Alt+Up"));
    const QSignalSpy changed(page.model(), &ShortcutTableModel::shortcutSequenceChanged);
    emit page.table()->customContextMenuRequested(QPoint(5, page.table()->viewport()->height() - 2));
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(changed.count(), 0);
}

void TestShortcutSettingsWidget::reloadDiscardsUnappliedKeys()
{
    ShortcutSettingsWidget page;
    setProposed(page, QStringLiteral("app.quit"), widgetKey("Ctrl+Q"));
    setProposed(page, QStringLiteral("file.copyName"), widgetKey("F2"));
    QVERIFY(!page.model()->conflictCommandIds().isEmpty());
    page.reloadFromManager();
    QVERIFY(page.proposedSequences().value(QStringLiteral("app.quit")).isEmpty());
    QVERIFY(page.model()->conflictCommandIds().isEmpty());
}

// The rows the page shows whose command name or description holds Japanese.
static QStringList japaneseShortcutRows(ShortcutSettingsWidget &page)
{
    static const QRegularExpression japanese(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{3400}-\\x{9FFF}]"));
    QStringList rows;
    for (int row = 0; row < page.model()->rowCount(); ++row) {
        for (int column : {int(ShortcutTableModel::LabelColumn), int(ShortcutTableModel::CategoryColumn),
                           int(ShortcutTableModel::DescriptionColumn)}) {
            const QString text = page.model()->index(row, column).data().toString();
            if (text.contains(japanese))
                rows << page.model()->commandIdAt(row) + QStringLiteral(": ") + text;
        }
    }
    return rows;
}

void TestShortcutSettingsWidget::followsALiveLanguageSwitch()
{
    // The page is open while the language changes, with a key proposed and
    // not applied: names and descriptions follow, the proposal stays.
    ShortcutSettingsWidget page;
    setProposed(page, QStringLiteral("file.copyName"), widgetKey("Ctrl+Shift+K"));
    const int copyRow = modelRow(page, QStringLiteral("file.copy"));
    QCOMPARE(page.model()->index(copyRow, ShortcutTableModel::LabelColumn).data().toString(), QStringLiteral("コピー"));
    auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    QTRY_COMPARE(page.model()->index(modelRow(page, QStringLiteral("file.copy")), ShortcutTableModel::LabelColumn)
                     .data()
                     .toString(),
                 QStringLiteral("Copy"));
    QCOMPARE(page.model()->index(modelRow(page, QStringLiteral("file.copy")), ShortcutTableModel::DescriptionColumn)
                 .data()
                 .toString(),
             QStringLiteral("Copy the selected files."));
    QCOMPARE(page.proposedSequences().value(QStringLiteral("file.copyName")), widgetKey("Ctrl+Shift+K"));
    QStringList left = japaneseShortcutRows(page);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    const QStringList texts = PelmoraTest::japaneseTextsIn(&page);
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));

    // A page opened after the switch reads in English from the start.
    {
        ShortcutSettingsWidget later;
        left = japaneseShortcutRows(later);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    }
    // And back.
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    QTRY_COMPARE(page.model()->index(modelRow(page, QStringLiteral("file.copy")), ShortcutTableModel::LabelColumn)
                     .data()
                     .toString(),
                 QStringLiteral("コピー"));
}

PELMORA_TEST_MAIN(TestShortcutSettingsWidget)
#include "tst_shortcutsettingswidget.moc"
