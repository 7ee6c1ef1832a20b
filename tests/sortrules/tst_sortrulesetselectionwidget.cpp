#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace {

SortRuleSet set(const QString &id, const QString &name, const QString &notes = QString())
{
    SortRuleSet s;
    s.id = id;
    s.name = name;
    s.notes = notes;
    return s;
}

QListWidget *listOf(SortRuleSetSelectionWidget &w)
{
    return w.findChild<QListWidget *>(QStringLiteral("SortRuleSetList"));
}

QPushButton *button(SortRuleSetSelectionWidget &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class TestSortRuleSetSelectionWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void withoutRepository();
    void entriesOfTheRepository();
    void removedIdsShowRedAndTicksSurviveReload();
    void buttonsTickAllOnce();
    void sameRepositoryDoesNotRebuild();
};

void TestSortRuleSetSelectionWidget::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
    AppSettingsStore::reload();
}

void TestSortRuleSetSelectionWidget::withoutRepository()
{
    SortRuleSetSelectionWidget w;
    QListWidget *list = listOf(w);
    QVERIFY(list);
    QCOMPARE(list->maximumHeight(), 140);
    QCOMPARE(list->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(list->count(), 0);
    QSignalSpy spy(&w, &SortRuleSetSelectionWidget::selectionChanged);
    w.setSelectedIds({QStringLiteral("x"), QString(), QStringLiteral("y")});
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("削除されたルール（x）"));
    QCOMPARE(list->item(0)->foreground().color(), QColor(QStringLiteral("#a33")));
    QCOMPARE(list->item(0)->toolTip(), QStringLiteral("この振り分けルールは削除されています。別のルールを選び直してください。"));
    QVERIFY(!(list->item(0)->flags() & Qt::ItemIsSelectable));
    QCOMPARE(w.selectedRuleSetIds(), (QList<QString>{QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(spy.count(), 0);
}

void TestSortRuleSetSelectionWidget::entriesOfTheRepository()
{
    SortRuleRepository repo;
    for (SortRuleSet s : {set(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("  note ")),
                          set(QStringLiteral("b"), QString()), set(QStringLiteral("c"), QStringLiteral("  "), QStringLiteral("   "))})
        QVERIFY(repo.upsert(s));
    SortRuleSetSelectionWidget w;
    w.setRepository(&repo);
    QListWidget *list = listOf(w);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Alpha"));
    QCOMPARE(list->item(0)->toolTip(), QStringLiteral("note"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("b"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("  "));
    QVERIFY(list->item(2)->toolTip().isEmpty());
    QVERIFY(list->item(0)->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("a"));
    QVERIFY(!list->item(0)->data(Qt::ForegroundRole).isValid());
    QVERIFY(w.selectedRuleSetIds().isEmpty());
}

void TestSortRuleSetSelectionWidget::removedIdsShowRedAndTicksSurviveReload()
{
    SortRuleRepository repo;
    for (SortRuleSet s : {set(QStringLiteral("a"), QStringLiteral("A")), set(QStringLiteral("b"), QStringLiteral("B"))})
        QVERIFY(repo.upsert(s));
    SortRuleSetSelectionWidget w;
    w.setRepository(&repo);
    QSignalSpy spy(&w, &SortRuleSetSelectionWidget::selectionChanged);
    w.setSelectedIds({QStringLiteral("b"), QStringLiteral("gone")});
    QListWidget *list = listOf(w);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(2)->text(), QStringLiteral("削除されたルール（gone）"));
    QCOMPARE(w.selectedRuleSetIds(), (QList<QString>{QStringLiteral("b"), QStringLiteral("gone")}));
    QCOMPARE(spy.count(), 0);

    list->item(2)->setCheckState(Qt::Unchecked); // as the user would
    QCOMPARE(spy.count(), 1);
    QCOMPARE(w.selectedRuleSetIds(), QList<QString>{QStringLiteral("b")});
    list->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(spy.count(), 2);

    // A change of the repository rebuilds the list: ticks kept by id, red entries gone.
    SortRuleSet c = set(QStringLiteral("c"), QStringLiteral("C"));
    QVERIFY(repo.upsert(c));
    QCOMPARE(list->count(), 3);
    QCOMPARE(w.selectedRuleSetIds(), QList<QString>{QStringLiteral("b")});
    QCOMPARE(spy.count(), 2);
    QVERIFY(repo.removeById(QStringLiteral("b")));
    QVERIFY(w.selectedRuleSetIds().isEmpty());
    QCOMPARE(spy.count(), 2);

    // An unticked red entry of an earlier call stays until the next rebuild.
    w.setSelectedIds({QStringLiteral("x")});
    w.setSelectedIds({QStringLiteral("a")});
    QCOMPARE(list->count(), 3);
    QCOMPARE(w.selectedRuleSetIds(), QList<QString>{QStringLiteral("a")});
}

void TestSortRuleSetSelectionWidget::buttonsTickAllOnce()
{
    SortRuleRepository repo;
    for (SortRuleSet s : {set(QStringLiteral("a"), QStringLiteral("A")), set(QStringLiteral("b"), QStringLiteral("B"))})
        QVERIFY(repo.upsert(s));
    SortRuleSetSelectionWidget w;
    w.setRepository(&repo);
    w.setSelectedIds({QStringLiteral("red")});
    QSignalSpy spy(&w, &SortRuleSetSelectionWidget::selectionChanged);
    QPushButton *all = button(w, QStringLiteral("すべて選択"));
    QPushButton *none = button(w, QStringLiteral("すべて解除"));
    QVERIFY(all && none);
    none->click();
    QCOMPARE(spy.count(), 1);
    QVERIFY(w.selectedRuleSetIds().isEmpty());
    all->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(w.selectedRuleSetIds(), (QList<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("red")}));
}

void TestSortRuleSetSelectionWidget::sameRepositoryDoesNotRebuild()
{
    SortRuleRepository repo;
    SortRuleSet a = set(QStringLiteral("a"), QStringLiteral("A"));
    QVERIFY(repo.upsert(a));
    SortRuleSetSelectionWidget w;
    w.setRepository(&repo);
    w.setSelectedIds({QStringLiteral("gone")});
    w.setRepository(&repo);
    QCOMPARE(listOf(w)->count(), 2);
    w.setRepository(nullptr);
    QCOMPARE(listOf(w)->count(), 0);
    SortRuleSet b = set(QStringLiteral("b"), QStringLiteral("B"));
    QVERIFY(repo.upsert(b)); // no longer attached
    QCOMPARE(listOf(w)->count(), 0);
}

PELMORA_TEST_MAIN(TestSortRuleSetSelectionWidget)
#include "tst_sortrulesetselectionwidget.moc"
