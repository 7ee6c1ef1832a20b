#include "collection/CollectionPendingDelete.h"

#include "collection/CollectionJsonFile.h"

#include <QJsonValue>

QJsonObject CollectionPendingDelete::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("profileId"), profileId);
    o.insert(QLatin1String("executionId"), executionId);
    o.insert(QLatin1String("peerDeviceId"), peerDeviceId);
    o.insert(QLatin1String("shareId"), shareId);
    o.insert(QLatin1String("remoteRelativePath"), remoteRelativePath);
    o.insert(QLatin1String("localAbsolutePath"), CollectionJsonFile::slashes(localAbsolutePath));
    o.insert(QLatin1String("remoteSize"), remoteSize);
    o.insert(QLatin1String("remoteMtimeMs"), remoteMtimeMs);
    if (createdAt.isValid())
        o.insert(QLatin1String("createdAt"), CollectionJsonFile::timeText(createdAt));
    return o;
}

CollectionPendingDelete CollectionPendingDelete::fromJson(const QJsonObject &object)
{
    CollectionPendingDelete r;
    r.profileId = CollectionJsonFile::string(object, QLatin1String("profileId"));
    r.executionId = CollectionJsonFile::string(object, QLatin1String("executionId"));
    r.peerDeviceId = CollectionJsonFile::string(object, QLatin1String("peerDeviceId"));
    r.shareId = CollectionJsonFile::string(object, QLatin1String("shareId"));
    r.remoteRelativePath = CollectionJsonFile::string(object, QLatin1String("remoteRelativePath"));
    r.localAbsolutePath = CollectionJsonFile::slashes(CollectionJsonFile::string(object, QLatin1String("localAbsolutePath")));
    r.remoteSize = CollectionJsonFile::wholeNumber(object.value(QLatin1String("remoteSize")));
    r.remoteMtimeMs = CollectionJsonFile::wholeNumber(object.value(QLatin1String("remoteMtimeMs")));
    r.createdAt = CollectionJsonFile::parseTime(CollectionJsonFile::string(object, QLatin1String("createdAt")));
    return r;
}
