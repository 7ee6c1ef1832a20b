#include "watch/WatchGuiRelay.h"

#include <QMetaObject>

#include <utility>

WatchGuiRelay::WatchGuiRelay(QObject *owner)
    : m_owner(owner)
{
}

void WatchGuiRelay::close()
{
    std::lock_guard lock(m_mutex);
    m_owner = nullptr;
}

bool WatchGuiRelay::deliver(std::function<void()> fn)
{
    // Held while posting: the owner cannot start going meanwhile. A posted
    // call the owner has not run yet is dropped with the owner.
    std::lock_guard lock(m_mutex);
    if (!m_owner)
        return false;
    QMetaObject::invokeMethod(m_owner, std::move(fn), Qt::QueuedConnection);
    return true;
}
