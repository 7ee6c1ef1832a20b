#include "dialogs/SortConfirmationDialog.h"

#include "app/DialogSizeHelper.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

SortConfirmationDialog::SortConfirmationDialog(const QList<TransferTask> &tasks, QWidget *parent)
    : QDialog(parent)
    , tasks(tasks)
{
    setupUi();
}

void SortConfirmationDialog::setupUi()
{
    setWindowTitle(tr("ファイル振り分けの確認"));
    setObjectName(QStringLiteral("SortConfirmationDialog"));
    auto *mainLayout = new QVBoxLayout(this);

    auto *intro = new QLabel(tr("振り分け先を確認してください。よろしければ「振り分け開始」ボタンを押してください。"), this);
    intro->setWordWrap(true);
    mainLayout->addWidget(intro);

    tree = new QTreeWidget(this);
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("振り分け先フォルダ / 対象ファイル名"), tr("処理（アクション）")});
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    tree->setColumnWidth(1, 260);

    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    bool planHasMove = false;
    QHash<QString, QTreeWidgetItem *> folderRows; // only while building
    for (const TransferTask &task : tasks) {
        if (task.operationType == QLatin1String("Move"))
            planHasMove = true;
        const QString folderText = QDir::toNativeSeparators(QFileInfo(task.destinationPath).absolutePath());
        QTreeWidgetItem *folderRow = folderRows.value(folderText);
        if (!folderRow) {
            folderRow = new QTreeWidgetItem(tree);
            folderRow->setText(0, folderText);
            folderRow->setIcon(0, folderIcon);
            folderRow->setFlags(folderRow->flags() & ~Qt::ItemIsEditable);
            auto *combo = new QComboBox(tree);
            combo->addItems({tr("一括操作..."), tr("すべて実行する"), tr("すべて移動しない"), tr("すべて削除する")});
            tree->setItemWidget(folderRow, 1, combo);
            connect(combo, &QComboBox::currentIndexChanged, this,
                    [this, folderRow, combo](int index) { applyBulkChoice(folderRow, combo, index); });
            folderRows.insert(folderText, folderRow);
        }

        auto *fileRow = new QTreeWidgetItem(folderRow);
        fileRow->setText(0, task.fileName());
        fileRow->setIcon(0, fileIcon);
        fileRow->setFlags(fileRow->flags() & ~Qt::ItemIsEditable);

        auto *cell = new QWidget(tree);
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(4, 4, 4, 4);
        cellLayout->setSpacing(2);
        RowWidgets row;
        row.item = fileRow;
        row.executeRadio = new QRadioButton(tr("実行する"), cell);
        row.keepRadio = new QRadioButton(tr("移動しない"), cell);
        row.deleteRadio = new QRadioButton(tr("削除する"), cell);
        cellLayout->addWidget(row.executeRadio);
        cellLayout->addWidget(row.keepRadio);
        cellLayout->addWidget(row.deleteRadio);
        row.executeRadio->setChecked(true);
        row.buttonGroup = new QButtonGroup(cell);
        row.buttonGroup->addButton(row.executeRadio, SortConfirmationItem::Execute);
        row.buttonGroup->addButton(row.keepRadio, SortConfirmationItem::DoNotMove);
        row.buttonGroup->addButton(row.deleteRadio, SortConfirmationItem::Delete);
        cell->setMinimumHeight(75);
        tree->setItemWidget(fileRow, 1, cell);
        row.task = task;
        rowIndexByItem.insert(fileRow, rowWidgets.size());
        rowWidgets.append(row);
    }
    tree->expandAll();
    mainLayout->addWidget(tree);

    auto *operationBox = new QGroupBox(tr("実行時の操作選択"), this);
    auto *operationLayout = new QHBoxLayout(operationBox);
    copyRadio = new QRadioButton(tr("コピーして振り分け"), operationBox);
    moveRadio = new QRadioButton(tr("移動して振り分け"), operationBox);
    operationLayout->addWidget(copyRadio);
    operationLayout->addWidget(moveRadio);
    operationLayout->addStretch(1);
    (planHasMove ? moveRadio : copyRadio)->setChecked(true);
    mainLayout->addWidget(operationBox);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("振り分け開始"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    mainLayout->addWidget(buttons);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(960, 600), QSize(640, 420));
}

void SortConfirmationDialog::applyBulkChoice(QTreeWidgetItem *folderRow, QComboBox *combo, int index)
{
    if (index <= 0)
        return;
    for (int i = 0; i < folderRow->childCount(); ++i) {
        const qsizetype rowIndex = rowIndexByItem.value(folderRow->child(i), -1);
        if (rowIndex < 0)
            continue;
        const RowWidgets &row = rowWidgets.at(rowIndex);
        switch (index) {
        case 1:
            row.executeRadio->setChecked(true);
            break;
        case 2:
            row.keepRadio->setChecked(true);
            break;
        case 3:
            row.deleteRadio->setChecked(true);
            break;
        default:
            break;
        }
    }
    combo->setCurrentIndex(0);
}

QList<SortConfirmationItem> SortConfirmationDialog::items() const
{
    QList<SortConfirmationItem> out;
    out.reserve(rowWidgets.size());
    for (const RowWidgets &row : rowWidgets) {
        SortConfirmationItem item;
        item.task = row.task;
        if (row.keepRadio->isChecked())
            item.action = SortConfirmationItem::DoNotMove;
        else if (row.deleteRadio->isChecked())
            item.action = SortConfirmationItem::Delete;
        else
            item.action = SortConfirmationItem::Execute;
        out.append(item);
    }
    return out;
}

TransferOperation SortConfirmationDialog::operation() const
{
    return moveRadio->isChecked() ? TransferOperation::Move : TransferOperation::Copy;
}
