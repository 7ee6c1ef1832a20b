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
