#pragma once

#include "sortrules/SortRuleSet.h"

#include <QString>
#include <QWidget>

class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SortRuleRepository;

// Left pane of the rule editor window: every rule set with its patterns in a
// filterable tree. The set under edit is shown from the window's working copy.
// It never saves: set commands go out as requests, and pattern commands work
// on a copy of the set that goes back through `ruleStructureChanged`.
class SortRuleSetSidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SetIdRole = Qt::UserRole + 1;
    static constexpr int RuleIdRole = Qt::UserRole + 2;
    static constexpr int KindRole = Qt::UserRole + 3;

    explicit SortRuleSetSidebar(SortRuleRepository *repository, QWidget *parent = nullptr);

    void refreshSetList(const QString &selectSetId, const QString &selectRuleId, const SortRuleSet *editingSet,
                        bool editingDirty);
    void setEditingContext(const SortRuleSet *editingSet, bool editingDirty);
    SortRuleSet editingSetForId(const QString &setId, const SortRuleSet *editingSet) const;
    QString selectedSetId() const;
    QString selectedRuleId() const;
    void selectSet(const QString &setId);
    void selectRule(const QString &setId, const QString &ruleId);

    QTreeWidget *treeWidget() const { return m_tree; }
    QLineEdit *searchEdit() const { return m_searchEdit; }
    QMenu *moreMenu() const { return m_moreMenu; }

signals:
    void setSelectionChanged(const QString &setId);
    void editRuleRequested(const QString &setId, const QString &conditionId);
    void newSetRequested();
    void duplicateSetRequested(const QString &setId);
    void deleteSetRequested(const QString &setId);
    void deleteRuleRequested(const QString &setId, const QString &ruleId);
    void ruleStructureChanged(const SortRuleSet &set, const QString &selectRuleId);
    void importSetsRequested();
    void exportSetRequested(const QString &setId);

private slots:
    void onSearchTextChanged(const QString &text);
    void onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void onNewSetClicked();
    void onDuplicateSetClicked();
    void onNewRuleClicked();
    void onEditRuleClicked();
    void onDeleteClicked();
    void onDuplicateRuleClicked();
    void onMoveRuleUpClicked();
    void onMoveRuleDownClicked();
    void onImportSetsClicked();
    void onExportSetsClicked();

private:
    void rebuildMoreMenu();
    void notifyCurrent();
    void moveCurrentRule(int delta);
    // Puts a new or copied pattern into `set`, asking when its name clashes.
    void placeCandidate(SortRuleSet set, const SortRuleSetCondition &candidate, const QString &clashText,
                        bool renameSearchText);

    SortRuleRepository *m_repository = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_addSetButton = nullptr;
    QPushButton *m_addRuleButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_moreButton = nullptr;
    QMenu *m_moreMenu = nullptr;
    bool m_selectionSignalsBlocked = false;
    const SortRuleSet *m_editingSet = nullptr;
    bool m_editingDirty = false;
};
