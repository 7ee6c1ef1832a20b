#pragma once

#include "watch/WatchCandidateStore.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class WatchStateSaver;

// Reads the folder watch's state file (WatchStateStore::load) on a thread of
// its own, so that tens of thousands of entries never hold the GUI thread at
// start. start() returns at once; the loading thread first waits until the
// saver has written everything it was asked for (a restart must read what
// the stop saved), then reads into a store of its own and calls the finished
// callback on that thread. The owner takes the result with take(), which
// moves it out under the lock: nothing is shared while it is being filled.
class WatchStateLoader
{
public:
    struct Result
    {
        WatchCandidateStore store;
        bool ok = false;       // false: unreadable, damaged or foreign (kept aside by the load)
        bool firstRun = true;
        int vanishedDropped = 0; // entries dropped because their files are gone
    };

    WatchStateLoader() = default;
    // Waits for a load being read (its result is dropped).
    ~WatchStateLoader();
    WatchStateLoader(const WatchStateLoader &) = delete;
    WatchStateLoader &operator=(const WatchStateLoader &) = delete;

    // Starts a load unless one is under way (false then). The read starts
    // from the given store (a copy that shares its data), which the result
    // holds unchanged when the file is missing or unusable. finished runs on
    // the loading thread once the result can be taken; the saver, if given,
    // must outlive the load. With watchFolders (the profiles' watch folders)
    // the result then drops every entry whose file is gone
    // (WatchVanishedEntries), so a restart forgets recordings deleted
    // meanwhile; entries below a watch folder that is not there are kept,
    // and settled entries go only when gone for good by the time nowMs
    // (epoch milliseconds; 0: the system's clock).
    bool start(WatchStateSaver *saver, const WatchCandidateStore &current, std::function<void()> finished,
               std::optional<QStringList> watchFolders = std::nullopt, qint64 nowMs = 0);
    // True from start() until the result was taken.
    bool isLoading() const;
    // True once the result is ready (or there is no load); false when
    // timeoutMs (negative: no limit) passed first.
    bool waitForResult(int timeoutMs = -1);
    // The result of the finished load, once; nothing while it runs.
    std::optional<Result> take();

private:
    void join();

    mutable std::mutex m_lock;
    std::condition_variable m_done;
    std::optional<Result> m_result;
    bool m_loading = false;
    bool m_reading = false;
    std::thread m_thread;
};
