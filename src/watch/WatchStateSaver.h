#pragma once

#include "platform/NativeDirectoryReader.h"
#include "watch/WatchCandidateStore.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Writes the folder watch's state file (WatchStateStore::save) on a thread
// of its own, so that a save of tens of thousands of entries never holds
// the GUI thread. save() takes a copy of the store, which shares its data
// with the original until either changes, and returns at once; saves asked
// for while one is being written are merged into one save of the latest
// copy. waitForIdle() blocks until every save asked for is on the disk
// (the end of the watch service). The copy is only read on the saving
// thread, so the store itself needs no lock.
//
// A save whose bytes are those this saver wrote last, while the file is
// still the one that save left, writes nothing: a watch with nothing to do
// leaves the file alone instead of rewriting and syncing it after every
// scan. The bytes are compared by a digest, computed on the saving thread.
class WatchStateSaver
{
public:
    WatchStateSaver() = default;
    // Finishes what was asked for, then ends the thread.
    ~WatchStateSaver();
    WatchStateSaver(const WatchStateSaver &) = delete;
    WatchStateSaver &operator=(const WatchStateSaver &) = delete;

    void save(const WatchCandidateStore &store);
    // True once nothing is waiting or being written; false when timeoutMs
    // (negative: no limit) passed first.
    bool waitForIdle(int timeoutMs = -1);
    // How many saves were written (unchanged ones are not), and the outcome
    // of the last one.
    int completedSaves() const;
    bool lastSaveOk() const;
    QString lastError() const;

private:
    void run();
    // On the saving thread (or the caller's, without one): false when a
    // write failed; an unchanged state is not written and is no failure.
    bool write(const WatchCandidateStore &store, QString *error, bool *written);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<WatchCandidateStore> m_pending;
    bool m_writing = false;
    bool m_quit = false;
    int m_completed = 0;
    bool m_lastOk = true;
    QString m_lastError;
    std::thread m_thread;
    // What the last successful write left, touched by the writing thread only.
    QString m_writtenPath;
    QByteArray m_writtenDigest;
    NativeDirectoryReader::Status m_writtenFile;
};
