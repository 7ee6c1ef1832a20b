#include "TestSupport.h"
#include "LayoutAudit.h"

#include "dialogs/SortConfirmationDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

class TestSortConfirmationDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void preselection_data();
    void preselection();
    void folderGrouping();
    void bulkChoiceTouchesOneFolder();
    void itemsInTaskOrder();
    void operationIgnoresRows();
    void rejectedWays_data();
    void rejectedWays();
    void layout();
};

namespace {

TransferTask makeTask(const QString &source, const QString &destination, const QString &op = QStringLiteral("Copy"))
{
    TransferTask task;
    task.sourcePath = source;
    task.destinationPath = destination;
    task.operationType = op;
    task.ruleName = QStringLiteral("rule");
    return task;
}

QList<TransferTask> mixedTasks()
{
    return {makeTask(QStringLiteral("/in/a.ts"), QStringLiteral("/out/A/a.ts")),
            makeTask(QStringLiteral("/in/b.ts"), QStringLiteral("/out/B/b.ts")),
            makeTask(QStringLiteral("/in/c.ts"), QStringLiteral("/out/A/c.ts")),
            makeTask(QStringLiteral("/in/d.ts"), QStringLiteral("/out/a/d.ts"))};
}

QRadioButton *radioOfRow(QTreeWidget *tree, QTreeWidgetItem *row, const QString &text)
{
    QWidget *cell = tree->itemWidget(row, 1);
    for (QRadioButton *radio : cell->findChildren<QRadioButton *>())
        if (radio->text() == text)
            return radio;
    return nullptr;
}

} // namespace

void TestSortConfirmationDialog::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("sortconfirm"));
}

void TestSortConfirmationDialog::preselection_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<TransferOperation>("expected");
    QTest::newRow("empty list") << QStringList() << TransferOperation::Copy;
    QTest::newRow("lower-case move") << QStringList{QStringLiteral("move")} << TransferOperation::Copy;
    QTest::newRow("all copy") << QStringList{QStringLiteral("Copy"), QStringLiteral("Copy")} << TransferOperation::Copy;
    QTest::newRow("one Move among copies")
        << QStringList{QStringLiteral("Copy"), QStringLiteral("Move"), QStringLiteral("Copy")} << TransferOperation::Move;
}

void TestSortConfirmationDialog::preselection()
{
    QFETCH(QStringList, operations);
    QFETCH(TransferOperation, expected);
    QList<TransferTask> tasks;
    for (int i = 0; i < operations.size(); ++i)
        tasks.append(makeTask(QStringLiteral("/in/%1").arg(i), QStringLiteral("/out/%1").arg(i), operations.at(i)));
    SortConfirmationDialog dialog(tasks);
    QCOMPARE(dialog.operation(), expected);
}

void TestSortConfirmationDialog::folderGrouping()
{
    SortConfirmationDialog dialog(mixedTasks());
    auto *tree = dialog.findChild<QTreeWidget *>();
    QVERIFY(tree);
    // "A" and "a" differ only in case: two rows.
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(0)->text(0), QDir::toNativeSeparators(QStringLiteral("/out/A")));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("a.ts"));
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("c.ts"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("/out/B"));
    QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("/out/a"));
    QVERIFY(tree->topLevelItem(0)->isExpanded());
    for (const SortConfirmationItem &item : dialog.items())
        QCOMPARE(item.action, int(SortConfirmationItem::Execute));
}

void TestSortConfirmationDialog::bulkChoiceTouchesOneFolder()
{
    SortConfirmationDialog dialog(mixedTasks());
    auto *tree = dialog.findChild<QTreeWidget *>();
    auto *combo = qobject_cast<QComboBox *>(tree->itemWidget(tree->topLevelItem(0), 1));
    QVERIFY(combo);
    combo->setCurrentIndex(3);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->currentText(), QStringLiteral("一括操作..."));
    QList<int> actions;
    for (const SortConfirmationItem &item : dialog.items())
        actions.append(item.action);
    QCOMPARE(actions, (QList<int>{2, 0, 2, 0}));

    // A row changed by hand afterwards keeps its own choice.
    radioOfRow(tree, tree->topLevelItem(0)->child(1), QStringLiteral("移動しない"))->setChecked(true);
    combo->setCurrentIndex(0);
    actions.clear();
    for (const SortConfirmationItem &item : dialog.items())
        actions.append(item.action);
    QCOMPARE(actions, (QList<int>{2, 0, 1, 0}));

    combo->setCurrentIndex(1);
    actions.clear();
    for (const SortConfirmationItem &item : dialog.items())
        actions.append(item.action);
    QCOMPARE(actions, (QList<int>{0, 0, 0, 0}));
}

void TestSortConfirmationDialog::itemsInTaskOrder()
{
    const QList<TransferTask> tasks = mixedTasks();
    SortConfirmationDialog dialog(tasks);
    auto *tree = dialog.findChild<QTreeWidget *>();
    radioOfRow(tree, tree->topLevelItem(1)->child(0), QStringLiteral("移動しない"))->setChecked(true);
    const QList<SortConfirmationItem> items = dialog.items();
    QCOMPARE(items.size(), tasks.size());
    for (int i = 0; i < tasks.size(); ++i)
        QCOMPARE(items.at(i).task, tasks.at(i));
    QCOMPARE(items.at(1).action, int(SortConfirmationItem::DoNotMove));
}

void TestSortConfirmationDialog::operationIgnoresRows()
{
    SortConfirmationDialog dialog(mixedTasks());
    auto *tree = dialog.findChild<QTreeWidget *>();
    radioOfRow(tree, tree->topLevelItem(0)->child(0), QStringLiteral("削除する"))->setChecked(true);
    QCOMPARE(dialog.operation(), TransferOperation::Copy);
    for (QRadioButton *radio : dialog.findChildren<QRadioButton *>())
        if (radio->text() == QStringLiteral("移動して振り分け"))
            radio->setChecked(true);
    QCOMPARE(dialog.operation(), TransferOperation::Move);
}

void TestSortConfirmationDialog::rejectedWays_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("cancel") << 0;
    QTest::newRow("close") << 1;
    QTest::newRow("escape") << 2;
}

void TestSortConfirmationDialog::rejectedWays()
{
    QFETCH(int, way);
    SortConfirmationDialog dialog(mixedTasks());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (way == 0)
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    else if (way == 1)
        dialog.close();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestSortConfirmationDialog::layout()
{
    const QStringList problems = PelmoraTest::auditInLanguages(
        [] { return std::make_unique<SortConfirmationDialog>(mixedTasks()); }, {}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("sort-confirmation"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const QStringList atMinimum = PelmoraTest::auditInLanguages(
        [] {
            auto dialog = std::make_unique<SortConfirmationDialog>(mixedTasks());
            dialog->resize(dialog->minimumSize());
            return dialog;
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("sort-confirmation-min"));
    QVERIFY2(atMinimum.isEmpty(), qPrintable(atMinimum.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestSortConfirmationDialog)
#include "tst_sortconfirmationdialog.moc"
