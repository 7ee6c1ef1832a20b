#include "transfer/engine/TransferRunLedger.h"

#include "platform/PathKey.h"

void TransferRunLedger::record(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString key = PathKey::key(path);
    QMutexLocker locker(&m_mutex);
    m_keys.insert(key);
}

bool TransferRunLedger::covers(const QString &path) const
{
    QString key = PathKey::key(path);
    QMutexLocker locker(&m_mutex);
    if (m_keys.isEmpty())
        return false;
    while (!key.isEmpty()) {
        if (m_keys.contains(key))
            return true;
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        key.truncate(slash);
    }
    return false;
}

bool TransferRunLedger::isEmpty() const
{
    QMutexLocker locker(&m_mutex);
    return m_keys.isEmpty();
}
