#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "dialogs/FolderSortReservationDialog.h"
#include "dialogs/SortConfirmationDialog.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferPlanner.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"
#include "panels/TransferReservationPanel.h"
#include "LayoutAudit.h"
#include "reservations/TransferReservationStore.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

void storeSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> reservationWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

bool waitIdle()
{
    return QTest::qWaitFor(
        [] {
            const TransferExecutionManager *m = TransferExecutionManager::instance();
            return !m->isRunning() && !m->isPlanning();
        },
        60000);
}

// Runs `answer` on the sort confirmation dialog once it is open.
void answerConfirmation(QObject *context, const std::function<void(SortConfirmationDialog *)> &answer)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, answer] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<SortConfirmationDialog *>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                return;
            }
        }
    });
    timer->start();
}

void chooseRow(SortConfirmationDialog *dialog, int row, const QString &text)
{
    auto *tree = dialog->findChild<QTreeWidget *>();
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            rows.append(tree->topLevelItem(i)->child(j));
    for (QRadioButton *radio : tree->itemWidget(rows.at(row), 1)->findChildren<QRadioButton *>())
        if (radio->text() == text)
            radio->setChecked(true);
}

TransferTask ruledTask(const QString &source, const QString &destination)
{
    TransferTask task;
    task.sourcePath = source;
    task.destinationPath = destination;
    task.operationType = QStringLiteral("Copy");
    task.ruleName = QStringLiteral("ドラマ");
    task.size = QFileInfo(source).size();
    task.modifiedTime = QFileInfo(source).lastModified();
    return task;
}

} // namespace

