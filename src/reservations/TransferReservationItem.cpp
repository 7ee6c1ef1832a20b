#include "reservations/TransferReservationItem.h"

#include "app/UiText.h"
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>

namespace {

// Every element's string value in order; a non-string element becomes an
// empty string and keeps its place, so positions never shift.
QStringList stringListFromJson(const QJsonValue &value)
{
    QStringList list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(element.toString());
    return list;
}

QJsonArray stringListToJson(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list)
        array.append(text);
    return array;
}

QString stringFromJson(const QJsonValue &value)
{
    return value.toString();
}

bool boolFromJson(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

QJsonArray arrayFromJson(const QJsonValue &value)
{
    return value.isArray() ? value.toArray() : QJsonArray();
}

QString displayOrFallback(const QString &display, const QString &fallback)
{
    const QString trimmed = display.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

TransferConflictPolicy conflictPolicyFromJson(const QJsonValue &value)
{
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("autorename") || text == QLatin1String("auto_rename")
        || text == QLatin1String("auto-rename") || text == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (text == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

QString operationLabel(TransferOperation operation)
{
    return operation == TransferOperation::Move ? uiText("切り取り") : uiText("コピー");
}

QString conflictLabel(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename:
        return uiText("名前を変更");
    case TransferConflictPolicy::Overwrite:
        return uiText("上書き");
    default:
        return uiText("転送しない");
    }
}

// Last component of a local path, shown to people (bytes that are not UTF-8
// as U+FFFD). A path without a name (the root) shows as itself.
QString shownLastComponent(const QString &path)
{
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QString name = slash >= 0 ? cleaned.mid(slash + 1) : cleaned;
    return NativePath::displayText(name.isEmpty() ? path : name);
}

QString destinationText(const TransferReservationItem &item)
{
    return displayOrFallback(item.destinationDisplay,
                             NativePath::displayText(QDir::toNativeSeparators(item.destinationDir)));
}

// The source text, or empty when the count form applies; count receives n.
QString sourceText(const TransferReservationItem &item, qsizetype *count)
{
    const QString display = displayOrFallback(item.sourceDisplay, QString());
    if (!display.isEmpty())
        return display;
    if (item.sourcePaths.size() == 1)
        return shownLastComponent(item.sourcePaths.constFirst());
    *count = !item.sourcePaths.isEmpty() ? item.sourcePaths.size() : item.sourceEndpointIds.size();
    return QString();
}

bool startsWithLan(const QString &text)
{
    return text.trimmed().startsWith(QLatin1String("lan:"), Qt::CaseSensitive);
}

} // namespace

bool TransferReservationItem::isValid() const
{
    return (!sourcePaths.isEmpty() && !destinationDir.trimmed().isEmpty())
           || (!sourceEndpointIds.isEmpty() && !destinationEndpointId.trimmed().isEmpty());
}

QJsonObject TransferReservationItem::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), kind == ReservationKind::SortDistribution ? QStringLiteral("sortDistribution")
                                                                                : QStringLiteral("transfer"));
    o.insert(QStringLiteral("sourcePaths"), stringListToJson(sourcePaths));
    o.insert(QStringLiteral("destinationDir"), destinationDir);
    o.insert(QStringLiteral("sourceEndpointIds"), stringListToJson(sourceEndpointIds));
    o.insert(QStringLiteral("destinationEndpointId"), destinationEndpointId);
    o.insert(QStringLiteral("sourceDisplay"), sourceDisplay);
    o.insert(QStringLiteral("destinationDisplay"), destinationDisplay);
    o.insert(QStringLiteral("operation"),
             operation == TransferOperation::Move ? QStringLiteral("move") : QStringLiteral("copy"));
    o.insert(QStringLiteral("conflictPolicy"), transferConflictPolicyId(conflictPolicy));
    o.insert(QStringLiteral("applySortRules"), applySortRules);
    o.insert(QStringLiteral("selectedRuleSetIds"), stringListToJson(selectedRuleSetIds));
    o.insert(QStringLiteral("recoveredFromUnfinished"), recoveredFromUnfinished);
    o.insert(QStringLiteral("recoveredRuleSets"), recoveredRuleSets);
    o.insert(QStringLiteral("recoveredDictionaries"), recoveredDictionaries);
    o.insert(QStringLiteral("autoWatchJob"), autoWatchJob);
    o.insert(QStringLiteral("autoWatchProfileId"), autoWatchProfileId);
    o.insert(QStringLiteral("autoWatchProfileName"), autoWatchProfileName);
    o.insert(QStringLiteral("jobTitle"), jobTitle);
    if (recoveredRunStartedAtMs > 0)
        o.insert(QStringLiteral("recoveredRunStartedAtMs"), double(recoveredRunStartedAtMs));
    if (!recoveredPlacements.isEmpty())
        o.insert(QStringLiteral("recoveredPlacements"), recoveredPlacements);
    return o;
}

