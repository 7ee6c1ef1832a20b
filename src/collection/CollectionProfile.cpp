#include "collection/CollectionProfile.h"

#include "collection/CollectionJsonFile.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUuid>

namespace {

bool collectionProfileBool(const QJsonObject &object, QLatin1String key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QStringList collectionProfileList(const QJsonObject &object, QLatin1String key)
{
    QStringList list;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        // Numbers and other scalars are taken as their text.
        QString text = element.isString() ? element.toString() : element.toVariant().toString();
        text = text.trimmed();
        if (!text.isEmpty())
            list.append(text);
    }
    return list;
}

} // namespace

QStringList CollectionProfile::defaultExcludePatterns()
{
    return {QStringLiteral("*.tmp"), QStringLiteral("*.partial"), QStringLiteral("*.pelmora-partial*"),
            QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db")};
}

bool CollectionProfile::isConfigured() const
{
    return !peerDeviceId.trimmed().isEmpty() && !shareId.trimmed().isEmpty()
           && !localDestinationRoot.trimmed().isEmpty();
}

QString CollectionProfile::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QJsonObject CollectionProfile::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("enabled"), enabled);
    o.insert(QLatin1String("peerDeviceId"), peerDeviceId);
    o.insert(QLatin1String("shareId"), shareId);
    o.insert(QLatin1String("remoteRelativeRoot"), remoteRelativeRoot);
    o.insert(QLatin1String("localDestinationRoot"), CollectionJsonFile::slashes(localDestinationRoot));
    o.insert(QLatin1String("mode"), collectionModeId(mode));
    o.insert(QLatin1String("conflictPolicy"), transferConflictPolicyId(conflictPolicy));
    o.insert(QLatin1String("preserveRelativeFolders"), preserveRelativeFolders);
    o.insert(QLatin1String("applySortRules"), applySortRules);
    QJsonArray ruleSets;
    for (const QString &ruleSetId : selectedRuleSetIds) {
        const QString trimmed = ruleSetId.trimmed();
        if (!trimmed.isEmpty())
            ruleSets.append(trimmed);
    }
    o.insert(QLatin1String("selectedRuleSetIds"), ruleSets);
    o.insert(QLatin1String("checkOnStartup"), checkOnStartup);
    o.insert(QLatin1String("autoExecuteOnStartup"), autoExecuteOnStartup);
    o.insert(QLatin1String("runInBackground"), runInBackground);
    o.insert(QLatin1String("existingCheckMode"), collectionExistingCheckModeId(existingCheckMode));
    o.insert(QLatin1String("removeRemoteAfterVerifiedTransfer"), removeRemoteAfterVerifiedTransfer);
    o.insert(QLatin1String("removeEmptySourceFolders"), removeEmptySourceFolders);
    o.insert(QLatin1String("includeExtensions"), QJsonArray::fromStringList(includeExtensions));
    o.insert(QLatin1String("excludePatterns"), QJsonArray::fromStringList(excludePatterns));
    if (lastSuccessfulScan.isValid())
        o.insert(QLatin1String("lastSuccessfulScan"), CollectionJsonFile::timeText(lastSuccessfulScan));
    if (lastSuccessfulRun.isValid())
        o.insert(QLatin1String("lastSuccessfulRun"), CollectionJsonFile::timeText(lastSuccessfulRun));
    return o;
}

CollectionProfile CollectionProfile::fromJson(const QJsonObject &object)
{
    CollectionProfile p;
    p.id = CollectionJsonFile::string(object, QLatin1String("id"));
    if (p.id.isEmpty())
        p.id = newId();
    p.name = CollectionJsonFile::string(object, QLatin1String("name")).trimmed();
    if (p.name.isEmpty())
        p.name = QStringLiteral("録画回収");
    p.enabled = collectionProfileBool(object, QLatin1String("enabled"), false);
    p.peerDeviceId = CollectionJsonFile::string(object, QLatin1String("peerDeviceId"));
    p.shareId = CollectionJsonFile::string(object, QLatin1String("shareId"));
    p.remoteRelativeRoot = CollectionJsonFile::string(object, QLatin1String("remoteRelativeRoot"));
    p.localDestinationRoot =
        CollectionJsonFile::slashes(CollectionJsonFile::string(object, QLatin1String("localDestinationRoot")));
    p.mode = collectionModeFromId(CollectionJsonFile::string(object, QLatin1String("mode")));
    p.conflictPolicy = transferConflictPolicyFromId(CollectionJsonFile::string(object, QLatin1String("conflictPolicy")));
    p.preserveRelativeFolders = collectionProfileBool(object, QLatin1String("preserveRelativeFolders"), true);
    p.applySortRules = collectionProfileBool(object, QLatin1String("applySortRules"), false);
    p.selectedRuleSetIds = collectionProfileList(object, QLatin1String("selectedRuleSetIds"));
    p.checkOnStartup = collectionProfileBool(object, QLatin1String("checkOnStartup"), true);
    p.autoExecuteOnStartup = collectionProfileBool(object, QLatin1String("autoExecuteOnStartup"), false);
    p.runInBackground = collectionProfileBool(object, QLatin1String("runInBackground"), false);
    p.existingCheckMode =
        collectionExistingCheckModeFromId(CollectionJsonFile::string(object, QLatin1String("existingCheckMode")));
    p.removeRemoteAfterVerifiedTransfer =
        collectionProfileBool(object, QLatin1String("removeRemoteAfterVerifiedTransfer"), true);
    p.removeEmptySourceFolders = collectionProfileBool(object, QLatin1String("removeEmptySourceFolders"), false);
    p.includeExtensions = collectionProfileList(object, QLatin1String("includeExtensions"));
    p.excludePatterns = collectionProfileList(object, QLatin1String("excludePatterns"));
    if (p.excludePatterns.isEmpty())
        p.excludePatterns = defaultExcludePatterns();
    p.lastSuccessfulScan = CollectionJsonFile::parseTime(CollectionJsonFile::string(object, QLatin1String("lastSuccessfulScan")));
    p.lastSuccessfulRun = CollectionJsonFile::parseTime(CollectionJsonFile::string(object, QLatin1String("lastSuccessfulRun")));
    return p;
}
