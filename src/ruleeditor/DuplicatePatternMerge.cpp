#include "ruleeditor/DuplicatePatternMerge.h"

#include "sortrules/SortRuleEnums.h"

#include <QSet>
#include <QStringList>

namespace DuplicatePatternMerge {

QList<Group> detect(const QList<SortRuleSetCondition> &patterns)
{
    QList<Group> groups;
    QSet<int> processed;
    const int n = patterns.size();
    for (int i = 0; i < n; ++i) {
        if (processed.contains(i))
            continue;
        Group group;
        group.keyword = normalizeKeyword(patterns.at(i).parentFolderName);
        group.indices.append(i);
        for (int j = i + 1; j < n; ++j) {
            if (processed.contains(j))
                continue;
            if (isSameKeyword(patterns.at(i).parentFolderName, patterns.at(j).parentFolderName)) {
                group.indices.append(j);
                processed.insert(j);
            }
        }
        if (group.indices.size() >= 2) {
            processed.insert(i);
            groups.append(group);
        }
    }
    return groups;
}

SortRuleSetCondition mergedGroup(const QList<SortRuleSetCondition> &patterns, const Group &group, int base)
{
    if (base < 0 || base >= patterns.size())
        return {};
    SortRuleSetCondition merged = patterns.at(base);
    for (int member : group.indices) {
        if (member != base && member >= 0 && member < patterns.size())
            merged.mergeWith(patterns.at(member));
    }
    return merged;
}

QString previewHtml(const SortRuleSetCondition &merged, const PreviewLabels &labels)
{
    QString html = labels.name.arg(merged.parentFolderName.toHtmlEscaped());
    if (merged.fileNameTabEnabled) {
        const FileNameCondition &fileName = merged.fileNameCondition;
        html += labels.keywords.arg(fileName.firstCandidate.toHtmlEscaped());
        if (fileName.subFolderEnabled && !fileName.subFolders.isEmpty()) {
            html += labels.subfolders;
            for (const QString &folder : fileName.subFolders)
                html += QStringLiteral(" &nbsp;└─ %1<br>").arg(folder.toHtmlEscaped());
        }
    } else {
        html += labels.noFileName;
    }
    if (merged.extensionTabEnabled) {
        html += labels.extensions;
        if (merged.extensionMode == ExtensionSortMode::PerGroup) {
            html += merged.extensionGroupName.toHtmlEscaped() + QStringLiteral(" (")
                    + merged.extensionGroupExtensions.join(QStringLiteral(", ")).toHtmlEscaped() + QStringLiteral(")");
        } else {
            QStringList extensions;
            for (const ExtensionPerEntry &entry : merged.extensionPerEntries)
                extensions.append(entry.extension);
            html += extensions.join(QStringLiteral(", ")).toHtmlEscaped();
        }
        html += QStringLiteral("<br>");
    }
    if (merged.dateTabEnabled)
        html += labels.date;
    return html;
}

QList<SortRuleSetCondition> mergedList(const QList<SortRuleSetCondition> &patterns, const QList<Group> &groups,
                                       const QList<int> &bases)
{
    QList<SortRuleSetCondition> working = patterns;
    QSet<int> removed;
    for (int g = 0; g < groups.size(); ++g) {
        const int base = g < bases.size() ? bases.at(g) : -1;
        if (base < 0 || base >= working.size() || !groups.at(g).indices.contains(base))
            continue;
        for (int member : groups.at(g).indices) {
            if (member == base || member < 0 || member >= working.size())
                continue;
            working[base].mergeWith(working.at(member));
            removed.insert(member);
        }
    }
    QList<SortRuleSetCondition> result;
    for (int i = 0; i < working.size(); ++i) {
        if (!removed.contains(i))
            result.append(working.at(i));
    }
    return result;
}

} // namespace DuplicatePatternMerge