class TestMainWindowReservations : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        storeSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        storeSetting(QStringLiteral("startup/panelCount"), 1);
        storeSetting(QStringLiteral("transfer/progressWindowShowDelayMs"), 600000);
        // Each window starts from the default layout, whatever an earlier
        // test's window saved (on a busy machine its debounced save may land
        // before it closes).
        for (const char *key : {"ui/layoutVersion", "ui/mainWindowGeometry", "ui/mainWindowState", "ui/sidebarVisible",
                                "ui/sidebarWidth", "ui/mainSplitterState", "ui/panelLayoutMode", "ui/logExpanded",
                                "ui/logHeight"})
            AppSettingsStore::remove(QString::fromLatin1(key));
        AppSettingsStore::save();
        FilePanelFileOperations::clearClipboardState();
        QVERIFY(waitIdle());
    }

    void requestedReservationsAppearOnThePanel()
    {
        QTemporaryDir root;
        auto window = reservationWindow();
        QVERIFY(window);
        QVERIFY(!window->reservationPanel());
        const QStringList one{root.filePath(QStringLiteral("a.ts"))};
        emit window->panelManager()->transferReservationRequested(one, root.path(), TransferOperation::Move);
        QCOMPARE(window->reservationStore()->items().size(), 1);
        const TransferReservationItem item = window->reservationStore()->items().first();
        QCOMPARE(item.sourceDisplay, QStringLiteral("このPC / %1").arg(one.first()));
        QCOMPARE(item.destinationEndpointId, QStringLiteral("local:") + root.path());
        QCOMPARE(item.sourceEndpointIds, QStringList{QStringLiteral("local:") + one.first()});
        QCOMPARE(item.operation, TransferOperation::Move);
        QVERIFY(window->reservationPanel());
        QVERIFY(window->toolPanelDock() && window->toolPanelDock()->isVisible());
        QCOMPARE(window->toolPanelDock()->objectName(), QStringLiteral("ToolPanelDock"));
        auto *list = window->reservationPanel()->findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
        QCOMPARE(list->count(), 1);

        const QStringList three{root.filePath(QStringLiteral("1")), root.filePath(QStringLiteral("2")),
                                root.filePath(QStringLiteral("3"))};
        emit window->panelManager()->transferReservationRequested(three, root.path(), TransferOperation::Copy);
        QCOMPARE(window->reservationStore()->items().at(1).sourceDisplay, QStringLiteral("このPC / 3 件"));
        QCOMPARE(list->count(), 2);
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("転送予約に追加しました。一覧のチェックで振り分けを有効にできます。"));
    }

    // As a user would: a folder selected in the main panel, the context
    // menu's distribution entry, the dialog preset from the history and
    // accepted; the reservation lands on the reservation page.
    void folderDistributionFromTheContextMenu()
    {
        QTemporaryDir root;
        for (const char *name : {"rec/1.ts", "rec/.2.ts", "rec/sub/3.ts"}) {
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(root.filePath(QLatin1String(name))).path()));
            QVERIFY(PelmoraTest::writeFile(root.filePath(QLatin1String(name)), "x"));
        }
        const QString out = root.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        persistDistributionDestinationEndpoint(FileEndpointId::local(out), TransferOperation::Copy);
        auto window = reservationWindow();
        QVERIFY(window);
        FilePanel *panel = window->panelManager()->mainPanel();
        panel->navigateTo(root.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel->itemCount(), 2, 60000);
        QAbstractItemView *view = panel->currentItemView();
        QModelIndex rec;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            if (index.data(Qt::DisplayRole).toString() == QLatin1String("rec"))
                rec = index;
        }
        QVERIFY(rec.isValid());
        view->selectionModel()->select(rec, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        QString presetPath;
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, &presetPath] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<FolderSortReservationDialog *>(w); dialog && dialog->isVisible()) {
                    timer->stop();
                    timer->deleteLater();
                    presetPath = dialog->destinationEndpoint().path;
                    if (dialog->tryAccept())
                        dialog->accept();
                    else
                        dialog->reject();
                    return;
                }
            }
        });
        timer->start();
        FilePanel::setContextMenuHookForTesting([](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                if (action->text() == QStringLiteral("選択フォルダ内のファイルを振り分ける") && action->isEnabled())
                    action->trigger();
            }
        });
        emit view->customContextMenuRequested(view->visualRect(rec).center());
        FilePanel::setContextMenuHookForTesting({});

        QCOMPARE(presetPath, out);
        QCOMPARE(window->reservationStore()->items().size(), 1);
        const TransferReservationItem item = window->reservationStore()->items().first();
        QCOMPARE(item.kind, ReservationKind::SortDistribution);
        QCOMPARE(item.sourcePaths, (QStringList{root.filePath(QStringLiteral("rec/.2.ts")),
                                                root.filePath(QStringLiteral("rec/1.ts"))}));
        QCOMPARE(item.destinationDir, out);
        QCOMPARE(item.sourceDisplay, QStringLiteral("このPC / %1").arg(root.filePath(QStringLiteral("rec"))));
        QVERIFY(window->reservationPanel());
        QVERIFY(window->toolPanelDock()->isVisible());
        auto *list = window->reservationPanel()->findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
        QCOMPARE(list->count(), 1);
    }

    void executingLocalReservationsTransfersAndEmptiesTheList()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("in"));
        QDir(root.path()).mkpath(QStringLiteral("out"));
        const QString source = root.filePath(QStringLiteral("in/show.ts"));
        QVERIFY(PelmoraTest::writeFile(source, QByteArray(4096, 'r')));
        auto window = reservationWindow();
        QVERIFY(window);
        emit window->panelManager()->transferReservationRequested(QStringList{source}, root.filePath(QStringLiteral("out")),
                                                                  TransferOperation::Move);
        window->reservationPanel()->findChild<QPushButton *>(QStringLiteral("TransferReservationExecute"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.filePath(QStringLiteral("out/show.ts"))), 60000);
        QVERIFY(waitIdle());
        QTRY_VERIFY(!QFileInfo::exists(source));
        QTRY_COMPARE(window->reservationStore()->items().size(), 0);
        QTRY_COMPARE(window->reservationPanel()->findChild<QListWidget *>(QStringLiteral("TransferReservationList"))->count(), 0);
    }

    void executeWithEmptyListIsRefused()
    {
        auto window = reservationWindow();
        QVERIFY(window);
        window->onExecuteTransferReservations(TransferPostAction::None);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("実行する予約がありません。"));
    }

    void confirmationHonoursRowChoices()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("in"));
        QDir(root.path()).mkpath(QStringLiteral("out/ドラマ"));
        QDir(root.path()).mkpath(QStringLiteral("keep"));
        const QString run = root.filePath(QStringLiteral("in/run.ts"));
        const QString stay = root.filePath(QStringLiteral("in/stay.ts"));
        const QString plain = root.filePath(QStringLiteral("in/plain.ts"));
        const QString target = root.filePath(QStringLiteral("keep/target.ts"));
        const QString link = root.filePath(QStringLiteral("in/link.ts"));
        QVERIFY(PelmoraTest::writeFile(run, "run"));
        QVERIFY(PelmoraTest::writeFile(stay, "stay"));
        QVERIFY(PelmoraTest::writeFile(plain, "plain"));
        QVERIFY(PelmoraTest::writeFile(target, "precious"));
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem item;
        item.sourcePaths = {run, stay, plain, link};
        item.destinationDir = root.filePath(QStringLiteral("out"));
        item.applySortRules = true;

        TransferPlanner::Result result;
        result.ok = true;
        const QString out = root.filePath(QStringLiteral("out/ドラマ/"));
        result.tasks = {ruledTask(run, out + QStringLiteral("run.ts")), ruledTask(stay, out + QStringLiteral("stay.ts")),
                        ruledTask(link, out + QStringLiteral("link.ts"))};
        TransferTask unruled;
        unruled.sourcePath = plain;
        unruled.destinationPath = root.filePath(QStringLiteral("out/plain.ts"));
        unruled.operationType = QStringLiteral("Copy");
        unruled.size = QFileInfo(unruled.sourcePath).size();
        unruled.modifiedTime = QFileInfo(unruled.sourcePath).lastModified();
        result.tasks.append(unruled);

        answerConfirmation(this, [](SortConfirmationDialog *dialog) {
            chooseRow(dialog, 1, QStringLiteral("移動しない"));
            chooseRow(dialog, 2, QStringLiteral("削除する"));
            for (QRadioButton *radio : dialog->findChildren<QRadioButton *>())
                if (radio->text() == QStringLiteral("移動して振り分け"))
                    radio->setChecked(true);
            dialog->accept();
        });
        QVERIFY(window->finalizeReservationPlan(result, {item}, TransferPostAction::None));
        // The link went as a link; what it pointed to is untouched.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(PelmoraTest::readFile(target), QByteArray("precious"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out + QStringLiteral("run.ts")), 60000);
        QVERIFY(waitIdle());
        QVERIFY2(QFileInfo::exists(root.filePath(QStringLiteral("out/plain.ts"))), qPrintable(window->logView()->toPlainText()));
        QVERIFY(waitIdle());
        QVERIFY(!QFileInfo::exists(run));                   // executed as a move
        QVERIFY(QFileInfo::exists(plain));                  // unruled task kept its own copy
        QVERIFY(QFileInfo::exists(stay));                   // do not move
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("stay.ts")));
    }

    void cancelledConfirmationStartsNothing()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("out"));
        const QString source = root.filePath(QStringLiteral("a.ts"));
        const QString unruledSource = root.filePath(QStringLiteral("b.ts"));
        QVERIFY(PelmoraTest::writeFile(source, "a"));
        QVERIFY(PelmoraTest::writeFile(unruledSource, "b"));
        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem item;
        item.sourcePaths = {source, unruledSource};
        item.destinationDir = root.filePath(QStringLiteral("out"));
        item.applySortRules = true;
        TransferPlanner::Result result;
        result.ok = true;
        result.tasks = {ruledTask(source, root.filePath(QStringLiteral("out/a.ts")))};
        TransferTask unruled;
        unruled.sourcePath = unruledSource;
        unruled.destinationPath = root.filePath(QStringLiteral("out/b.ts"));
        unruled.operationType = QStringLiteral("Copy");
        unruled.size = QFileInfo(unruled.sourcePath).size();
        unruled.modifiedTime = QFileInfo(unruled.sourcePath).lastModified();
        result.tasks.append(unruled);
        answerConfirmation(this, [](SortConfirmationDialog *dialog) { dialog->reject(); });
        QVERIFY(!window->finalizeReservationPlan(result, {item}, TransferPostAction::None));
        QVERIFY(!TransferExecutionManager::instance()->isRunning());
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("out/b.ts"))));
    }

    void planWithoutRulesRunsWithoutDialog_data()
    {
        QTest::addColumn<bool>("applyRules");
        QTest::addColumn<bool>("watchJob");
        QTest::newRow("no rules") << false << false;
        QTest::newRow("watch job") << true << true;
    }

    void planWithoutRulesRunsWithoutDialog()
    {
        QFETCH(bool, applyRules);
        QFETCH(bool, watchJob);
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("out"));
        const QString source = root.filePath(QStringLiteral("a.ts"));
        QVERIFY(PelmoraTest::writeFile(source, "a"));
        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem item;
        item.sourcePaths = {source};
        item.destinationDir = root.filePath(QStringLiteral("out"));
        item.applySortRules = applyRules;
        item.autoWatchJob = watchJob;
        TransferPlanner::Result result;
        result.ok = true;
        result.tasks = {ruledTask(source, root.filePath(QStringLiteral("out/a.ts")))};
        QVERIFY(window->finalizeReservationPlan(result, {item}, TransferPostAction::None));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.filePath(QStringLiteral("out/a.ts"))), 60000);
        QVERIFY(waitIdle());
    }

    void refusedStartCountsAsNothingStarted()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("out"));
        const QString first = root.filePath(QStringLiteral("first.ts"));
        const QString second = root.filePath(QStringLiteral("second.ts"));
        QVERIFY(PelmoraTest::writeFile(first, QByteArray(1 << 20, 'f')));
        QVERIFY(PelmoraTest::writeFile(second, "s"));
        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem item;
        item.sourcePaths = {first};
        item.destinationDir = root.filePath(QStringLiteral("out"));
        TransferPlanner::Result one;
        one.ok = true;
        one.tasks = {ruledTask(first, root.filePath(QStringLiteral("out/first.ts")))};
        TransferPlanner::Result two;
        two.ok = true;
        two.tasks = {ruledTask(second, root.filePath(QStringLiteral("out/second.ts")))};
        QVERIFY(window->finalizeReservationPlan(one, {item}, TransferPostAction::None));
        // The first run is under way: the second start is refused and must say so.
        QVERIFY(TransferExecutionManager::instance()->isRunning());
        QVERIFY(!window->finalizeReservationPlan(two, {item}, TransferPostAction::None));
        // Adding reservations while it runs is refused, the list unchanged.
        emit window->panelManager()->transferReservationRequested(QStringList{second}, root.path(),
                                                                  TransferOperation::Copy);
        QCOMPARE(window->reservationStore()->items().size(), 0);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("転送の実行中は予約を追加できません。"));
        window->onExecuteTransferReservations(TransferPostAction::None);
        QVERIFY(waitIdle());
        QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("out/first.ts"))));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("out/second.ts"))));
    }

    void allRowsDeletedLeavesNothingToRun()
    {
        QTemporaryDir root;
        const QString source = root.filePath(QStringLiteral("a.ts"));
        QVERIFY(PelmoraTest::writeFile(source, "a"));
        const QString vanished = root.filePath(QStringLiteral("gone.ts"));
        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem item;
        item.sourcePaths = {source};
        item.destinationDir = root.path();
        item.applySortRules = true;
        TransferPlanner::Result result;
        result.ok = true;
        result.tasks = {ruledTask(source, root.filePath(QStringLiteral("x/a.ts"))),
                        ruledTask(vanished, root.filePath(QStringLiteral("x/gone.ts")))};
        answerConfirmation(this, [](SortConfirmationDialog *dialog) {
            auto *tree = dialog->findChild<QTreeWidget *>();
            qobject_cast<QComboBox *>(tree->itemWidget(tree->topLevelItem(0), 1))->setCurrentIndex(3);
            dialog->accept();
        });
        QVERIFY(!window->finalizeReservationPlan(result, {item}, TransferPostAction::None));
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("実行するタスクがありません。"));
        QVERIFY(window->logView()->toPlainText().contains(QStringLiteral("削除しました: ") + vanished));
    }

    void toolPanelDock()
    {
        auto window = reservationWindow();
        QVERIFY(window);
        QDockWidget *dock = window->toolPanelDock();
        QVERIFY(dock);
        QCOMPARE(dock->objectName(), QStringLiteral("ToolPanelDock"));
        QVERIFY(!dock->isVisible());
        QVERIFY(!window->isToolPanelContentReady());
        QVERIFY(!window->reservationPanel());

        window->showTransferReservationPanel();
        QVERIFY(dock->isVisible());
        QVERIFY(window->isToolPanelContentReady());
        TransferReservationPanel *panel = window->reservationPanel();
        QVERIFY(panel);
        QCOMPARE(window->toolPanelWidget()->currentTab(), ToolPanelWidget::TransferReservation);
        // Built once: asking again keeps the same page.
        window->showToolPanel(ToolPanelWidget::TransferReservation, false);
        QCOMPARE(window->reservationPanel(), panel);
        QVERIFY(dock->isVisible());
        // Toggling the shown page hides the dock; another page shows it again.
        window->showToolPanel(ToolPanelWidget::TransferReservation, true);
        QVERIFY(!dock->isVisible());
        window->showToolPanel(ToolPanelWidget::Search, false);
        QVERIFY(dock->isVisible());
        QCOMPARE(window->toolPanelWidget()->currentTab(), ToolPanelWidget::Search);
        QVERIFY(window->toolPanelWidget()->hasTab(ToolPanelWidget::Clipboard));

        window->showTransferReservationPanel();
        auto *returnButton = panel->findChild<QPushButton *>(QStringLiteral("TransferReservationDockReturnButton"));
        QVERIFY(!returnButton->isVisible());
        dock->setFloating(true);
        QTRY_VERIFY(returnButton->isVisible());
        returnButton->click();
        QVERIFY(!dock->isFloating());
        QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QTRY_VERIFY(!returnButton->isVisible());
        QVERIFY(dock->isVisible());
    }

    void floatingDockLayout_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("minimum");
        QTest::newRow("ja default") << QStringLiteral("ja") << false;
        QTest::newRow("ja minimum") << QStringLiteral("ja") << true;
        QTest::newRow("en default") << QStringLiteral("en") << false;
        QTest::newRow("en minimum") << QStringLiteral("en") << true;
    }

    void floatingDockLayout()
    {
        QFETCH(QString, language);
        QFETCH(bool, minimum);
        QVERIFY(PelmoraTest::switchLanguage(language));
        QStringList problems;
        {
            auto window = reservationWindow();
            QVERIFY(window);
            emit window->panelManager()->transferReservationRequested(QStringList{QStringLiteral("/tmp/x.ts")},
                                                                      QStringLiteral("/tmp"), TransferOperation::Copy);
            QDockWidget *dock = window->toolPanelDock();
            dock->setFloating(true);
            dock->resize(minimum ? dock->minimumSizeHint().expandedTo(QSize(280, 0)) : QSize(440, 860));
            QVERIFY(QTest::qWaitForWindowExposed(dock));
            problems = PelmoraTest::auditLayout(dock, {QStringLiteral("TransferReservationList")});
            PelmoraTest::saveGrabArtifact(dock, QStringLiteral("tool-panel-dock-%1%2").arg(language, minimum ? QStringLiteral("-min") : QString()));
        }
        PelmoraTest::switchLanguage(QStringLiteral("ja"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void restoredJournalReleasedOnceItemsLeave()
    {
        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem restored;
        restored.sourcePaths = {QStringLiteral("/tmp/restored.ts")};
        restored.destinationDir = QStringLiteral("/tmp/out");
        QVERIFY(TransferRecoveryJournal::begin({restored}, {}, {}, ReservationKind::Transfer, QString()));
        QVERIFY(TransferRecoveryJournal::markRestoredToReservation());
        restored.recoveredFromUnfinished = true;
        TransferReservationItem plain = restored;
        plain.recoveredFromUnfinished = false;
        plain.sourcePaths = {QStringLiteral("/tmp/plain.ts")};
        window->reservationStore()->addItem(restored);
        window->reservationStore()->addItem(plain);
        QVERIFY(TransferRecoveryJournal::exists());
        window->reservationStore()->removeAt(1); // the restored one is still listed
        QVERIFY(TransferRecoveryJournal::exists());
        window->reservationStore()->removeAt(0);
        QVERIFY(!TransferRecoveryJournal::exists());
    }

    void journalNotMarkedRestoredStays()
    {
        auto window = reservationWindow();
        QVERIFY(window);
        TransferReservationItem item;
        item.sourcePaths = {QStringLiteral("/tmp/a.ts")};
        item.destinationDir = QStringLiteral("/tmp/out");
        QVERIFY(TransferRecoveryJournal::begin({item}, {}, {}, ReservationKind::Transfer, QString()));
        window->reservationStore()->addItem(item);
        window->reservationStore()->clear();
        QVERIFY(TransferRecoveryJournal::exists());
        TransferRecoveryJournal::clear();
    }

    void showReservationCommand()
    {
        auto window = reservationWindow();
        QVERIFY(window);
        QAction *action = nullptr;
        for (QAction *a : window->findChildren<QAction *>())
            if (a->objectName() == QStringLiteral("transfer.showReservation") || a->data().toString() == QStringLiteral("transfer.showReservation"))
                action = a;
        if (action) {
            QVERIFY(action->isEnabled());
            action->trigger();
            QVERIFY(window->toolPanelDock() && window->toolPanelDock()->isVisible());
        }
    }
};

PELMORA_TEST_MAIN(TestMainWindowReservations)
#include "tst_mainwindowreservations.moc"
