#include "collection/CollectionTypes.h"

#include <QCoreApplication>

QString collectionModeId(CollectionMode mode)
{
    switch (mode) {
    case CollectionMode::Copy:
        return QStringLiteral("copy");
    case CollectionMode::Move:
        return QStringLiteral("move");
    default:
        return QStringLiteral("preview");
    }
}

CollectionMode collectionModeFromId(const QString &id)
{
    const QString key = id.trimmed().toLower();
    if (key == QLatin1String("copy"))
        return CollectionMode::Copy;
    if (key == QLatin1String("move"))
        return CollectionMode::Move;
    return CollectionMode::Preview;
}

QString collectionModeLabel(CollectionMode mode)
{
    switch (mode) {
    case CollectionMode::Copy:
        return QCoreApplication::translate("QObject", "コピー（相手PCにも残す）");
    case CollectionMode::Move:
        return QCoreApplication::translate("QObject", "移動（成功後に相手PCから削除）");
    default:
        return QCoreApplication::translate("QObject", "確認だけ（ファイルは変更しない）");
    }
}

QString collectionCompareStatusId(CollectionCompareStatus status)
{
    switch (status) {
    case CollectionCompareStatus::Same:
        return QStringLiteral("same");
    case CollectionCompareStatus::Different:
        return QStringLiteral("different");
    case CollectionCompareStatus::Conflict:
        return QStringLiteral("conflict");
    case CollectionCompareStatus::Ignored:
        return QStringLiteral("ignored");
    case CollectionCompareStatus::NeedsVerification:
        return QStringLiteral("needsVerification");
    default:
        return QStringLiteral("remoteOnly");
    }
}

CollectionCompareStatus collectionCompareStatusFromId(const QString &id)
{
    const QString key = id.trimmed().toLower();
    if (key == QLatin1String("same"))
        return CollectionCompareStatus::Same;
    if (key == QLatin1String("different"))
        return CollectionCompareStatus::Different;
    if (key == QLatin1String("conflict"))
        return CollectionCompareStatus::Conflict;
    if (key == QLatin1String("ignored"))
        return CollectionCompareStatus::Ignored;
    if (key == QLatin1String("needsverification") || key == QLatin1String("needs_verification"))
        return CollectionCompareStatus::NeedsVerification;
    return CollectionCompareStatus::RemoteOnly;
}

QString collectionCompareStatusLabel(CollectionCompareStatus status)
{
    switch (status) {
    case CollectionCompareStatus::Same:
        return QCoreApplication::translate("QObject", "このPCにも同じファイルあり");
    case CollectionCompareStatus::Different:
        return QCoreApplication::translate("QObject", "同じ名前だが内容が異なる可能性あり");
    case CollectionCompareStatus::Conflict:
        return QCoreApplication::translate("QObject", "同じ名前のファイルと競合");
    case CollectionCompareStatus::Ignored:
        return QCoreApplication::translate("QObject", "対象外");
    case CollectionCompareStatus::NeedsVerification:
        return QCoreApplication::translate("QObject", "確認が必要");
    default:
        return QCoreApplication::translate("QObject", "相手PCにだけあるファイル");
    }
}

QString collectionPlannedActionLabel(CollectionPlannedAction action)
{
    switch (action) {
    case CollectionPlannedAction::Copy:
        return QCoreApplication::translate("QObject", "コピー");
    case CollectionPlannedAction::Move:
        return QCoreApplication::translate("QObject", "移動");
    case CollectionPlannedAction::NeedsVerification:
        return QCoreApplication::translate("QObject", "確認が必要");
    default: // none and skip share one text
        return QCoreApplication::translate("QObject", "何もしない");
    }
}

namespace {
struct CollectionItemResultRow
{
    CollectionItemResult value;
    const char *id;
};

const CollectionItemResultRow kCollectionItemResultRows[] = {
    {CollectionItemResult::None, "none"},
    {CollectionItemResult::Transferred, "transferred"},
    {CollectionItemResult::Previewed, "previewed"},
    {CollectionItemResult::Skipped, "skipped"},
    {CollectionItemResult::SkippedChanged, "skippedChanged"},
    {CollectionItemResult::SkippedMissing, "skippedMissing"},
    {CollectionItemResult::SkippedConflict, "skippedConflict"},
    {CollectionItemResult::Failed, "failed"},
    {CollectionItemResult::Cancelled, "cancelled"},
    {CollectionItemResult::DeleteSucceeded, "deleteSucceeded"},
    {CollectionItemResult::DeleteFailed, "deleteFailed"},
    {CollectionItemResult::PendingDelete, "pendingDelete"},
};
} // namespace

QString collectionItemResultId(CollectionItemResult result)
{
    for (const CollectionItemResultRow &row : kCollectionItemResultRows) {
        if (row.value == result)
            return QString::fromLatin1(row.id);
    }
    return QStringLiteral("none");
}

CollectionItemResult collectionItemResultFromId(const QString &id)
{
    const QString key = id.trimmed().toLower();
    for (const CollectionItemResultRow &row : kCollectionItemResultRows) {
        if (key == QString::fromLatin1(row.id).toLower())
            return row.value;
    }
    return CollectionItemResult::None;
}

QString collectionExistingCheckModeId(CollectionExistingCheckMode mode)
{
    return mode == CollectionExistingCheckMode::HashWhenNeeded ? QStringLiteral("hashWhenNeeded")
                                                               : QStringLiteral("sizeAndMtime");
}

CollectionExistingCheckMode collectionExistingCheckModeFromId(const QString &id)
{
    return id == QLatin1String("hashWhenNeeded") ? CollectionExistingCheckMode::HashWhenNeeded
                                                 : CollectionExistingCheckMode::SizeAndMtime;
}
