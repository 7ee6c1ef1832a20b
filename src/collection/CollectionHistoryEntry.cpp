#include "collection/CollectionHistoryEntry.h"

#include "collection/CollectionJsonFile.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// The integer value, 0 when missing, not a number, fractional or beyond 32 bits.
int collectionHistoryCount(const QJsonObject &object, QLatin1String key)
{
    return object.value(key).toInt(0);
}

struct CollectionHistoryCounter
{
    const char *key;
    int CollectionHistoryEntry::*field;
};

const CollectionHistoryCounter kCollectionHistoryCounters[] = {
    {"remoteScanned", &CollectionHistoryEntry::remoteScanned},
    {"remoteOnly", &CollectionHistoryEntry::remoteOnly},
    {"same", &CollectionHistoryEntry::same},
    {"different", &CollectionHistoryEntry::different},
    {"copied", &CollectionHistoryEntry::copied},
    {"moved", &CollectionHistoryEntry::moved},
    {"skipped", &CollectionHistoryEntry::skipped},
    {"sourceChanged", &CollectionHistoryEntry::sourceChanged},
    {"failed", &CollectionHistoryEntry::failed},
    {"remoteDeleteFailed", &CollectionHistoryEntry::remoteDeleteFailed},
    {"removedSourceFolders", &CollectionHistoryEntry::removedSourceFolders},
    {"failedSourceFolderRemovals", &CollectionHistoryEntry::failedSourceFolderRemovals},
};

} // namespace

QJsonObject CollectionHistoryEntry::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("timestamp"), CollectionJsonFile::timeText(timestamp));
    o.insert(QLatin1String("profileName"), profileName);
    o.insert(QLatin1String("peerDeviceId"), peerDeviceId);
    o.insert(QLatin1String("peerName"), peerName);
    o.insert(QLatin1String("shareId"), shareId);
    o.insert(QLatin1String("remoteRoot"), remoteRoot);
    o.insert(QLatin1String("localRoot"), CollectionJsonFile::slashes(localRoot));
    o.insert(QLatin1String("mode"), collectionModeId(mode));
    for (const CollectionHistoryCounter &counter : kCollectionHistoryCounters)
        o.insert(QLatin1String(counter.key), this->*counter.field);
    o.insert(QLatin1String("bytes"), bytes);
    o.insert(QLatin1String("durationMs"), durationMs);
    o.insert(QLatin1String("message"), message);
    o.insert(QLatin1String("executionId"), executionId);
    o.insert(QLatin1String("sortRulesEnabled"), sortRulesEnabled);
    QJsonArray names;
    for (const QString &name : ruleSetNames) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    o.insert(QLatin1String("ruleSetNames"), names);
    return o;
}

CollectionHistoryEntry CollectionHistoryEntry::fromJson(const QJsonObject &object)
{
    CollectionHistoryEntry e;
    e.timestamp = CollectionJsonFile::parseTime(CollectionJsonFile::string(object, QLatin1String("timestamp")));
    e.profileName = CollectionJsonFile::string(object, QLatin1String("profileName"));
    e.peerDeviceId = CollectionJsonFile::string(object, QLatin1String("peerDeviceId"));
    e.peerName = CollectionJsonFile::string(object, QLatin1String("peerName"));
    e.shareId = CollectionJsonFile::string(object, QLatin1String("shareId"));
    e.remoteRoot = CollectionJsonFile::string(object, QLatin1String("remoteRoot"));
    e.localRoot = CollectionJsonFile::slashes(CollectionJsonFile::string(object, QLatin1String("localRoot")));
    e.mode = collectionModeFromId(CollectionJsonFile::string(object, QLatin1String("mode")));
    for (const CollectionHistoryCounter &counter : kCollectionHistoryCounters)
        e.*counter.field = collectionHistoryCount(object, QLatin1String(counter.key));
    e.bytes = CollectionJsonFile::wholeNumber(object.value(QLatin1String("bytes")));
    e.durationMs = CollectionJsonFile::wholeNumber(object.value(QLatin1String("durationMs")));
    e.message = CollectionJsonFile::string(object, QLatin1String("message"));
    e.executionId = CollectionJsonFile::string(object, QLatin1String("executionId"));
    const QJsonValue sort = object.value(QLatin1String("sortRulesEnabled"));
    e.sortRulesEnabled = sort.isBool() && sort.toBool();
    const QJsonValue names = object.value(QLatin1String("ruleSetNames"));
    if (names.isArray()) {
        const QJsonArray array = names.toArray();
        for (const QJsonValue &name : array) {
            const QString trimmed = name.toString().trimmed();
            if (!trimmed.isEmpty())
                e.ruleSetNames.append(trimmed);
        }
    }
    return e;
}
