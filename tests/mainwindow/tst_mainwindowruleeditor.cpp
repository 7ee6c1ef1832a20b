// "振り分け条件設定..." opens the rule editor window over the main window;
// a set saved there is in the rule file when the window has closed.
#include "TestSupport.h"

#include "mainwindow/MainWindow.h"
#include "panels/FilePanelManager.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleSetSelectionWidget.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

class TestMainWindowRuleEditor : public QObject
{
    Q_OBJECT

private slots:
    void opensEnabledAndSaves();
    void savedSetIsListedAndSelectedInTheReservationPanel_data();
    void savedSetIsListedAndSelectedInTheReservationPanel();
};

void TestMainWindowRuleEditor::opensEnabledAndSaves()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindow-ruleeditor"));
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QAction *action = window->findChild<QAction *>(QStringLiteral("sort.ruleSettings"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());

    bool seen = false;
    bool modalToWindowOnly = false;
    QTimer::singleShot(0, window.get(), [&]() {
        auto *dialog = qobject_cast<SortRuleSettingsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        modalToWindowOnly = dialog->windowModality() == Qt::WindowModal;
        // A new set, named and saved, then closed without further changes.
        QMetaObject::invokeMethod(dialog->sidebar(), "onNewSetClicked");
        dialog->nameEdit()->setText(QStringLiteral("Recorded"));
        QVERIFY(dialog->saveButton()->isEnabled());
        QVERIFY(dialog->saveCurrentSetToRepository());
        dialog->close();
    });
    action->trigger();
    QVERIFY(seen);
    QVERIFY(modalToWindowOnly);

    SortRuleRepository onDisk;
    onDisk.load();
    QCOMPARE(onDisk.ruleSets().size(), 1);
    QCOMPARE(onDisk.ruleSets().first().name, QStringLiteral("Recorded"));
}

void TestMainWindowRuleEditor::savedSetIsListedAndSelectedInTheReservationPanel_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved and closed") << true;
    QTest::newRow("closed without a save") << false;
}

void TestMainWindowRuleEditor::savedSetIsListedAndSelectedInTheReservationPanel()
{
    QFETCH(bool, save);
    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindow-ruleeditor-panel"));
    QTemporaryDir root;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // One reservation without rules, current in the panel.
    emit window->panelManager()->transferReservationRequested(QStringList{root.filePath(QStringLiteral("a.ts"))},
                                                              root.path(), TransferOperation::Copy);
    TransferReservationPanel *panel = window->reservationPanel();
    QVERIFY(panel);
    auto *list = panel->findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(!window->reservationStore()->items().first().applySortRules);
    auto *selection = panel->findChild<SortRuleSetSelectionWidget *>();
    QVERIFY(selection);
    auto *setList = selection->findChild<QListWidget *>();
    QVERIFY(setList);
    QCOMPARE(setList->count(), 0);

    QString savedId;
    QTimer::singleShot(0, window.get(), [&]() {
        auto *dialog = qobject_cast<SortRuleSettingsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QMetaObject::invokeMethod(dialog->sidebar(), "onNewSetClicked");
        dialog->nameEdit()->setText(QStringLiteral("Evening news"));
        if (save) {
            QVERIFY(dialog->saveCurrentSetToRepository());
            savedId = window->ruleRepository()->ruleSets().first().id;
            dialog->close();
            return;
        }
        // Unsaved: the question is answered with "discard".
        QTimer::singleShot(0, dialog, []() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                for (QAbstractButton *button : box->buttons()) {
                    if (box->buttonRole(button) == QMessageBox::DestructiveRole)
                        button->click();
                }
            }
        });
        dialog->close();
    });
    window->findChild<QAction *>(QStringLiteral("sort.ruleSettings"))->trigger();
    QTRY_VERIFY(!QApplication::activeModalWidget());

    const TransferReservationItem item = window->reservationStore()->items().first();
    if (!save) {
        QVERIFY(window->ruleRepository()->ruleSets().isEmpty());
        QVERIFY(!item.applySortRules);
        QVERIFY(item.selectedRuleSetIds.isEmpty());
        return;
    }
    QVERIFY(!savedId.isEmpty());
    // The reservation now distributes by the saved set, which the panel lists
    // and shows ticked; the row stays current.
    QVERIFY(item.applySortRules);
    QCOMPARE(item.selectedRuleSetIds, QList<QString>{savedId});
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    QCOMPARE(selection->selectedRuleSetIds(), QList<QString>{savedId});
    QCOMPARE(setList->count(), 1);
    QVERIFY2(setList->item(0)->text().contains(QStringLiteral("Evening news")), qPrintable(setList->item(0)->text()));
    QCOMPARE(setList->item(0)->checkState(), Qt::Checked);
}

PELMORA_TEST_MAIN(TestMainWindowRuleEditor)
#include "tst_mainwindowruleeditor.moc"
