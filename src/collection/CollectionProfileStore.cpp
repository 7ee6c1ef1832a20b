#include "collection/CollectionProfileStore.h"

#include "app/AppDataPaths.h"
#include "collection/CollectionJsonFile.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {
const QLatin1String kCollectionProfilesKey("profiles");
}

CollectionProfileStore::CollectionProfileStore()
    : QObject(nullptr)
{
}

CollectionProfileStore *CollectionProfileStore::instance()
{
    static CollectionProfileStore *store = new CollectionProfileStore();
    return store;
}

QString CollectionProfileStore::filePath() const
{
    return m_overridePath.isEmpty() ? AppDataPaths::collectionProfilesFilePath() : m_overridePath;
}

void CollectionProfileStore::setFilePathOverrideForTests(const QString &path)
{
    m_overridePath = path;
}

bool CollectionProfileStore::load()
{
    const CollectionJsonFile::ReadResult read = CollectionJsonFile::read(filePath(), kCollectionProfilesKey);
    if (!read.ok) {
        m_lastError = read.error;
        return false;
    }
    QList<CollectionProfile> profiles;
    const QJsonArray array = read.root.value(kCollectionProfilesKey).toArray();
    profiles.reserve(array.size());
    for (const QJsonValue &element : array) {
        CollectionProfile profile = CollectionProfile::fromJson(element.toObject());
        if (profile.id.trimmed().isEmpty())
            profile.id = CollectionProfile::newId();
        profiles.append(profile);
    }
    m_profiles = profiles;
    m_loaded = true;
    m_lastError.clear();
    return true;
}

bool CollectionProfileStore::ensureLoaded()
{
    return m_loaded || load();
}

bool CollectionProfileStore::save()
{
    const QString path = filePath();
    // A damaged file on disk is never replaced (its copy aside is only a
    // copy); a missing or healthy file is.
    const CollectionJsonFile::ReadResult current = CollectionJsonFile::read(path, kCollectionProfilesKey);
    if (!current.ok) {
        m_lastError = current.error;
        return false;
    }
    QJsonArray array;
    for (const CollectionProfile &profile : m_profiles)
        array.append(profile.toJson());
    QJsonObject root;
    root.insert(QLatin1String("schemaVersion"), kSchemaVersion);
    root.insert(kCollectionProfilesKey, array);
    QString error;
    if (!CollectionJsonFile::write(path, root, false, &error)) {
        m_lastError = error;
        return false;
    }
    m_lastError.clear();
    return true;
}

bool CollectionProfileStore::setProfiles(const QList<CollectionProfile> &profiles)
{
    m_profiles = profiles;
    const bool saved = save();
    emit changed();
    return saved;
}

void CollectionProfileStore::upsertProfile(const CollectionProfile &profile)
{
    bool replaced = false;
    for (CollectionProfile &existing : m_profiles) {
        if (existing.id == profile.id) {
            existing = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_profiles.append(profile);
    save();
    emit changed();
}

bool CollectionProfileStore::recordSuccessfulScan(const QString &id, const QDateTime &when)
{
    return recordTime(id, when, false);
}

bool CollectionProfileStore::recordSuccessfulRun(const QString &id, const QDateTime &when)
{
    return recordTime(id, when, true);
}

bool CollectionProfileStore::recordTime(const QString &id, const QDateTime &when, bool run)
{
    // The list in memory is the current truth: every edit of the settings
    // page has gone through setProfiles, also one whose save failed.
    if (!m_loaded) {
        m_lastError = QStringLiteral("profiles are not loaded");
        return false;
    }
    for (CollectionProfile &existing : m_profiles) {
        if (existing.id != id)
            continue;
        if (run)
            existing.lastSuccessfulRun = when;
        else
            existing.lastSuccessfulScan = when;
        const bool saved = save();
        emit changed();
        return saved;
    }
    m_lastError = QStringLiteral("no stored profile has the id %1").arg(id);
    return false;
}

CollectionProfile CollectionProfileStore::profileById(const QString &id) const
{
    for (const CollectionProfile &profile : m_profiles) {
        if (profile.id == id)
            return profile;
    }
    CollectionProfile none;
    return none;
}

CollectionProfile CollectionProfileStore::makeDefaultProfile()
{
    CollectionProfile profile;
    profile.id = CollectionProfile::newId();
    return profile;
}
