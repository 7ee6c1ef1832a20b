#include "TestSupport.h"
#include "LayoutAudit.h"

#include "app/AppSettingsStore.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSet.h"
#include "sortrules/SortRuleSetSelectionWidget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

class TestTransferReservationPanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyStore();
    void rowsNumberingAndChecks();
    void currentRowSurvivesRebuild();
    void tickingAddsFirstRuleSet_data();
    void tickingAddsFirstRuleSet();
    void detailEditsCommitInPlace();
    void conflictEditStoresLastPolicy();
    void ruleSetEditEmptiesSnapshots();
    void selectRuleSetIdTurnsRulesOn();
    void sourcesBox_data();
    void sourcesBox();
    void executeAndEmptyMessage();
    void postActionCombo();
    void planningStatus_data();
    void planningStatus();
    void runningStateLocksChecks();
    void executionView();
    void editAfterShrinkLandsNowhereElse();
    void layoutReservationView();
    void layoutExecutionView();

private:
    TransferReservationStore *store = nullptr;
    SortRuleRepository *repository = nullptr;
};

namespace {

TransferReservationItem makeItem(const QString &source, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = destination;
    return item;
}

QListWidget *listOf(TransferReservationPanel &panel)
{
    return panel.findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
}

template<typename T>
T *named(TransferReservationPanel &panel, const char *name)
{
    return panel.findChild<T *>(QString::fromLatin1(name));
}

// Answers the next message box: records its text and closes it.
QString answerNextBox(const std::function<void()> &trigger)
{
    QString text;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                text = box->text();
                box->done(QMessageBox::Ok);
                timer.stop();
            }
        }
    });
    timer.start();
    trigger();
    return text;
}

} // namespace

void TestTransferReservationPanel::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("reservationpanel"));
    AppSettingsStore::reload();
    store = new TransferReservationStore;
    repository = new SortRuleRepository;
    SortRuleSet a;
    a.id = QStringLiteral("set-a");
    a.name = QStringLiteral("ドラマ");
    SortRuleSet b;
    b.id = QStringLiteral("set-b");
    b.name = QStringLiteral("アニメ");
    QVERIFY(repository->upsert(a));
    QVERIFY(repository->upsert(b));
}

void TestTransferReservationPanel::cleanup()
{
    delete store;
    delete repository;
    store = nullptr;
    repository = nullptr;
}

void TestTransferReservationPanel::emptyStore()
{
    TransferReservationPanel panel(store, repository);
    QCOMPARE(listOf(panel)->count(), 0);
    QVERIFY(!named<QPushButton>(panel, "TransferReservationExecute")->isEnabled());
    QVERIFY(!named<QGroupBox>(panel, "TransferReservationDetailGroup")->isEnabled());
    QCOMPARE(named<QLabel>(panel, "TransferReservationDetailSummary")->text(), QStringLiteral("一覧から予約を選択してください。"));
    QVERIFY(named<QRadioButton>(panel, "TransferReservationDetailCopyRadio")->isChecked());
    QCOMPARE(named<QComboBox>(panel, "TransferReservationDetailConflictCombo")->currentText(), QStringLiteral("転送しない"));
    QCOMPARE(panel.currentReservationIndex(), -1);
}

void TestTransferReservationPanel::rowsNumberingAndChecks()
{
    TransferReservationItem ruled = makeItem(QStringLiteral("/in/b.ts"), QStringLiteral("/out"));
    ruled.applySortRules = true;
    ruled.selectedRuleSetIds = {QStringLiteral("set-b"), QStringLiteral("gone")};
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    store->addItem(ruled);
    TransferReservationPanel panel(store, repository);
    QListWidget *list = listOf(panel);
    QCOMPARE(list->count(), 2);
    QVERIFY(list->item(0)->text().startsWith(QStringLiteral("1. ")));
    QVERIFY(list->item(1)->text().startsWith(QStringLiteral("2. ")));
    QVERIFY(list->item(1)->text().contains(QStringLiteral("アニメ")));
    QVERIFY(list->item(1)->text().contains(QStringLiteral("gone")));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 1);
    QCOMPARE(panel.currentReservationIndex(), 0);
    QVERIFY(named<QPushButton>(panel, "TransferReservationExecute")->isEnabled());
}

