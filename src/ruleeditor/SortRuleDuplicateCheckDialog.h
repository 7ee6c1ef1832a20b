#pragma once

#include "ruleeditor/DuplicatePatternMerge.h"
#include "sortrules/SortRuleSet.h"

#include <QDialog>
#include <QList>

class QButtonGroup;
class QLabel;
class QVBoxLayout;

// Finds the patterns of one set whose names differ only in case, width or
// blanks, lets the user pick the survivor of each group with a preview, and
// yields the set's complete new pattern list. Changes nothing else.
class SortRuleDuplicateCheckDialog : public QDialog
{
    Q_OBJECT

public:
    struct DuplicateGroup
    {
        QString keyword;
        QList<int> indices;
        QButtonGroup *buttonGroup = nullptr;
        QLabel *previewLabel = nullptr;
    };

    explicit SortRuleDuplicateCheckDialog(const SortRuleSet &set, QWidget *parent = nullptr);

    QList<SortRuleSetCondition> mergedConditions() const { return m_merged; }
    const QList<DuplicateGroup> &groups() const { return m_groups; }

private slots:
    void onBaseRuleSelected(int groupIndex, int patternIndex);
    void onMergeClicked();

private:
    void detectDuplicates();
    void buildUi();
    void updateGroupPreview(int groupIndex);
    DuplicatePatternMerge::Group plainGroup(int groupIndex) const;

    SortRuleSet m_ruleSet;
    QList<DuplicateGroup> m_groups;
    QList<SortRuleSetCondition> m_merged;
    QVBoxLayout *m_groupsLayout = nullptr;
};
