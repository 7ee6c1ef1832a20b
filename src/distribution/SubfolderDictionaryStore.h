#pragma once

#include "distribution/DictionaryMatchResult.h"
#include "distribution/SubfolderDictionarySet.h"

#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <optional>

// The process-wide holder of the subfolder dictionaries and their file.
//
// Planning threads read it while the GUI thread may replace its content, so
// every read hands out a copy taken under a lock; nothing returns a pointer
// into the list.
//
// When the dictionary file exists but cannot be read, the store starts empty
// and refuses to save over that file until the user has been told
// (acknowledgeLoadFailure) or a later load succeeds: an empty list must never
// replace the user's dictionaries just because they could not be read.
class SubfolderDictionaryStore : public QObject
{
    Q_OBJECT
public:
    static SubfolderDictionaryStore &instance();

    QList<SubfolderDictionarySet> sets() const;
    bool isDirty() const;

    bool load();
    // Reloads the file only while the store holds no unsaved edits; dirty
    // sets stay as they are (and stay dirty). True when the store is usable:
    // kept, or loaded as load() would.
    bool loadUnlessDirty();
    // Reads the file once if nothing has filled the store yet (no load, no
    // replaceAll); otherwise leaves it alone. Safe on any thread.
    void ensureLoaded();
    bool save(QString *error = nullptr);
    static QList<SubfolderDictionarySet> peekSavedSets();

    void replaceAll(const QList<SubfolderDictionarySet> &newSets);

    // A copy of the first set with exactly this id.
    std::optional<SubfolderDictionarySet> setById(const QString &setId) const;
    DictionaryMatchResult match(const QString &dictionaryId, const QString &text) const;
    static DictionaryMatchResult matchInSets(const QList<SubfolderDictionarySet> &sets,
                                             const QString &dictionaryId, const QString &text);
    static DictionaryMatchResult matchSet(const SubfolderDictionarySet &set, const QString &text);

    static bool isValidFolderName(const QString &folderName, QString *errorMessage = nullptr);

    // The last load found a file it could not use; saving is refused until
    // acknowledgeLoadFailure() or a successful load.
    bool loadFailed() const;
    QString loadErrorMessage() const;
    void acknowledgeLoadFailure();

signals:
    void dictionariesChanged();

private:
    SubfolderDictionaryStore() = default;
    // Replaces the sets with what a file read gave; m_lock held for writing.
    void applyLoadLocked(bool ok, const QList<SubfolderDictionarySet> &sets, const QString &error);

    mutable QReadWriteLock m_lock;
    QList<SubfolderDictionarySet> m_sets;
    bool m_dirty = false;
    bool m_filled = false;       // a load or replaceAll has run
    quint64 m_generation = 0;    // bumped whenever m_sets is replaced
    bool m_saveBlocked = false;
    QString m_loadError;
};
