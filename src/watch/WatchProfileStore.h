#pragma once

#include "watch/WatchProfile.h"

#include <QList>
#include <QObject>
#include <QString>

// The watch profiles and the folder watch's pause flag, kept in
// "watch_profiles.json" in the data folder. One per process, used on the GUI
// thread; the watch service, the settings page and the status window load it
// and write through it. Writes are atomic: a crash or a full disk leaves the
// old or the new file. A file that exists but does not parse is copied aside
// before anything can replace it, and reported through loadFailed.
class WatchProfileStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;

    static WatchProfileStore *instance();
    explicit WatchProfileStore(QObject *parent = nullptr);

    // Replaces the whole state from the file. A missing or empty file gives
    // one default profile (nothing is written). False only when the file
    // exists but cannot be read; the state is then kept as it was.
    bool load();
    // True once the new file has replaced the old one.
    bool save() const;
    // Stores the list as given (an empty one becomes one default profile),
    // writes it and emits changed, also when the write failed; returns
    // whether the file was written.
    bool setProfiles(const QList<WatchProfile> &profiles);
    // A change is written and announced; returns false only when that write
    // failed (an unchanged flag needs no write and returns true).
    bool setPaused(bool paused);

    QList<WatchProfile> profiles() const;
    bool isPaused() const;
    // A copy of the first profile with exactly this id, or a default
    // profile (empty id, disabled).
    WatchProfile profileById(const QString &id) const;
    // A default profile with a new UUID (36 characters, no braces).
    static WatchProfile makeDefaultProfile();

    // Why the last load found the file unusable; empty after a good load.
    QString lastLoadError() const;
    // Where the unusable file was copied, if it was.
    QString lastBrokenCopyPath() const;

signals:
    void changed();
    // The profile file exists but could not be used: unreadable, too large,
    // or not a JSON object (then kept aside at preservedCopyPath).
    void loadFailed(const QString &error, const QString &preservedCopyPath);

private:
    QList<WatchProfile> m_profiles;
    bool m_paused = false;
    QString m_lastLoadError;
    QString m_lastBrokenCopyPath;
};
