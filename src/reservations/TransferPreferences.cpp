#include "reservations/TransferPreferences.h"

#include "app/AppSettingsStore.h"
#include "app/UiText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/VolumeUtils.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString kLastPostActionKey = QStringLiteral("transfer/lastPostAction");
const QString kDefaultPostActionKey = QStringLiteral("transfer/defaultPostAction");
const QString kLastConflictPolicyKey = QStringLiteral("transfer/lastConflictPolicy");
const QString kDefaultConflictPolicyKey = QStringLiteral("transfer/defaultConflictPolicy");
const QString kLastDistributionOperationKey = QStringLiteral("sort/lastFolderDistributionOperation");
const QString kLastDistributionDestinationKey = QStringLiteral("sort/lastFolderDistributionDestination");

TransferPostAction postActionFromNumber(qint64 number)
{
    if (number >= 1 && number <= 4)
        return static_cast<TransferPostAction>(number);
    return TransferPostAction::None;
}

// One source/destination pair of a run, for the volume classification.
struct VolumePair
{
    QString source;
    QString destination;
    bool move = false;
};

ProgressAutoShowKind classifyVolumePairs(const QList<VolumePair> &pairs)
{
    bool undetermined = false;
    bool crossVolume = false;
    bool sameVolumeMove = false;
    bool sameVolumeCopy = false;
    for (const VolumePair &pair : pairs) {
        // This runs on the GUI thread as a run starts: a path on a share is
        // told apart by the mount table, never looked at.
        const QString sourceShare = ShareCallGuard::shareOf(pair.source);
        const QString destinationShare = ShareCallGuard::shareOf(pair.destination);
        const int comparison = sourceShare.isEmpty() && destinationShare.isEmpty()
                                   ? VolumeUtils::compareVolumes(pair.source, pair.destination)
                                   : (sourceShare == destinationShare ? 0 : 1);
        switch (comparison) {
        case 0:
            (pair.move ? sameVolumeMove : sameVolumeCopy) = true;
            break;
        case 1:
            crossVolume = true;
            break;
        default:
            undetermined = true;
            break;
        }
    }
    if (undetermined)
        return ProgressAutoShowKind::Mixed;
    if (crossVolume)
        return ProgressAutoShowKind::CrossVolume;
    if (sameVolumeMove && !sameVolumeCopy)
        return ProgressAutoShowKind::SameVolumeMove;
    if (sameVolumeCopy && !sameVolumeMove)
        return ProgressAutoShowKind::SameVolumeCopy;
    return ProgressAutoShowKind::Mixed;
}

bool isBlankStored(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.toString().trimmed().isEmpty();
}

} // namespace

QString transferOperationLabel(TransferOperation operation)
{
    return operation == TransferOperation::Move ? uiText("切り取り") : uiText("コピー");
}

QString transferOperationId(TransferOperation operation)
{
    return operation == TransferOperation::Move ? QStringLiteral("move") : QStringLiteral("copy");
}

TransferOperation transferOperationFromStored(const QVariant &value)
{
    const QString word = value.toString().trimmed().toLower();
    if (word == QLatin1String("move") || word == QLatin1String("cut"))
        return TransferOperation::Move;
    return TransferOperation::Copy;
}

QString transferPostActionLabel(TransferPostAction action)
{
    switch (action) {
    case TransferPostAction::Sleep:
        return uiText("スリープ");
    case TransferPostAction::Shutdown:
        return uiText("シャットダウン");
    case TransferPostAction::ExitApp:
        return uiText("Pelmoraを終了");
    case TransferPostAction::CloseWindow:
        return uiText("転送ウィンドウを閉じる");
    case TransferPostAction::None:
        break;
    }
    return uiText("何もしない");
}

QString transferPostActionId(TransferPostAction action)
{
    switch (action) {
    case TransferPostAction::Sleep:
        return QStringLiteral("sleep");
    case TransferPostAction::Shutdown:
        return QStringLiteral("shutdown");
    case TransferPostAction::ExitApp:
        return QStringLiteral("exitApp");
    case TransferPostAction::CloseWindow:
        return QStringLiteral("closeWindow");
    case TransferPostAction::None:
        break;
    }
    return QStringLiteral("none");
}

TransferPostAction transferPostActionFromStored(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return TransferPostAction::None;
    if (value.typeId() != QMetaType::QString) {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return ok ? postActionFromNumber(number) : TransferPostAction::None;
    }
    const QString word = value.toString().trimmed().toLower();
    if (word.isEmpty() || word == QLatin1String("none"))
        return TransferPostAction::None;
    if (word == QLatin1String("closewindow") || word == QLatin1String("close_window") || word == QLatin1String("close"))
        return TransferPostAction::CloseWindow;
    if (word == QLatin1String("sleep"))
        return TransferPostAction::Sleep;
    if (word == QLatin1String("shutdown"))
        return TransferPostAction::Shutdown;
    if (word == QLatin1String("exitapp") || word == QLatin1String("exit_app") || word == QLatin1String("exit"))
        return TransferPostAction::ExitApp;
    bool ok = false;
    const int number = word.toInt(&ok, 10);
    return ok ? postActionFromNumber(number) : TransferPostAction::None;
}

TransferPostAction loadPersistedTransferPostAction()
{
    return transferPostActionFromStored(AppSettingsStore::value(kLastPostActionKey));
}

void persistTransferPostAction(TransferPostAction action)
{
    AppSettingsStore::setValueAndSave(kLastPostActionKey, transferPostActionId(action));
}

