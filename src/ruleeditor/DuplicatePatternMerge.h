#pragma once

#include "sortrules/SortRuleSetCondition.h"

#include <QList>
#include <QString>

// The duplicate-pattern check without its window: groups of patterns whose
// names differ only in case, full/half width or blanks, the preview of a
// group merged onto a chosen base, and the set's complete merged list.
namespace DuplicatePatternMerge {

struct Group
{
    QString keyword;       // normalizeKeyword of the first member's name
    QList<int> indices;    // member positions, ascending, at least two
    bool operator==(const Group &other) const = default;
};

QList<Group> detect(const QList<SortRuleSetCondition> &patterns);

// The pattern at `base` with every other member of `group` merged into it.
SortRuleSetCondition mergedGroup(const QList<SortRuleSetCondition> &patterns, const Group &group, int base);

// Rich-text preview of a merged pattern. `labels` are the translated
// headings, in the order name, keywords, subfolders, no file-name part,
// extension part, date part. Every name and keyword is escaped, so a
// pattern name never renders as markup.
struct PreviewLabels
{
    QString name;
    QString keywords;
    QString subfolders;
    QString noFileName;
    QString extensions;
    QString date;
};
QString previewHtml(const SortRuleSetCondition &merged, const PreviewLabels &labels);

// The complete new pattern list: each group collapses into the member chosen
// in `bases` (one entry per group; a negative base leaves the group alone),
// which keeps its place, id and name; the other members disappear.
QList<SortRuleSetCondition> mergedList(const QList<SortRuleSetCondition> &patterns, const QList<Group> &groups,
                                       const QList<int> &bases);

} // namespace DuplicatePatternMerge
