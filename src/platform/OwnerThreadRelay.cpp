#include "platform/OwnerThreadRelay.h"

#include <QMetaObject>

#include <utility>

OwnerThreadRelay::OwnerThreadRelay(QObject *owner)
    : m_owner(owner)
{
}

void OwnerThreadRelay::close()
{
    std::lock_guard lock(m_mutex);
    m_owner = nullptr;
}

bool OwnerThreadRelay::deliver(std::function<void()> fn)
{
    // Held while posting: the owner cannot start going meanwhile. A posted
    // call the owner has not run yet is dropped with the owner.
    std::lock_guard lock(m_mutex);
    if (!m_owner)
        return false;
    QMetaObject::invokeMethod(m_owner, std::move(fn), Qt::QueuedConnection);
    return true;
}
