#include "sortrules/ExtensionPerEntry.h"

#include "sortrules/SortRuleJson.h"

QJsonObject ExtensionPerEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("extension"), extension);
    o.insert(QStringLiteral("folderName"), folderName);
    return o;
}

ExtensionPerEntry ExtensionPerEntry::fromJson(const QJsonObject &object)
{
    ExtensionPerEntry e;
    e.extension = SortRuleJson::text(object, QStringLiteral("extension"));
    e.folderName = SortRuleJson::text(object, QStringLiteral("folderName"));
    return e;
}
