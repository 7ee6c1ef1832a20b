#pragma once

#include "sortrules/SortRuleJson.h"
#include "sortrules/SortRuleSetCondition.h"

#include <QJsonArray>
#include <QJsonObject>

// The extension and date parts exist on a pattern and, in their older form,
// on a rule set, with the same field names. These templates serve both.
class SortRuleParts
{
public:
    template<typename T>
    static bool extensionConfigured(const T &part)
    {
        if (!part.extensionTabEnabled)
            return false;
        return part.extensionMode == ExtensionSortMode::PerGroup ? !part.extensionGroupExtensions.isEmpty()
                                                                 : !part.extensionPerEntries.isEmpty();
    }

    template<typename T>
    static bool dateConfigured(const T &part)
    {
        return part.dateTabEnabled && part.dateCondition.date.isValid();
    }

    template<typename To, typename From>
    static void copyExtensionPart(To &to, const From &from)
    {
        to.extensionTabEnabled = from.extensionTabEnabled;
        to.extensionMode = from.extensionMode;
        to.extensionPerEntries = from.extensionPerEntries;
        to.extensionGroupName = from.extensionGroupName;
        to.extensionGroupExtensions = from.extensionGroupExtensions;
    }

    template<typename To, typename From>
    static void copyDatePart(To &to, const From &from)
    {
        to.dateTabEnabled = from.dateTabEnabled;
        to.dateCondition = from.dateCondition;
    }

    // Reads the extension part; an absent switch is on exactly when rows or
    // group extensions are present.
    template<typename T>
    static void readExtensionPart(T &part, const QJsonObject &o)
    {
        part.extensionMode = SortRuleJson::text(o, QStringLiteral("extensionMode")) == QLatin1String("PerGroup")
                                 ? ExtensionSortMode::PerGroup
                                 : ExtensionSortMode::PerExtension;
        for (const QJsonValue &v : SortRuleJson::array(o, QStringLiteral("extensionPerEntries")))
            part.extensionPerEntries.append(ExtensionPerEntry::fromJson(SortRuleJson::object(v)));
        part.extensionGroupName = SortRuleJson::text(o, QStringLiteral("extensionGroupName"));
        part.extensionGroupExtensions = SortRuleJson::texts(o, QStringLiteral("extensionGroupExtensions"));
        if (o.contains(QStringLiteral("extensionTabEnabled")))
            part.extensionTabEnabled = SortRuleJson::flag(o, QStringLiteral("extensionTabEnabled"), false);
        else
            part.extensionTabEnabled = !part.extensionPerEntries.isEmpty() || !part.extensionGroupExtensions.isEmpty();
    }

    // Writes the switches and data of the extension and date parts that are on.
    template<typename T>
    static void writeExtensionAndDateParts(QJsonObject &o, const T &part)
    {
        if (part.extensionTabEnabled) {
            o.insert(QStringLiteral("extensionTabEnabled"), true);
            o.insert(QStringLiteral("extensionMode"), part.extensionMode == ExtensionSortMode::PerGroup
                                                          ? QStringLiteral("PerGroup")
                                                          : QStringLiteral("PerExtension"));
            QJsonArray rows;
            for (const ExtensionPerEntry &e : part.extensionPerEntries)
                rows.append(e.toJson());
            o.insert(QStringLiteral("extensionPerEntries"), rows);
            if (!part.extensionGroupName.isEmpty())
                o.insert(QStringLiteral("extensionGroupName"), part.extensionGroupName);
            if (!part.extensionGroupExtensions.isEmpty())
                o.insert(QStringLiteral("extensionGroupExtensions"), SortRuleJson::fromList(part.extensionGroupExtensions));
        }
        if (part.dateTabEnabled) {
            o.insert(QStringLiteral("dateTabEnabled"), true);
            o.insert(QStringLiteral("dateCondition"), part.dateCondition.toJson());
        }
    }
};
