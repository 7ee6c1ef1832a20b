#pragma once

#include "collection/CollectionProfile.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

// The collection profiles in "collection_profiles.json": an ordered list in
// memory (the order of the settings page) and in the file. Used on the GUI
// thread only.
//
// A profile file that exists but cannot be read or parsed makes load()
// fail: the list and the loaded flag stay as they were, a copy of the file
// is kept aside and lastError() says why. While the file on disk is such a
// file, no save replaces it, so a damaged file never turns into an empty
// list and no run starts from one.
class CollectionProfileStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;

    static CollectionProfileStore *instance();

    QList<CollectionProfile> profiles() const { return m_profiles; }
    bool isLoaded() const { return m_loaded; }
    // Why the last load or save failed (empty after a success).
    QString lastError() const { return m_lastError; }

    bool load();
    bool ensureLoaded();
    bool save();
    bool setProfiles(const QList<CollectionProfile> &profiles);
    // Replaces the first profile with the same id or appends it.
    void upsertProfile(const CollectionProfile &profile);
    // Changes only that time of the stored profile with this id, so edits
    // made while a run was going on survive; false when the id is no longer
    // stored (a removed profile is not brought back) or the save failed.
    bool recordSuccessfulScan(const QString &id, const QDateTime &when);
    bool recordSuccessfulRun(const QString &id, const QDateTime &when);
    CollectionProfile profileById(const QString &id) const;
    static CollectionProfile makeDefaultProfile();

    QString filePath() const;
    void setFilePathOverrideForTests(const QString &path);

signals:
    void changed();

private:
    CollectionProfileStore();
    bool recordTime(const QString &id, const QDateTime &when, bool run);

    QList<CollectionProfile> m_profiles;
    QString m_overridePath;
    QString m_lastError;
    bool m_loaded = false;
};
