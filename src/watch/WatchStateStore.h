#pragma once

#include <QByteArray>
#include <QString>

class WatchCandidateStore;

// The folder watch's memory across restarts: "watch_state.json" in the data
// folder, one compact line holding every candidate that is not completed,
// the baseline of files not to take again (each entry with the file system
// its file was last seen on and since when it is missing, when known), and
// whether state was ever saved (the first-run flag). Static functions only; the data lives in the
// candidate store the watch service owns.
//
// The file is written and read as a stream, straight between bytes and the
// candidate store (WatchJsonWriter, WatchJsonReader): building a QJsonObject
// tree of tens of thousands of entries costs several times the work. The
// watch service saves and loads on threads of its own (WatchStateSaver,
// WatchStateLoader), never on the GUI thread. Reading goes through the
// guarded loader, so a damaged file is kept aside and never replaced
// silently.
class WatchStateStore
{
public:
    static QString filePath();
    // Tests only: an empty path restores the data-folder location.
    static void setFilePathOverrideForTests(const QString &path);

    // Fills the store from the file. A missing file is a first run (true,
    // store untouched). An unreadable, damaged or foreign-schema file gives
    // false and leaves the store untouched; the first-run flag is then true.
    static bool load(WatchCandidateStore *store, bool *firstRun);
    // Atomic replace; false when the file could not be written.
    static bool save(const WatchCandidateStore &store, QString *error = nullptr);

    // The bytes save writes: exactly what save would put in the file.
    static QByteArray serialize(const WatchCandidateStore &store);
    // A digest of those bytes, computed without holding them: the saving
    // thread compares it with what it wrote last.
    static QByteArray contentDigest(const WatchCandidateStore &store);

    static constexpr int SchemaVersion = 1;
};
