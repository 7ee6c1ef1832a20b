#include "watch/WatchProfileStore.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/NativeStat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

WatchProfileStore *WatchProfileStore::instance()
{
    static WatchProfileStore store;
    return &store;
}

WatchProfileStore::WatchProfileStore(QObject *parent)
    : QObject(parent)
{
}

bool WatchProfileStore::load()
{
    const QString path = AppDataPaths::watchProfilesFilePath();
    m_lastLoadError.clear();
    m_lastBrokenCopyPath.clear();

    // An empty file holds nothing to lose: it reads as no profiles, quietly.
    const NativeStat st = NativeStat::query(path, NativeStat::Type | NativeStat::Size);
    const bool emptyFile = st.ok && st.regularFile && st.size == 0;

    QJsonObject root;
    if (!emptyFile) {
        const JsonFileIO::LoadResult loaded = JsonFileIO::load(path);
        switch (loaded.status) {
        case JsonFileIO::LoadStatus::Ok:
            root = loaded.object();
            break;
        case JsonFileIO::LoadStatus::Missing:
            m_profiles = {makeDefaultProfile()};
            m_paused = false;
            return true;
        case JsonFileIO::LoadStatus::Unreadable:
        case JsonFileIO::LoadStatus::TooLarge:
            m_lastLoadError = loaded.error;
            emit loadFailed(m_lastLoadError, QString());
            return false;
        case JsonFileIO::LoadStatus::ParseError:
        case JsonFileIO::LoadStatus::WrongRoot:
            // The file was copied aside; the user's profiles are in the copy.
            m_lastLoadError = loaded.error;
            m_lastBrokenCopyPath = loaded.preservedCopyPath;
            emit loadFailed(m_lastLoadError, m_lastBrokenCopyPath);
            break;
        }
    }

    m_profiles.clear();
    const QJsonValue paused = root.value(QLatin1String("paused"));
    m_paused = paused.isBool() && paused.toBool();
    const QJsonValue list = root.value(QLatin1String("profiles"));
    const QJsonArray array = list.isArray() ? list.toArray() : QJsonArray();
    for (const QJsonValue &element : array) {
        WatchProfile profile = WatchProfile::fromJson(element.toObject());
        if (profile.id.trimmed().isEmpty())
            profile.id = newId();
        m_profiles.append(profile);
    }
    if (m_profiles.isEmpty())
        m_profiles.append(makeDefaultProfile());
    return true;
}

bool WatchProfileStore::save() const
{
    QJsonArray array;
    for (const WatchProfile &profile : m_profiles)
        array.append(profile.toJson());
    QJsonObject root;
    root.insert(QLatin1String("schemaVersion"), kSchemaVersion);
    root.insert(QLatin1String("paused"), m_paused);
    root.insert(QLatin1String("profiles"), array);
    return JsonFileIO::save(AppDataPaths::watchProfilesFilePath(), QJsonDocument(root), nullptr,
                            QJsonDocument::Indented);
}

bool WatchProfileStore::setProfiles(const QList<WatchProfile> &profiles)
{
    m_profiles = profiles;
    if (m_profiles.isEmpty())
        m_profiles.append(makeDefaultProfile());
    const bool written = save();
    emit changed();
    return written;
}

bool WatchProfileStore::setPaused(bool paused)
{
    if (paused == m_paused)
        return true;
    m_paused = paused;
    const bool written = save();
    emit changed();
    return written;
}

QList<WatchProfile> WatchProfileStore::profiles() const
{
    return m_profiles;
}

bool WatchProfileStore::isPaused() const
{
    return m_paused;
}

WatchProfile WatchProfileStore::profileById(const QString &id) const
{
    for (const WatchProfile &profile : m_profiles) {
        if (profile.id == id)
            return profile;
    }
    return WatchProfile();
}

WatchProfile WatchProfileStore::makeDefaultProfile()
{
    WatchProfile profile;
    profile.id = newId();
    return profile;
}

QString WatchProfileStore::lastLoadError() const
{
    return m_lastLoadError;
}

QString WatchProfileStore::lastBrokenCopyPath() const
{
    return m_lastBrokenCopyPath;
}
