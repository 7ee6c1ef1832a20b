#include "watch/WatchStateLoader.h"

#include "watch/WatchStateSaver.h"
#include "watch/WatchStateStore.h"
#include "watch/WatchVanishedEntries.h"

#include <QDateTime>

#include <chrono>
#include <system_error>

namespace {

WatchStateLoader::Result watchStateLoaderRead(WatchStateSaver *saver, WatchCandidateStore current,
                                              const std::optional<QStringList> &watchFolders, qint64 nowMs)
{
    if (saver)
        saver->waitForIdle();
    WatchStateLoader::Result result;
    result.store = std::move(current);
    result.ok = WatchStateStore::load(&result.store, &result.firstRun);
    if (!result.ok)
        result.firstRun = true;
    if (watchFolders)
        result.vanishedDropped = WatchVanishedEntries(*watchFolders)
                                     .dropGone(&result.store, nowMs != 0 ? nowMs : QDateTime::currentMSecsSinceEpoch());
    return result;
}

} // namespace

WatchStateLoader::~WatchStateLoader()
{
    join();
}

void WatchStateLoader::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool WatchStateLoader::start(WatchStateSaver *saver, const WatchCandidateStore &current,
                             std::function<void()> finished, std::optional<QStringList> watchFolders, qint64 nowMs)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_loading)
            return false;
        m_loading = true;
        m_reading = true;
        m_result.reset();
    }
    // The previous load's thread has ended its work (its result was taken).
    join();
    auto body = [this, saver, current, finished = std::move(finished), watchFolders = std::move(watchFolders),
                 nowMs]() mutable {
        Result result = watchStateLoaderRead(saver, std::move(current), watchFolders, nowMs);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_result = std::move(result);
            m_reading = false;
        }
        m_done.notify_all();
        if (finished)
            finished();
    };
    try {
        m_thread = std::thread(body);
    } catch (const std::system_error &) {
        // No thread to be had: read here instead.
        body();
    }
    return true;
}

bool WatchStateLoader::isLoading() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loading;
}

bool WatchStateLoader::waitForResult(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const auto ready = [this] { return !m_reading; };
    if (timeoutMs < 0) {
        m_done.wait(guard, ready);
        return true;
    }
    return m_done.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
}

std::optional<WatchStateLoader::Result> WatchStateLoader::take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_reading || !m_result)
        return std::nullopt;
    std::optional<Result> result = std::move(m_result);
    m_result.reset();
    m_loading = false;
    return result;
}
