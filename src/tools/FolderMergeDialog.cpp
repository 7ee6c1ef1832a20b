#include "tools/FolderMergeDialog.h"

#include "app/DialogSizeHelper.h"
#include "platform/NativePath.h"
#include "tools/FolderMergeUtils.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

FolderMergeDialog::FolderMergeDialog(const QList<FolderMergeGroup> &groups, QWidget *parent)
    : QDialog(parent)
    , m_groups(groups)
{
    setObjectName(QStringLiteral("FolderMergeDialog"));
    setWindowTitle(tr("同名フォルダの統合"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("FolderMergeSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("FolderMergeTree"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({tr("統合候補")});
    m_tree->setRootIsDecorated(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setExpandsOnDoubleClick(true);
    layout->addWidget(m_tree, 1);

    m_hint = new QLabel(tr("チェックしたフォルダが、同名フォルダグループの統合先になります。選択されていないグループは統合されません。"),
                        this);
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    buildGroupTree();
    connect(buttons, &QDialogButtonBox::accepted, this, &FolderMergeDialog::acceptIfChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemChanged, this, &FolderMergeDialog::onItemChanged);
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(760, 560), QSize(480, 360));
}

void FolderMergeDialog::buildGroupTree()
{
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    if (m_groups.isEmpty()) {
        m_summary->setText(tr("同名とみなせるフォルダは見つかりませんでした。"));
        return;
    }
    for (int i = 0; i < m_groups.size(); ++i) {
        const FolderMergeGroup &group = m_groups.at(i);
        auto *groupItem = new QTreeWidgetItem(m_tree);
        groupItem->setText(0, tr("%1 (%2 件)")
                                  .arg(NativePath::displayText(group.displayName),
                                       QString::number(group.folderPaths.size())));
        groupItem->setFlags(groupItem->flags() & ~Qt::ItemIsUserCheckable);
        groupItem->setData(0, Qt::UserRole, i);
        for (const QString &path : group.folderPaths) {
            auto *folderItem = new QTreeWidgetItem(groupItem);
            folderItem->setText(0, NativePath::displayText(QDir::toNativeSeparators(path)));
            folderItem->setFlags(folderItem->flags() | Qt::ItemIsUserCheckable);
            folderItem->setCheckState(0, Qt::Unchecked);
            folderItem->setData(0, Qt::UserRole, path);
            for (const QString &name : collectImmediateSubfolderNames(path)) {
                auto *sub = new QTreeWidgetItem(folderItem);
                sub->setText(0, NativePath::displayText(name));
                sub->setFlags(sub->flags() & ~Qt::ItemIsUserCheckable);
            }
        }
    }
    m_tree->expandAll();
    updateSelectionSummary();
}

void FolderMergeDialog::onItemChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0 || !item || !item->parent())
        return;
    if (item->checkState(0) == Qt::Checked) {
        QTreeWidgetItem *parent = item->parent();
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem *sibling = parent->child(i);
            if (sibling != item && sibling->checkState(0) != Qt::Unchecked)
                sibling->setCheckState(0, Qt::Unchecked);
        }
    }
    updateSelectionSummary();
}

void FolderMergeDialog::updateSelectionSummary()
{
    int chosen = 0;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = m_tree->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            if (group->child(j)->checkState(0) == Qt::Checked) {
                ++chosen;
                break;
            }
        }
    }
    m_summary->setText(tr("%1 / %2 件の統合候補グループが選択されています。").arg(chosen).arg(m_groups.size()));
}

QStringList FolderMergeDialog::selectedTargetPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = m_tree->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            if (group->child(j)->checkState(0) == Qt::Checked) {
                paths << group->child(j)->data(0, Qt::UserRole).toString();
                break;
            }
        }
    }
    return paths;
}

void FolderMergeDialog::acceptIfChosen()
{
    if (!selectedTargetPaths().isEmpty()) {
        accept();
        return;
    }
    QMessageBox::information(this, tr("同名フォルダの統合"), tr("少なくとも1つの統合先フォルダを選択してください。"),
                             QMessageBox::Ok);
}
