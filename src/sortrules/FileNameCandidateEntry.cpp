#include "sortrules/FileNameCandidateEntry.h"

#include "sortrules/SortRuleJson.h"

FileNameCandidateEntry FileNameCandidateEntry::fromJson(const QJsonObject &object)
{
    FileNameCandidateEntry e;
    e.text = SortRuleJson::text(object, QStringLiteral("text"));
    e.role = SortRuleJson::text(object, QStringLiteral("role")) == QLatin1String("SubFolder")
                 ? FileNameCandidateRole::SubFolder
                 : FileNameCandidateRole::ParentFolder;
    e.enabled = SortRuleJson::flag(object, QStringLiteral("enabled"), true);
    return e;
}