void TestTransferReservationPanel::currentRowSurvivesRebuild()
{
    for (int i = 0; i < 3; ++i)
        store->addItem(makeItem(QStringLiteral("/in/%1.ts").arg(i), QStringLiteral("/out")));
    TransferReservationPanel panel(store, repository);
    listOf(panel)->setCurrentRow(2);
    store->addItem(makeItem(QStringLiteral("/in/x.ts"), QStringLiteral("/out")));
    QCOMPARE(panel.currentReservationIndex(), 2);
    store->removeAt(3);
    store->removeAt(2);
    QCOMPARE(panel.currentReservationIndex(), 0);
    store->clear();
    QCOMPARE(panel.currentReservationIndex(), -1);
    QVERIFY(!listOf(panel)->currentItem());
}

void TestTransferReservationPanel::tickingAddsFirstRuleSet_data()
{
    QTest::addColumn<bool>("emptyRepository");
    QTest::addColumn<QStringList>("preset");
    QTest::addColumn<Qt::CheckState>("state");
    QTest::addColumn<bool>("expectedApply");
    QTest::addColumn<QStringList>("expectedIds");
    QTest::newRow("adds first set") << false << QStringList() << Qt::Checked << true << QStringList{QStringLiteral("set-a")};
    QTest::newRow("keeps chosen ids") << false << QStringList{QStringLiteral("set-b")} << Qt::Checked << true
                                      << QStringList{QStringLiteral("set-b")};
    QTest::newRow("empty repository") << true << QStringList() << Qt::Checked << true << QStringList();
    QTest::newRow("partial counts as unchecked") << false << QStringList() << Qt::PartiallyChecked << false
                                                 << QStringList();
}

void TestTransferReservationPanel::tickingAddsFirstRuleSet()
{
    QFETCH(bool, emptyRepository);
    QFETCH(QStringList, preset);
    QFETCH(Qt::CheckState, state);
    QFETCH(bool, expectedApply);
    QFETCH(QStringList, expectedIds);
    SortRuleRepository empty;
    TransferReservationItem item = makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out"));
    item.selectedRuleSetIds = preset;
    store->addItem(item);
    const quint64 identity = store->items().at(0).identity;
    TransferReservationPanel panel(store, emptyRepository ? nullptr : repository);
    QSignalSpy rebuilt(store, &TransferReservationStore::changed);
    QListWidgetItem *row = listOf(panel)->item(0);
    row->setCheckState(state);
    QCOMPARE(store->items().at(0).applySortRules, expectedApply);
    QCOMPARE(store->items().at(0).selectedRuleSetIds, expectedIds);
    QCOMPARE(store->items().at(0).identity, identity);
    QCOMPARE(rebuilt.count(), 0);
    QCOMPARE(listOf(panel)->item(0), row); // the row was rewritten, not rebuilt

    // Unchecking never removes chosen sets.
    if (expectedApply) {
        row->setCheckState(Qt::Unchecked);
        QVERIFY(!store->items().at(0).applySortRules);
        QCOMPARE(store->items().at(0).selectedRuleSetIds, expectedIds);
    }
}

void TestTransferReservationPanel::detailEditsCommitInPlace()
{
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    store->addItem(makeItem(QStringLiteral("/in/b.ts"), QStringLiteral("/out")));
    TransferReservationPanel panel(store, repository);
    QSignalSpy rebuilt(store, &TransferReservationStore::changed);
    QList<QJsonObject> before;
    for (const TransferReservationItem &item : store->items())
        before.append(item.toJson());
    listOf(panel)->setCurrentRow(1);
    listOf(panel)->setCurrentRow(0);
    for (int i = 0; i < before.size(); ++i) // showing rows writes nothing
        QCOMPARE(store->items().at(i).toJson(), before.at(i));

    listOf(panel)->setCurrentRow(1);
    QListWidgetItem *row = listOf(panel)->item(1);
    named<QRadioButton>(panel, "TransferReservationDetailMoveRadio")->setChecked(true);
    QCOMPARE(store->items().at(1).operation, TransferOperation::Move);
    QCOMPARE(store->items().at(0).operation, TransferOperation::Copy);
    QCOMPARE(listOf(panel)->item(1), row);
    QVERIFY(row->text().contains(transferOperationLabel(TransferOperation::Move)));
    QCOMPARE(rebuilt.count(), 0);
}

