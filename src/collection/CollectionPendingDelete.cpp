#include "collection/CollectionPendingDelete.h"

#include "collection/CollectionJsonFile.h"

#include <QJsonValue>

namespace {

QString collectionPendingString(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QJsonObject CollectionPendingDelete::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("profileId"), profileId);
    o.insert(QLatin1String("executionId"), executionId);
    o.insert(QLatin1String("peerDeviceId"), peerDeviceId);
    o.insert(QLatin1String("shareId"), shareId);
    o.insert(QLatin1String("remoteRelativePath"), remoteRelativePath);
    QString local = localAbsolutePath;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    o.insert(QLatin1String("localAbsolutePath"), local);
    o.insert(QLatin1String("remoteSize"), remoteSize);
    o.insert(QLatin1String("remoteMtimeMs"), remoteMtimeMs);
    if (createdAt.isValid())
        o.insert(QLatin1String("createdAt"), CollectionJsonFile::timeText(createdAt));
    return o;
}

CollectionPendingDelete CollectionPendingDelete::fromJson(const QJsonObject &object)
{
    CollectionPendingDelete r;
    r.profileId = collectionPendingString(object, QLatin1String("profileId"));
    r.executionId = collectionPendingString(object, QLatin1String("executionId"));
    r.peerDeviceId = collectionPendingString(object, QLatin1String("peerDeviceId"));
    r.shareId = collectionPendingString(object, QLatin1String("shareId"));
    r.remoteRelativePath = collectionPendingString(object, QLatin1String("remoteRelativePath"));
    r.localAbsolutePath = collectionPendingString(object, QLatin1String("localAbsolutePath"));
    r.localAbsolutePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    r.remoteSize = CollectionJsonFile::wholeNumber(object.value(QLatin1String("remoteSize")));
    r.remoteMtimeMs = CollectionJsonFile::wholeNumber(object.value(QLatin1String("remoteMtimeMs")));
    r.createdAt = CollectionJsonFile::parseTime(collectionPendingString(object, QLatin1String("createdAt")));
    return r;
}
