#include "TestSupport.h"

#include "ModalBoxAnswerer.h"
#include "lan/protocol/RemoteFileEntry.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanel.h"
#include "panels/LocalItemDeletion.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"
#include "platform/NativePath.h"
#include "tools/FolderMergeDialog.h"
#include "transfer/engine/TransferCommon.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

void panelMergeWrite(const QString &path)
{
    TransferCommon::makePath(QFileInfo(path).path());
    PelmoraTest::writeFile(path, QFileInfo(path).fileName().toUtf8());
}

// Checks the first folder of every group of the next merge dialog and presses OK.
void panelMergeAnswerDialog(QObject *context, bool accept)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, accept] {
        auto *dialog = qobject_cast<FolderMergeDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("FolderMergeTree"));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->child(0)->setCheckState(0, Qt::Checked);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    timer->start();
}

// Answers the next merge dialog: in every group the folder whose path ends
// with `preferredSuffix` is checked, else the first one; the target of each
// group, in the dialog's order, is recorded in `targets`.
void panelMergeAnswerDialogPreferring(QObject *context, const QString &preferredSuffix, QStringList *targets)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, preferredSuffix, targets] {
        auto *dialog = qobject_cast<FolderMergeDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("FolderMergeTree"));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *group = tree->topLevelItem(i);
            QTreeWidgetItem *chosen = group->child(0);
            for (int j = 0; j < group->childCount(); ++j) {
                if (group->child(j)->data(0, Qt::UserRole).toString().endsWith(preferredSuffix))
                    chosen = group->child(j);
            }
            chosen->setCheckState(0, Qt::Checked);
            targets->append(chosen->data(0, Qt::UserRole).toString());
        }
        dialog->accept();
    });
    timer->start();
}

void panelMergeSelect(FilePanel &panel, const QStringList &names)
{
    QAbstractItemView *view = panel.currentItemView();
    view->selectionModel()->clearSelection();
    for (const QString &name : names) {
        QModelIndex found;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QAbstractItemModel *model = view->model();
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex index = model->index(row, 0, view->rootIndex());
                    if (index.data(Qt::DisplayRole).toString() == name)
                        found = index;
                }
                return found.isValid();
            }(),
            5000);
        view->selectionModel()->select(found, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QAction *panelMergeMenuAction(FilePanel &panel)
{
    QAction *result = nullptr;
    bool enabled = false;
    FilePanel::setContextMenuHookForTesting([&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->text() == QStringLiteral("同名フォルダを統合")) {
                result = a;
                enabled = a->isEnabled();
            }
        }
    });
    QAbstractItemView *view = panel.currentItemView();
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    emit view->customContextMenuRequested(selected.isEmpty() ? QPoint(2, 2) : view->visualRect(selected.first()).center());
    FilePanel::setContextMenuHookForTesting({});
    return result && enabled ? result : nullptr;
}

} // namespace

