#pragma once

#include "sortrules/SortRuleSet.h"

#include <QList>
#include <QString>

// The rows the rule-set sidebar shows, worked out without widgets: the stored
// sets with the set under edit shown from its working copy (a never-saved one
// last), filtered by set name.
namespace RuleSetTreeRows {

struct PatternRow
{
    QString patternId;
    QString name; // empty: the widget shows its "unnamed" text
    bool operator==(const PatternRow &other) const = default;
};

struct SetRow
{
    QString setId;
    QString name;   // with " *" when it shows a working copy with unsaved changes
    int patternCount = 0;
    QList<PatternRow> patterns;
    bool operator==(const SetRow &other) const = default;
};

// `editing` may be null. The filter is trimmed and matched case-insensitively
// against set names only.
QList<SetRow> build(const QList<SortRuleSet> &stored, const SortRuleSet *editing, bool editingDirty,
                    const QString &filter);

} // namespace RuleSetTreeRows