TransferPostAction loadDefaultTransferPostAction()
{
    const QVariant stored = AppSettingsStore::value(kDefaultPostActionKey);
    if (!isBlankStored(stored))
        return transferPostActionFromStored(stored);

    // First use: the standing choice starts from the last one and stops
    // following it from then on.
    const QVariant last = AppSettingsStore::value(kLastPostActionKey);
    const TransferPostAction derived = isBlankStored(last) ? TransferPostAction::None : transferPostActionFromStored(last);
    persistDefaultTransferPostAction(derived);
    return derived;
}

void persistDefaultTransferPostAction(TransferPostAction action)
{
    AppSettingsStore::setValueAndSave(kDefaultPostActionKey, transferPostActionId(action));
}

TransferConflictPolicy transferConflictPolicyFromStored(const QVariant &value)
{
    const QString word = value.toString().trimmed().toLower();
    if (word == QLatin1String("autorename") || word == QLatin1String("auto_rename") || word == QLatin1String("auto-rename")
        || word == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (word == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

TransferConflictPolicy loadDefaultTransferConflictPolicy()
{
    return transferConflictPolicyFromStored(AppSettingsStore::value(kDefaultConflictPolicyKey, QStringLiteral("skip")));
}

TransferConflictPolicy loadLastOrDefaultTransferConflictPolicy()
{
    const QVariant last = AppSettingsStore::value(kLastConflictPolicyKey);
    if (isBlankStored(last))
        return loadDefaultTransferConflictPolicy();
    return transferConflictPolicyFromStored(last);
}

void persistLastTransferConflictPolicy(TransferConflictPolicy policy)
{
    AppSettingsStore::setValueAndSave(kLastConflictPolicyKey, transferConflictPolicyId(policy));
}

void persistDefaultTransferConflictPolicy(TransferConflictPolicy policy)
{
    AppSettingsStore::setValueAndSave(kDefaultConflictPolicyKey, transferConflictPolicyId(policy));
}

QString progressAutoShowSettingsKey(ProgressAutoShowKind kind)
{
    switch (kind) {
    case ProgressAutoShowKind::Lan:
        return QStringLiteral("transfer/autoShowProgressLan");
    case ProgressAutoShowKind::Sort:
        return QStringLiteral("transfer/autoShowProgressSort");
    case ProgressAutoShowKind::SameVolumeMove:
        return QStringLiteral("transfer/autoShowProgressSameVolumeMove");
    case ProgressAutoShowKind::SameVolumeCopy:
        return QStringLiteral("transfer/autoShowProgressSameVolumeCopy");
    case ProgressAutoShowKind::CrossVolume:
        return QStringLiteral("transfer/autoShowProgressCrossVolume");
    case ProgressAutoShowKind::Mixed:
        break;
    }
    return QString();
}

bool progressWindowAutoShowEnabled(ProgressAutoShowKind kind)
{
    const QString key = progressAutoShowSettingsKey(kind);
    if (key.isEmpty())
        return true;
    return AppSettingsStore::value(key, true).toBool();
}

ProgressAutoShowKind classifyTaskProgressAutoShow(const QList<TransferTask> &tasks)
{
    if (tasks.isEmpty())
        return ProgressAutoShowKind::Mixed;
    for (const TransferTask &task : tasks) {
        if (!task.ruleName.trimmed().isEmpty())
            return ProgressAutoShowKind::Sort;
    }
    QList<VolumePair> pairs;
    pairs.reserve(tasks.size());
    for (const TransferTask &task : tasks)
        pairs.append({task.sourcePath, task.destinationPath,
                      task.operationType.compare(QLatin1String("Move"), Qt::CaseInsensitive) == 0});
    return classifyVolumePairs(pairs);
}

ProgressAutoShowKind classifyReservationProgressAutoShow(const QList<TransferReservationItem> &items)
{
    if (items.isEmpty())
        return ProgressAutoShowKind::Mixed;
    bool lan = false;
    for (const TransferReservationItem &item : items) {
        if (item.applySortRules || item.kind == ReservationKind::SortDistribution)
            return ProgressAutoShowKind::Sort;
        lan = lan || reservationItemUsesLan(item);
    }
    if (lan)
        return ProgressAutoShowKind::Lan;
    QList<VolumePair> pairs;
    pairs.reserve(items.size());
    for (const TransferReservationItem &item : items)
        pairs.append({item.sourcePaths.value(0), item.destinationDir, item.operation == TransferOperation::Move});
    return classifyVolumePairs(pairs);
}

QString normalizeStoredFilesystemPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A backslash is an ordinary file-name character here, not a separator.
    const QString slashed = QDir::fromNativeSeparators(trimmed);
    const bool network = slashed.startsWith(QLatin1String("//"));
    QString cleaned = QDir::cleanPath(slashed);
    if (network && cleaned.startsWith(QLatin1Char('/')) && !cleaned.startsWith(QLatin1String("//")))
        cleaned.prepend(QLatin1Char('/'));
    return cleaned;
}

TransferOperation loadLastFolderDistributionOperation()
{
    return transferOperationFromStored(AppSettingsStore::value(kLastDistributionOperationKey));
}

QString loadLastFolderDistributionDestination()
{
    return normalizeStoredFilesystemPath(AppSettingsStore::value(kLastDistributionDestinationKey).toString());
}

void persistFolderDistributionDefaults(const QString &destinationPath, TransferOperation operation)
{
    const QString normalized = normalizeStoredFilesystemPath(destinationPath);
    if (normalized.isEmpty())
        return;
    AppSettingsStore::setValue(kLastDistributionDestinationKey, normalized);
    AppSettingsStore::setValue(kLastDistributionOperationKey, transferOperationId(operation));
    AppSettingsStore::save();
}