class TestFilePanelFolderMerge : public QObject
{
    Q_OBJECT

private slots:
    void mergesSelectedFoldersEndToEnd()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        panelMergeWrite(root + QStringLiteral("/A/Music/one.ts"));
        panelMergeWrite(root + QStringLiteral("/B/ＭＵＳＩＣ/two.ts"));
        panelMergeWrite(root + QStringLiteral("/B/music/one.ts"));
        panelMergeWrite(root + QStringLiteral("/loose.ts"));
        FilePanel panel;
        panel.resize(800, 600);
        panel.show();
        panel.navigateTo(root);
        QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 3, 10000);

        panelMergeSelect(panel, {QStringLiteral("loose.ts")});
        QVERIFY(!panelMergeMenuAction(panel)); // no folder selected: disabled
        panelMergeSelect(panel, {QStringLiteral("A"), QStringLiteral("B")});
        QVERIFY(panelMergeMenuAction(panel));

        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        panelMergeAnswerDialog(this, true);
        QSignalSpy refreshed(&panel, &FilePanel::statusInfoChanged);
        panel.mergeDuplicateSubfoldersInSelectedFolders();
        QVERIFY(refreshed.count() >= 1);
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("Merge duplicate folders"));
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("2 folder(s) were merged."));
        // Exactly one of the three is left, holding all three files.
        QStringList left;
        for (const QString &p : {QStringLiteral("A/Music"), QStringLiteral("B/ＭＵＳＩＣ"), QStringLiteral("B/music")}) {
            if (TransferCommon::entryExists(root + QLatin1Char('/') + p))
                left << p;
        }
        QCOMPARE(left.size(), 1);
        const QString kept = root + QLatin1Char('/') + left.first();
        QCOMPARE(QDir(kept).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("one (1).ts"), QStringLiteral("one.ts"), QStringLiteral("two.ts")}));
        LocalItemDeletion::removePermanently(root);
    }

    // A failing merge step stops the command at once: the groups before it
    // stay merged, the ones after it are not touched and the panel is not
    // refreshed.
    void failingTargetStopsTheMerge()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const char *path : {"/X/Alpha/a1.ts", "/Y/alpha/a2.ts", "/X/Beta/b1.ts", "/X/Beta/sub/beta/b2.ts",
                                 "/X/Gamma/g1.ts", "/Y/gamma/g2.ts"})
            panelMergeWrite(root + QString::fromLatin1(path));
        FilePanel panel;
        panel.resize(800, 600);
        panel.show();
        panel.navigateTo(root);
        QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 2, 10000);
        panelMergeSelect(panel, {QStringLiteral("X"), QStringLiteral("Y")});

        // The beta group's target is chosen inside the other beta folder,
        // which the merge refuses (a folder cannot be merged into its own
        // descendant).
        QStringList targets;
        panelMergeAnswerDialogPreferring(this, QStringLiteral("/sub/beta"), &targets);
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        QSignalSpy refreshed(&panel, &FilePanel::statusInfoChanged);
        panel.mergeDuplicateSubfoldersInSelectedFolders();
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("同名フォルダの統合"));
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("同名フォルダの統合中にエラーが発生しました。"));
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(targets.size(), 3);
        const int failing = int(std::find_if(targets.cbegin(), targets.cend(),
                                             [](const QString &t) { return t.endsWith(QStringLiteral("/sub/beta")); })
                                - targets.cbegin());
        QCOMPARE(failing, 1); // the failing group is the middle one

        auto exists = [&root](const QString &relative) { return TransferCommon::entryExists(root + relative); };
        // The two plain groups: the one before the failing group is merged
        // (one folder left, holding both files), the one after it untouched.
        const QList<QStringList> plainGroups{
            {QStringLiteral("/X/Alpha"), QStringLiteral("/Y/alpha"), QStringLiteral("a1.ts"), QStringLiteral("a2.ts")},
            {QStringLiteral("/X/Gamma"), QStringLiteral("/Y/gamma"), QStringLiteral("g1.ts"), QStringLiteral("g2.ts")}};
        for (const QStringList &group : plainGroups) {
            const int position = targets.indexOf(root + group.at(0)) >= 0 ? int(targets.indexOf(root + group.at(0)))
                                                                           : int(targets.indexOf(root + group.at(1)));
            QVERIFY(position == 0 || position == 2);
            if (position == 0) {
                QCOMPARE(int(exists(group.at(0))) + int(exists(group.at(1))), 1);
                QCOMPARE(QDir(targets.at(0)).entryList(QDir::Files, QDir::Name), (QStringList{group.at(2), group.at(3)}));
            } else {
                QVERIFY(exists(group.at(0) + QLatin1Char('/') + group.at(2)));
                QVERIFY(exists(group.at(1) + QLatin1Char('/') + group.at(3)));
            }
        }
        // The failing group is exactly as it was.
        QCOMPARE(QDir(root + QStringLiteral("/X/Beta")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{QStringLiteral("b1.ts"), QStringLiteral("sub")}));
        QVERIFY(exists(QStringLiteral("/X/Beta/sub/beta/b2.ts")));
        LocalItemDeletion::removePermanently(root);
    }

    void nothingMergedAndRefusals()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        panelMergeWrite(root + QStringLiteral("/A/x/a.ts"));
        panelMergeWrite(root + QStringLiteral("/B/y/b.ts"));
        FilePanel panel;
        panel.resize(800, 600);
        panel.show();
        panel.navigateTo(root);
        QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 2, 10000);
        panelMergeSelect(panel, {QStringLiteral("A"), QStringLiteral("B")});
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        panel.mergeDuplicateSubfoldersInSelectedFolders();
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("同名とみなせるフォルダは見つかりませんでした。"));

        // Remote mode: refused, the menu entry disabled with its tool tip.
        RemoteFileModel *model = panel.findChild<RemoteFileModel *>();
        model->setPeer(QStringLiteral("dev1"), QStringLiteral("PC1"));
        model->setLocation(QStringLiteral("tv"), QStringLiteral("TV"), QStringLiteral("a"), true);
        RemoteFileEntry folder;
        folder.name = QStringLiteral("Season");
        folder.type = RemoteEntryType::Directory;
        folder.relativePath = QStringLiteral("a/Season");
        model->setEntries({folder});
        panel.findChild<PanelTreeView *>()->setModel(model);
        for (PanelListView *view : panel.findChildren<PanelListView *>())
            view->setModel(model);
        QVERIFY(panel.isRemoteMode());
        panel.mergeDuplicateSubfoldersInSelectedFolders();
        QTRY_COMPARE(answerer.boxes.size(), 2);
        QCOMPARE(answerer.boxes.at(1).title, QStringLiteral("同名フォルダの統合"));
        QCOMPARE(answerer.boxes.at(1).text, QStringLiteral("Remote の同名フォルダ統合は未対応です。"));
        LocalItemDeletion::removePermanently(root);
    }
};

PELMORA_TEST_MAIN(TestFilePanelFolderMerge)
#include "tst_filepanelfoldermerge.moc"
