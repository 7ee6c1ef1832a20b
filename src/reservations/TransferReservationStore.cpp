#include "reservations/TransferReservationStore.h"

#include "platform/PathKey.h"
#include "transfer/engine/FileEndpointId.h"

#include <atomic>

namespace {

quint64 nextIdentity()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

bool isLanId(const QString &text)
{
    return text.trimmed().startsWith(QLatin1String("lan:"));
}

bool isLocalId(const QString &text)
{
    return text.trimmed().startsWith(QLatin1String("local:"));
}

bool hasLanSource(const TransferReservationItem &item)
{
    for (const QString &id : item.sourceEndpointIds) {
        if (isLanId(id))
            return true;
    }
    return false;
}

// Anything left to run from this PC: a local path or a "local:" identifier.
bool hasLocalSource(const TransferReservationItem &item)
{
    if (!item.sourcePaths.isEmpty())
        return true;
    for (const QString &id : item.sourceEndpointIds) {
        if (!id.trimmed().isEmpty() && !isLanId(id))
            return true;
    }
    return false;
}

} // namespace

TransferReservationStore::TransferReservationStore(QObject *parent)
    : QObject(parent)
{
}

void TransferReservationStore::addItem(const TransferReservationItem &item)
{
    if (!item.isValid())
        return;
    TransferReservationItem added = item;
    added.identity = nextIdentity();
    m_items.append(added);
    emit changed();
}

void TransferReservationStore::replaceItemAt(int index, const TransferReservationItem &item)
{
    if (index < 0 || index >= m_items.size() || !item.isValid())
        return;
    const quint64 identity = m_items.at(index).identity;
    m_items[index] = item;
    m_items[index].identity = identity;
}

void TransferReservationStore::removeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.removeAt(index);
    emit changed();
}

void TransferReservationStore::removeEquivalentItems(const QList<TransferReservationItem> &items)
{
    bool removed = false;
    for (const TransferReservationItem &given : items) {
        if (m_items.isEmpty())
            break;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const TransferReservationItem &stored = m_items.at(i);
            // An item with an identity matches only itself: once removed, a
            // second call finds nothing, and an equal reservation added
            // during the run is not mistaken for it.
            const bool match = given.identity != 0 ? stored.identity == given.identity
                                                   : reservationItemsEquivalent(stored, given);
            if (match) {
                m_items.removeAt(i);
                removed = true;
                break;
            }
        }
    }
    if (removed)
        emit changed();
}

void TransferReservationStore::removeSourcePath(const QString &path, const QSet<quint64> &runIdentities)
{
    if (path.isEmpty() || runIdentities.isEmpty())
        return;
    const QString key = PathKey::key(path);
    bool anyChange = false;
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (!runIdentities.contains(m_items.at(i).identity))
            continue;
        TransferReservationItem &item = m_items[i];
        bool itemChanged = false;
        for (qsizetype p = item.sourcePaths.size() - 1; p >= 0; --p) {
            if (PathKey::key(item.sourcePaths.at(p)) == key) {
                item.sourcePaths.removeAt(p);
                itemChanged = true;
            }
        }
        // A pasted reservation names each source twice, as a path and as a
        // "local:" identifier; both go, or the item would stay as an empty row.
        for (qsizetype e = item.sourceEndpointIds.size() - 1; e >= 0; --e) {
            const QString &id = item.sourceEndpointIds.at(e);
            if (isLocalId(id) && PathKey::key(FileEndpointId::parse(id.trimmed()).path) == key) {
                item.sourceEndpointIds.removeAt(e);
                itemChanged = true;
            }
        }
        if (!itemChanged)
            continue;
        anyChange = true;
        if (!hasLocalSource(item) && !hasLanSource(item))
            m_items.removeAt(i);
    }
    if (anyChange)
        emit changed();
}

void TransferReservationStore::clear()
{
    if (m_items.isEmpty())
        return;
    m_items.clear();
    emit changed();
}

QSet<quint64> TransferReservationStore::identitiesOf(const QList<TransferReservationItem> &items)
{
    QSet<quint64> identities;
    for (const TransferReservationItem &item : items) {
        if (item.identity != 0)
            identities.insert(item.identity);
    }
    return identities;
}
