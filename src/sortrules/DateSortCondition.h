#pragma once

#include "sortrules/SortRuleEnums.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QTime>

// The date part of a pattern: a comparison of a file time with `date`.
struct DateSortCondition
{
    QString parentFolderName;
    QDate date;
    QDate dateEnd;
    QTime time;
    DateCompareType compareType = DateCompareType::After;
    DateFieldType fieldType = DateFieldType::ModifiedTime;
    TimeDisplayMode timeDisplay = TimeDisplayMode::Hour24;

    bool isConfigured() const { return date.isValid(); }

    QJsonObject toJson() const;
    static DateSortCondition fromJson(const QJsonObject &object);

    bool operator==(const DateSortCondition &other) const = default;
};