void TestTransferReservationPanel::conflictEditStoresLastPolicy()
{
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    TransferReservationPanel panel(store, repository);
    auto *combo = named<QComboBox>(panel, "TransferReservationDetailConflictCombo");
    combo->setCurrentIndex(combo->findData(QStringLiteral("autoRename")));
    QCOMPARE(store->items().at(0).conflictPolicy, TransferConflictPolicy::AutoRename);
    QCOMPARE(loadLastOrDefaultTransferConflictPolicy(), TransferConflictPolicy::AutoRename);
    QVERIFY(named<QLabel>(panel, "TransferReservationDetailSummary")->text().contains(QStringLiteral("名前を変更して転送")));
}

void TestTransferReservationPanel::ruleSetEditEmptiesSnapshots()
{
    TransferReservationItem item = makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out"));
    item.applySortRules = true;
    item.selectedRuleSetIds = {QStringLiteral("set-a")};
    item.recoveredRuleSets = QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("set-a")}}};
    store->addItem(item);
    TransferReservationPanel panel(store, repository);
    auto *rules = panel.findChild<SortRuleSetSelectionWidget *>();
    QVERIFY(rules->isEnabled());
    emit rules->selectionChanged(); // same ids: committed, snapshots kept
    QCOMPARE(store->items().at(0).recoveredRuleSets.size(), 1);
    rules->setSelectedIds({QStringLiteral("set-a"), QStringLiteral("set-b")});
    emit rules->selectionChanged();
    QCOMPARE(store->items().at(0).selectedRuleSetIds.size(), 2);
    QVERIFY(store->items().at(0).recoveredRuleSets.isEmpty());
}

void TestTransferReservationPanel::selectRuleSetIdTurnsRulesOn()
{
    TransferReservationItem item = makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out"));
    item.recoveredRuleSets = QJsonArray{QJsonObject()};
    store->addItem(makeItem(QStringLiteral("/in/0.ts"), QStringLiteral("/out")));
    store->addItem(item);
    TransferReservationPanel panel(store, repository);
    listOf(panel)->setCurrentRow(1);
    panel.selectRuleSetId(QStringLiteral("set-b"));
    panel.selectRuleSetId(QStringLiteral("set-b"));
    panel.selectRuleSetId(QString());
    QVERIFY(store->items().at(1).applySortRules);
    QCOMPARE(store->items().at(1).selectedRuleSetIds, QStringList{QStringLiteral("set-b")});
    QCOMPARE(store->items().at(1).recoveredRuleSets.size(), 1);
    QCOMPARE(panel.currentReservationIndex(), 1);
    QCOMPARE(listOf(panel)->item(1)->checkState(), Qt::Checked);
}

void TestTransferReservationPanel::sourcesBox_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("endpoints");
    QTest::addColumn<QString>("expected");
    QTest::newRow("display then paths") << QStringLiteral("フォルダ") << QStringList{QStringLiteral("/in/a")} << QStringList()
                                        << QStringLiteral("フォルダ\n/in/a");
    QTest::newRow("only lan endpoints") << QString() << QStringList()
                                        << QStringList{QStringLiteral("lan:d:s:x")} << QString();
    QTest::newRow("local endpoints") << QString() << QStringList()
                                     << QStringList{QStringLiteral("lan:d:s:x"), QStringLiteral("local:/in/b")}
                                     << QStringLiteral("local:/in/b");
}

void TestTransferReservationPanel::sourcesBox()
{
    QFETCH(QString, display);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, endpoints);
    QFETCH(QString, expected);
    TransferReservationItem item;
    item.sourceDisplay = display;
    item.sourcePaths = paths;
    item.sourceEndpointIds = endpoints;
    item.destinationDir = QStringLiteral("/out");
    item.destinationEndpointId = QStringLiteral("local:/out");
    if (paths.isEmpty() && endpoints.isEmpty())
        item.sourceEndpointIds = {QStringLiteral("lan:d:s:x")};
    store->addItem(item);
    QCOMPARE(store->items().size(), 1);
    TransferReservationPanel panel(store, repository);
    QCOMPARE(named<QPlainTextEdit>(panel, "TransferReservationDetailSources")->toPlainText(), expected);
}

