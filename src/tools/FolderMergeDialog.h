#pragma once

#include "tools/FolderMergeGroup.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// Lets the user choose, for each group of same-named folders, the one folder
// that becomes the group's merge target. Shows and selects only.
class FolderMergeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FolderMergeDialog(const QList<FolderMergeGroup> &groups, QWidget *parent = nullptr);

    // At most one path per group, in group order, as the groups store them.
    QStringList selectedTargetPaths() const;

private slots:
    void onItemChanged(QTreeWidgetItem *item, int column);

private:
    void buildGroupTree();
    void updateSelectionSummary();
    void acceptIfChosen();

    QTreeWidget *m_tree = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_hint = nullptr;
    QList<FolderMergeGroup> m_groups;
};