TransferReservationItem TransferReservationItem::fromJson(const QJsonObject &o)
{
    TransferReservationItem item;
    const QJsonValue kindValue = o.value(QStringLiteral("kind"));
    if (kindValue.isString() && kindValue.toString() == QLatin1String("sortDistribution"))
        item.kind = ReservationKind::SortDistribution;
    item.sourcePaths = stringListFromJson(o.value(QStringLiteral("sourcePaths")));
    item.destinationDir = stringFromJson(o.value(QStringLiteral("destinationDir")));
    item.sourceEndpointIds = stringListFromJson(o.value(QStringLiteral("sourceEndpointIds")));
    item.destinationEndpointId = stringFromJson(o.value(QStringLiteral("destinationEndpointId")));
    item.sourceDisplay = stringFromJson(o.value(QStringLiteral("sourceDisplay")));
    item.destinationDisplay = stringFromJson(o.value(QStringLiteral("destinationDisplay")));
    const QJsonValue operationValue = o.value(QStringLiteral("operation"));
    if (operationValue.isString() && operationValue.toString() == QLatin1String("move"))
        item.operation = TransferOperation::Move;
    item.conflictPolicy = conflictPolicyFromJson(o.value(QStringLiteral("conflictPolicy")));
    item.applySortRules = boolFromJson(o.value(QStringLiteral("applySortRules")));
    item.selectedRuleSetIds = stringListFromJson(o.value(QStringLiteral("selectedRuleSetIds")));
    item.recoveredFromUnfinished = boolFromJson(o.value(QStringLiteral("recoveredFromUnfinished")));
    item.recoveredRuleSets = arrayFromJson(o.value(QStringLiteral("recoveredRuleSets")));
    item.recoveredDictionaries = arrayFromJson(o.value(QStringLiteral("recoveredDictionaries")));
    item.autoWatchJob = boolFromJson(o.value(QStringLiteral("autoWatchJob")));
    item.autoWatchProfileId = stringFromJson(o.value(QStringLiteral("autoWatchProfileId")));
    item.autoWatchProfileName = stringFromJson(o.value(QStringLiteral("autoWatchProfileName")));
    item.jobTitle = stringFromJson(o.value(QStringLiteral("jobTitle")));
    const QJsonValue started = o.value(QStringLiteral("recoveredRunStartedAtMs"));
    if (started.isDouble() && started.toDouble() > 0 && started.toDouble() < 9.0e15)
        item.recoveredRunStartedAtMs = qint64(started.toDouble());
    item.recoveredPlacements = arrayFromJson(o.value(QStringLiteral("recoveredPlacements")));
    return item;
}

QString TransferReservationItem::summaryText() const
{
    qsizetype count = 0;
    const QString source = sourceText(*this, &count);
    if (!source.isEmpty())
        return QStringLiteral("%1: %2 → %3").arg(operationLabel(operation), source, destinationText(*this));
    return uiText("%1: %2 件 → %3")
        .arg(operationLabel(operation), QString::number(count), destinationText(*this));
}

QString TransferReservationItem::listDisplayText(const QStringList &ruleNames) const
{
    qsizetype count = 0;
    QString source = sourceText(*this, &count);
    if (source.isEmpty())
        source = uiText("%1 件").arg(count);
    QString row = QStringLiteral("%1 → %2  %3").arg(source, destinationText(*this), operationLabel(operation));
    if (recoveredFromUnfinished)
        row.prepend(uiText("前回の未完了転送") + QStringLiteral("  "));
    row += QStringLiteral("  ") + uiText("同名処理: %1").arg(conflictLabel(conflictPolicy));
    if (applySortRules) {
        const QString rules = formatReservationRuleSummary(ruleNames);
        if (!rules.isEmpty())
            row += QStringLiteral("  ") + uiText("ルール: %1").arg(rules);
        else if (!selectedRuleSetIds.isEmpty())
            row += QStringLiteral("  ") + uiText("%1ルール").arg(selectedRuleSetIds.size());
    }
    return row;
}

void TransferReservationItem::registerMetaTypes()
{
    qRegisterMetaType<TransferReservationItem>("TransferReservationItem");
    qRegisterMetaType<QList<TransferReservationItem>>("QList<TransferReservationItem>");
}

bool reservationItemsEquivalent(const TransferReservationItem &a, const TransferReservationItem &b)
{
    return a.kind == b.kind && a.operation == b.operation && a.sourcePaths == b.sourcePaths
           && a.destinationDir == b.destinationDir && a.sourceEndpointIds == b.sourceEndpointIds
           && a.destinationEndpointId == b.destinationEndpointId;
}

bool reservationItemUsesLan(const TransferReservationItem &item)
{
    if (startsWithLan(item.destinationEndpointId))
        return true;
    for (const QString &id : item.sourceEndpointIds) {
        if (startsWithLan(id))
            return true;
    }
    return false;
}

ReservationDispatchTarget reservationDispatchTarget(const TransferReservationItem &item)
{
    if (!reservationItemUsesLan(item))
        return ReservationDispatchTarget::LocalFilesystem;
    return item.kind == ReservationKind::SortDistribution ? ReservationDispatchTarget::EndpointSort
                                                          : ReservationDispatchTarget::EndpointTransfer;
}

QString reservationDispatchTargetName(ReservationDispatchTarget target)
{
    switch (target) {
    case ReservationDispatchTarget::EndpointTransfer:
        return QStringLiteral("EndpointTransfer");
    case ReservationDispatchTarget::EndpointSort:
        return QStringLiteral("EndpointSort");
    default:
        return QStringLiteral("LocalFilesystem");
    }
}

QString formatReservationRuleSummary(const QStringList &ruleSetNames)
{
    QStringList names;
    for (const QString &name : ruleSetNames) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    if (names.isEmpty())
        return QString();
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    return uiText("%1ルール").arg(names.size());
}