void TestTransferReservationPanel::executeAndEmptyMessage()
{
    TransferReservationPanel noStore(nullptr, repository);
    auto *execute = named<QPushButton>(noStore, "TransferReservationExecute");
    QVERIFY(execute->isEnabled());
    QSignalSpy none(&noStore, &TransferReservationPanel::executeRequested);
    QCOMPARE(answerNextBox([&] { execute->click(); }), QStringLiteral("実行する予約がありません。"));
    QCOMPARE(none.count(), 0);

    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    TransferReservationPanel panel(store, repository);
    panel.setPostAction(TransferPostAction::Sleep);
    QSignalSpy spy(&panel, &TransferReservationPanel::executeRequested);
    named<QPushButton>(panel, "TransferReservationExecute")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<TransferPostAction>(), TransferPostAction::Sleep);
}

void TestTransferReservationPanel::postActionCombo()
{
    persistDefaultTransferPostAction(TransferPostAction::Shutdown);
    AppSettingsStore::remove(QStringLiteral("transfer/lastPostAction"));
    const quint64 writes = AppSettingsStore::fileWriteCount();
    TransferReservationPanel panel(store, repository);
    QCOMPARE(AppSettingsStore::fileWriteCount(), writes); // building persists nothing
    QCOMPARE(panel.postAction(), TransferPostAction::Shutdown);
    auto *combo = panel.findChild<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(combo);
    QList<int> order;
    for (int i = 0; i < combo->count(); ++i)
        order.append(combo->itemData(i).toInt());
    QCOMPARE(order, (QList<int>{0, 4, 1, 2, 3}));
    panel.setPostAction(TransferPostAction::ExitApp);
    QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::ExitApp);
    panel.setPostAction(static_cast<TransferPostAction>(9));
    QCOMPARE(panel.postAction(), TransferPostAction::ExitApp);
    panel.setTransferRunning(true);
    QVERIFY(combo->isEnabled());
}

void TestTransferReservationPanel::planningStatus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::newRow("blanks") << QStringLiteral("   ") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("text kept with blanks") << QStringLiteral(" 転送計画中 ") << true;
}

void TestTransferReservationPanel::planningStatus()
{
    QFETCH(QString, text);
    QFETCH(bool, visible);
    TransferReservationPanel panel(store, repository);
    panel.show();
    auto *label = named<QLabel>(panel, "TransferReservationPlanningStatus");
    panel.setPlanningStatus(QStringLiteral("x"));
    panel.setPlanningStatus(text);
    QCOMPARE(label->isVisible(), visible);
    QCOMPARE(label->text(), visible ? text : QString());
}

