#pragma once

#include "sortrules/SortRuleSet.h"

#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

// The user's rule sets, loaded from and saved to the rule file.
//
// Every change saves at once through an atomic write; the previous file is
// kept beside it as "<file>.bak". The list may be read from a planning thread
// while the GUI thread changes it, so readers always get copies taken under a
// lock, never references into the list.
//
// A rule file that exists but cannot be read leaves the repository empty and
// blocks every save until the user has been told (acknowledgeLoadFailure) or
// a later load succeeds, so an empty list never replaces the user's rules.
class SortRuleRepository : public QObject
{
    Q_OBJECT
public:
    explicit SortRuleRepository(QObject *parent = nullptr);

    static QString defaultStoragePath();
    static QString backupPath();

    bool load();
    bool reload();
    bool save(QString *error = nullptr);

    QList<SortRuleSet> ruleSets() const;
    QStringList extensionHistory() const;
    QString lastCandidateSourceFolder() const;

    SortRuleSet ruleSetById(const QString &id) const;
    bool setExistsByName(const QString &name, const QString &excludedId) const;
    bool upsert(SortRuleSet &set);
    SortRuleSet duplicateById(const QString &id);
    bool removeById(const QString &id);
    void setLastCandidateSourceFolder(const QString &folder);

    bool exportToFile(const QString &path) const;
    bool exportSetToFile(const QString &path, const QString &setId) const;
    bool importFromFile(const QString &path, bool merge, QString *error = nullptr);
    bool importSetsFromFile(const QString &path, QString *error = nullptr);
    bool applyPayload(const QList<SortRuleSet> &sets, const QStringList &extensions, bool merge);

    bool loadFailed() const;
    QString loadErrorMessage() const;
    void acknowledgeLoadFailure();
    QString lastSaveError() const;

    static constexpr int MaxExtensionHistory = 32;

signals:
    void changed();

private:
    mutable QReadWriteLock m_lock;
    QList<SortRuleSet> m_ruleSets;
    QStringList m_extensionHistory;
    QString m_lastCandidateSourceFolder;
    bool m_saveBlocked = false;
    QString m_loadError;
    QString m_lastSaveError;
};
