#include "sortrules/DateSortCondition.h"

#include "sortrules/SortRuleJson.h"

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

QString compareTypeWord(DateCompareType type)
{
    switch (type) {
    case DateCompareType::Before: return QStringLiteral("Before");
    case DateCompareType::Between: return QStringLiteral("Between");
    case DateCompareType::SameDay: return QStringLiteral("SameDay");
    case DateCompareType::SameMonth: return QStringLiteral("SameMonth");
    case DateCompareType::SameYear: return QStringLiteral("SameYear");
    case DateCompareType::After: break;
    }
    return QStringLiteral("After");
}

DateCompareType compareTypeFromWord(const QString &word)
{
    if (word == QLatin1String("Before")) return DateCompareType::Before;
    if (word == QLatin1String("Between")) return DateCompareType::Between;
    if (word == QLatin1String("SameDay")) return DateCompareType::SameDay;
    if (word == QLatin1String("SameMonth")) return DateCompareType::SameMonth;
    if (word == QLatin1String("SameYear")) return DateCompareType::SameYear;
    return DateCompareType::After;
}

QDate readDate(const QString &text)
{
    // Exactly year-month-day with hyphens; anything else is an invalid date.
    if (text.size() != 10)
        return QDate();
    return QDate::fromString(text, kDateFormat);
}

QTime readTime(const QString &text)
{
    if (text.size() != 8)
        return QTime();
    return QTime::fromString(text, kTimeFormat);
}

} // namespace

QJsonObject DateSortCondition::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("parentFolderName"), parentFolderName);
    o.insert(QStringLiteral("date"), date.isValid() ? date.toString(kDateFormat) : QString());
    o.insert(QStringLiteral("dateEnd"), dateEnd.isValid() ? dateEnd.toString(kDateFormat) : QString());
    o.insert(QStringLiteral("time"), time.isValid() ? time.toString(kTimeFormat) : QString());
    o.insert(QStringLiteral("compareType"), compareTypeWord(compareType));
    o.insert(QStringLiteral("fieldType"), fieldType == DateFieldType::CreatedTime ? QStringLiteral("CreatedTime")
                                                                                  : QStringLiteral("ModifiedTime"));
    o.insert(QStringLiteral("timeDisplay"), timeDisplay == TimeDisplayMode::AmPm ? QStringLiteral("AmPm")
                                                                                 : QStringLiteral("Hour24"));
    return o;
}

DateSortCondition DateSortCondition::fromJson(const QJsonObject &object)
{
    DateSortCondition c;
    c.parentFolderName = SortRuleJson::text(object, QStringLiteral("parentFolderName"));
    c.date = readDate(SortRuleJson::text(object, QStringLiteral("date")));
    c.dateEnd = readDate(SortRuleJson::text(object, QStringLiteral("dateEnd")));
    c.time = readTime(SortRuleJson::text(object, QStringLiteral("time")));
    c.compareType = compareTypeFromWord(SortRuleJson::text(object, QStringLiteral("compareType")));
    c.fieldType = SortRuleJson::text(object, QStringLiteral("fieldType")) == QLatin1String("CreatedTime")
                      ? DateFieldType::CreatedTime
                      : DateFieldType::ModifiedTime;
    c.timeDisplay = SortRuleJson::text(object, QStringLiteral("timeDisplay")) == QLatin1String("AmPm")
                        ? TimeDisplayMode::AmPm
                        : TimeDisplayMode::Hour24;
    return c;
}