void TestTransferReservationPanel::runningStateLocksChecks()
{
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    TransferReservationPanel panel(store, repository);
    panel.show();
    panel.setTransferRunning(true);
    QVERIFY(!named<QPushButton>(panel, "TransferReservationExecute")->isEnabled());
    QVERIFY(named<QPushButton>(panel, "TransferReservationExecute")->isVisible());
    QVERIFY(!named<QPushButton>(panel, "TransferReservationRemove")->isEnabled());
    QVERIFY(!named<QPushButton>(panel, "TransferReservationClear")->isEnabled());
    QVERIFY(!named<QGroupBox>(panel, "TransferReservationDetailGroup")->isEnabled());
    QVERIFY(!named<QToolButton>(panel, "SortRuleSettingsButton")->isEnabled());
    QListWidgetItem *row = listOf(panel)->item(0);
    QVERIFY(!(row->flags() & Qt::ItemIsUserCheckable));
    row->setCheckState(Qt::Checked);
    QVERIFY(!store->items().at(0).applySortRules);
    QCOMPARE(row->checkState(), Qt::Unchecked);

    // A store change during the run does not rebuild the list.
    store->addItem(makeItem(QStringLiteral("/in/b.ts"), QStringLiteral("/out")));
    QCOMPARE(listOf(panel)->count(), 1);

    panel.setTransferRunning(false);
    QCOMPARE(listOf(panel)->count(), 2);
    QVERIFY(listOf(panel)->item(0)->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(named<QPushButton>(panel, "TransferReservationExecute")->isEnabled());
    QVERIFY(named<QGroupBox>(panel, "TransferReservationDetailGroup")->isEnabled());
}

void TestTransferReservationPanel::executionView()
{
    TransferReservationItem files = makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out/x"));
    files.sourcePaths.append(QStringLiteral("/in/b.ts"));
    TransferReservationItem lan;
    lan.sourceEndpointIds = {QStringLiteral("lan:d:s:x")};
    lan.destinationEndpointId = QStringLiteral("local:/out");
    lan.destinationDisplay = QStringLiteral("このPC / /out");
    store->addItem(files);
    store->addItem(lan);
    TransferReservationPanel panel(store, repository);
    panel.show();
    QSignalSpy stops(&panel, &TransferReservationPanel::emergencyStopRequested);
    QSignalSpy logs(&panel, &TransferReservationPanel::logLineAppended);
    panel.setPlanningStatus(QStringLiteral("予約を実行中"));
    panel.beginExecution(store->items());
    QListWidget *list = listOf(panel);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("a.ts  →  /out/x"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("b.ts  →  /out/x"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("振り分け  →  このPC / /out"));
    QVERIFY(!list->item(0)->data(Qt::UserRole).isValid());
    QVERIFY(!(list->item(0)->flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(panel.currentReservationIndex(), -1);
    QVERIFY(!named<QLabel>(panel, "TransferReservationPlanningStatus")->isVisible());
    QVERIFY(!named<QPushButton>(panel, "TransferReservationExecute")->isVisible());
    auto *stop = named<QPushButton>(panel, "DangerButton");
    QVERIFY(stop->isVisible() && stop->isEnabled());
    stop->click();
    QVERIFY(stop->isVisible());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(stops.count(), 1);
    QCOMPARE(logs.at(0).at(0).toString(), QStringLiteral("緊急停止を要求しました..."));

    store->removeAt(0);
    QCOMPARE(list->count(), 3);
    panel.endExecution();
    QCOMPARE(list->count(), 1);
    QVERIFY(!stop->isVisible());
    QVERIFY(named<QPushButton>(panel, "TransferReservationExecute")->isVisible());

    panel.beginExecution(store->items());
    QVERIFY(stop->isEnabled());
}

void TestTransferReservationPanel::editAfterShrinkLandsNowhereElse()
{
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    store->addItem(makeItem(QStringLiteral("/in/b.ts"), QStringLiteral("/out")));
    TransferReservationPanel panel(store, repository);
    listOf(panel)->setCurrentRow(1);
    QListWidgetItem *row = listOf(panel)->item(1);
    // A run takes the first reservation off the store while the list is kept.
    panel.setTransferRunning(true);
    store->removeAt(0);
    panel.setTransferRunning(false);
    QCOMPARE(store->items().size(), 1);
    // The old row object is gone with the rebuild; the new first row is b.
    QVERIFY(listOf(panel)->item(0) != row || listOf(panel)->count() == 1);
    named<QRadioButton>(panel, "TransferReservationDetailMoveRadio")->setChecked(true);
    QCOMPARE(store->items().at(0).sourcePaths, QStringList{QStringLiteral("/in/b.ts")});
    QCOMPARE(store->items().at(0).operation, TransferOperation::Move);
}

void TestTransferReservationPanel::layoutReservationView()
{
    TransferReservationItem ruled = makeItem(QStringLiteral("/in/b.ts"), QStringLiteral("/out"));
    ruled.applySortRules = true;
    ruled.selectedRuleSetIds = {QStringLiteral("set-a")};
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    store->addItem(ruled);
    const QStringList problems = PelmoraTest::auditInLanguages(
        [this] {
            auto panel = std::make_unique<TransferReservationPanel>(store, repository);
            panel->resize(420, 820);
            return panel;
        },
        {QStringLiteral("TransferReservationList")}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("reservation-panel"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestTransferReservationPanel::layoutExecutionView()
{
    store->addItem(makeItem(QStringLiteral("/in/a.ts"), QStringLiteral("/out")));
    const QStringList problems = PelmoraTest::auditInLanguages(
        [this] {
            auto panel = std::make_unique<TransferReservationPanel>(store, repository);
            panel->resize(420, 820);
            panel->beginExecution(store->items());
            return panel;
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("reservation-panel-execution"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestTransferReservationPanel)
#include "tst_transferreservationpanel.moc"
