#include "ruleeditor/RuleSetTreeRows.h"

namespace RuleSetTreeRows {

QList<SetRow> build(const QList<SortRuleSet> &stored, const SortRuleSet *editing, bool editingDirty,
                    const QString &filter)
{
    const QString needle = filter.trimmed();
    const bool editingListed = editing && !editing->id.isEmpty();
    bool editingFound = false;
    QList<SetRow> rows;
    rows.reserve(stored.size() + 1);

    auto addRow = [&](const SortRuleSet &set, bool isEditing) {
        if (!needle.isEmpty() && set.name.indexOf(needle, 0, Qt::CaseInsensitive) < 0)
            return;
        SetRow row;
        row.setId = set.id;
        row.name = set.name;
        if (isEditing && editingDirty)
            row.name += QStringLiteral(" *");
        row.patternCount = set.conditions.size();
        row.patterns.reserve(set.conditions.size());
        for (const SortRuleSetCondition &pattern : set.conditions)
            row.patterns.append(PatternRow{pattern.id, pattern.parentFolderName});
        rows.append(std::move(row));
    };

    for (const SortRuleSet &set : stored) {
        const bool isEditing = editingListed && editing->id == set.id;
        editingFound = editingFound || isEditing;
        addRow(isEditing ? *editing : set, isEditing);
    }
    if (editingListed && !editingFound)
        addRow(*editing, true);
    return rows;
}

} // namespace RuleSetTreeRows
