#include "sortrules/FileNameCondition.h"

#include "sortrules/SortRuleJson.h"

bool FileNameCondition::isGroupConfigured() const
{
    if (fixedFolderName.trimmed().isEmpty())
        return false;
    for (const QString &t : matchTexts) {
        if (!t.trimmed().isEmpty())
            return true;
    }
    return false;
}

bool FileNameCondition::isConfigured() const
{
    if (fileNameSortMode == FileNameSortMode::FixedFolderGroup)
        return isGroupConfigured();
    return !firstCandidate.trimmed().isEmpty();
}

QStringList FileNameCondition::effectiveSubFolders() const
{
    QStringList result;
    if (subfolderMode != SubfolderMode::Fixed || !subFolderEnabled)
        return result;
    for (const QString &s : subFolders) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            result.append(t);
    }
    if (result.isEmpty()) {
        const QString second = secondCandidate.trimmed();
        if (!second.isEmpty())
            result.append(second);
    }
    for (const QString &s : extraCandidates) {
        const QString t = s.trimmed();
        if (!t.isEmpty() && !result.contains(t))
            result.append(t);
    }
    return result;
}

void FileNameCondition::syncSubfolderModeFlags()
{
    subFolderEnabled = subfolderMode == SubfolderMode::Fixed || subfolderMode == SubfolderMode::Dictionary;
}

QJsonObject FileNameCondition::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("enabled"), enabled);
    o.insert(QStringLiteral("fileNameSortMode"), fileNameSortMode == FileNameSortMode::FixedFolderGroup
                                                     ? QStringLiteral("FixedFolderGroup")
                                                     : QStringLiteral("NormalCandidates"));
    o.insert(QStringLiteral("firstCandidate"), firstCandidate);
    o.insert(QStringLiteral("secondCandidate"), subFolders.isEmpty() ? secondCandidate : subFolders.first());
    o.insert(QStringLiteral("subFolderEnabled"), subFolderEnabled);
    o.insert(QStringLiteral("subFolders"), SortRuleJson::fromList(subFolders));
    o.insert(QStringLiteral("extraCandidates"), SortRuleJson::fromList(extraCandidates));
    o.insert(QStringLiteral("matchTexts"), SortRuleJson::fromList(matchTexts));
    o.insert(QStringLiteral("matchMode"), matchMode == FileNameMatchMode::And ? QStringLiteral("And")
                                                                              : QStringLiteral("Or"));
    o.insert(QStringLiteral("fixedFolderName"), fixedFolderName);
    o.insert(QStringLiteral("searchSameAsPattern"), searchSameAsPattern);
    o.insert(QStringLiteral("subfolderMode"), subfolderModeToString(subfolderMode));
    if (!dictionaryId.isEmpty())
        o.insert(QStringLiteral("dictionaryId"), dictionaryId);
    return o;
}

FileNameCondition FileNameCondition::fromJson(const QJsonObject &object)
{
    FileNameCondition c;
    c.enabled = SortRuleJson::flag(object, QStringLiteral("enabled"), true);
    c.searchSameAsPattern = SortRuleJson::flag(object, QStringLiteral("searchSameAsPattern"), true);
    c.matchMode = SortRuleJson::text(object, QStringLiteral("matchMode")) == QLatin1String("And")
                      ? FileNameMatchMode::And
                      : FileNameMatchMode::Or;
    c.fixedFolderName = SortRuleJson::text(object, QStringLiteral("fixedFolderName"));

    if (!object.contains(QStringLiteral("fileNameSortMode"))) {
        // Oldest form: one list of candidate texts.
        const QStringList candidates = SortRuleJson::trimmedTexts(object, QStringLiteral("candidateTexts"));
        if (SortRuleJson::text(object, QStringLiteral("folderNameMode")) == QLatin1String("FixedText")
            || !c.fixedFolderName.trimmed().isEmpty()) {
            c.fileNameSortMode = FileNameSortMode::FixedFolderGroup;
            c.matchTexts = candidates;
        } else {
            c.fileNameSortMode = FileNameSortMode::NormalCandidates;
            if (!candidates.isEmpty())
                c.firstCandidate = candidates.first();
            if (candidates.size() > 1) {
                c.subFolderEnabled = true;
                c.subFolders = candidates.mid(1);
                c.secondCandidate = candidates.at(1);
            }
        }
        c.subfolderMode = c.subFolderEnabled ? SubfolderMode::Fixed : SubfolderMode::None;
        return c;
    }

    c.fileNameSortMode = SortRuleJson::text(object, QStringLiteral("fileNameSortMode")) == QLatin1String("FixedFolderGroup")
                             ? FileNameSortMode::FixedFolderGroup
                             : FileNameSortMode::NormalCandidates;
    c.firstCandidate = SortRuleJson::text(object, QStringLiteral("firstCandidate"));
    c.secondCandidate = SortRuleJson::text(object, QStringLiteral("secondCandidate"));
    const bool provisionalSubFolders = object.contains(QStringLiteral("subFolderEnabled"))
                                           ? SortRuleJson::flag(object, QStringLiteral("subFolderEnabled"), false)
                                           : !c.secondCandidate.trimmed().isEmpty();
    c.subFolders = SortRuleJson::trimmedTexts(object, QStringLiteral("subFolders"));
    const QStringList extras = SortRuleJson::trimmedTexts(object, QStringLiteral("extraCandidates"));
    if (c.subFolders.isEmpty()) {
        const QString second = c.secondCandidate.trimmed();
        if (!second.isEmpty())
            c.subFolders.append(second);
        c.subFolders.append(extras);
    }
    c.extraCandidates = extras;
    c.matchTexts = SortRuleJson::trimmedTexts(object, QStringLiteral("matchTexts"));
    if (object.contains(QStringLiteral("subfolderMode")))
        c.subfolderMode = subfolderModeFromString(SortRuleJson::text(object, QStringLiteral("subfolderMode")));
    else
        c.subfolderMode = provisionalSubFolders ? SubfolderMode::Fixed : SubfolderMode::None;
    c.dictionaryId = SortRuleJson::text(object, QStringLiteral("dictionaryId"));
    c.syncSubfolderModeFlags();
    return c;
}

FileNameCondition FileNameCondition::fromLegacyEntries(const QList<FileNameCandidateEntry> &entries)
{
    FileNameCondition c;
    for (qsizetype p = 0; p < entries.size(); ++p) {
        const FileNameCandidateEntry &entry = entries.at(p);
        if (!entry.enabled)
            continue;
        const QString t = entry.text.trimmed();
        if (t.isEmpty())
            continue;
        if (p == 0) {
            c.firstCandidate = t;
        } else {
            c.subFolders.append(t);
            c.subFolderEnabled = true;
            if (c.secondCandidate.trimmed().isEmpty())
                c.secondCandidate = t;
        }
    }
    c.subfolderMode = c.subFolderEnabled ? SubfolderMode::Fixed : SubfolderMode::None;
    c.syncSubfolderModeFlags();
    return c;
}
