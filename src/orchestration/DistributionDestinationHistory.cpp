#include "orchestration/DistributionDestinationHistory.h"

#include "app/AppSettingsStore.h"
#include "reservations/TransferPreferences.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString LastDestinationKey = QStringLiteral("sort/lastDistributionDestination");
const QString ByTargetKey = QStringLiteral("sort/lastDistributionDestinationByTarget");
const QString LastOperationKey = QStringLiteral("sort/lastFolderDistributionOperation");

// The by-target object, or an empty one when the stored text is missing,
// no JSON or no object.
QJsonObject loadByTargetObject()
{
    const QString text = AppSettingsStore::value(ByTargetKey).toString();
    if (text.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

QString compactText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FileEndpointId localOrEmpty(const QString &folder)
{
    return folder.isEmpty() ? FileEndpointId() : FileEndpointId::local(folder);
}

} // namespace

FileEndpointId loadLastDistributionDestinationEndpoint()
{
    const FileEndpointId stored = FileEndpointId::fromStoredVariant(AppSettingsStore::value(LastDestinationKey));
    if (stored.isValid())
        return stored;
    return localOrEmpty(loadLastFolderDistributionDestination());
}

FileEndpointId loadLastDistributionDestinationForTarget(const QString &targetKey)
{
    const QJsonObject byTarget = loadByTargetObject();
    const QJsonValue entry = byTarget.value(targetKey);
    if (entry.isObject()) {
        const FileEndpointId endpoint = FileEndpointId::fromSettingsJson(entry.toObject());
        if (endpoint.isValid())
            return endpoint;
    }
    if (targetKey != QLatin1String("local"))
        return {};
    const FileEndpointId last = loadLastDistributionDestinationEndpoint();
    if (last.isLocal())
        return last;
    return localOrEmpty(loadLastFolderDistributionDestination());
}

QString distributionDestinationTargetKey(const FileEndpointId &endpoint)
{
    if (endpoint.isLan())
        return QStringLiteral("lan:") + endpoint.deviceId.trimmed();
    return QStringLiteral("local");
}

void persistDistributionDestinationEndpoint(const FileEndpointId &endpoint, TransferOperation operation)
{
    if (!endpoint.isValid())
        return;
    const QJsonObject settingsJson = endpoint.toSettingsJson();
    AppSettingsStore::setValue(LastDestinationKey, compactText(settingsJson));
    AppSettingsStore::setValue(LastOperationKey, transferOperationId(operation));
    if (endpoint.isLocal())
        persistFolderDistributionDefaults(endpoint.path, operation);
    QJsonObject byTarget = loadByTargetObject();
    byTarget.insert(distributionDestinationTargetKey(endpoint), settingsJson);
    AppSettingsStore::setValue(ByTargetKey, compactText(byTarget));
    AppSettingsStore::save();
}
