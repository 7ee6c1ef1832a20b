// "振り分け条件設定..." opens the rule editor window over the main window;
// a set saved there is in the rule file when the window has closed.
#include "TestSupport.h"

#include "mainwindow/MainWindow.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

class TestMainWindowRuleEditor : public QObject
{
    Q_OBJECT

private slots:
    void opensEnabledAndSaves();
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

PELMORA_TEST_MAIN(TestMainWindowRuleEditor)
#include "tst_mainwindowruleeditor.moc"
