#pragma once

#include "reservations/TransferReservationItem.h"

#include <QList>
#include <QObject>
#include <QSet>

// The in-memory, ordered queue of reservations with one change signal. It
// keeps no file: after a restart only the recovery prompt brings items back.
//
// Every item that enters through addItem gets an identity of its own, which
// copies carry along. The runners hand the identities of the items they run
// back to removeSourcePath and removeEquivalentItems, so only those items are
// shortened or removed: an equal reservation added while a run executes stays.
// GUI thread only.
class TransferReservationStore : public QObject
{
    Q_OBJECT
public:
    explicit TransferReservationStore(QObject *parent = nullptr);

    const QList<TransferReservationItem> &items() const { return m_items; }

    // Appends a valid item with a fresh identity; invalid items are ignored.
    void addItem(const TransferReservationItem &item);
    // Replaces the item at index with a valid item; the stored identity stays.
    // Emits nothing (the caller refreshes its own view of the item).
    void replaceItemAt(int index, const TransferReservationItem &item);
    void removeAt(int index);
    // Removes the stored item of each given item's identity; a given item
    // without identity removes the first equivalent item. Calling it twice
    // with the same items removes nothing more.
    void removeEquivalentItems(const QList<TransferReservationItem> &items);
    // A local source of a run has arrived: removes the path (and its "local:"
    // identifier) from the items whose identity is in runIdentities. An item
    // left without any local source and without a LAN source is removed.
    void removeSourcePath(const QString &path, const QSet<quint64> &runIdentities);
    void clear();

    // Identities of a list of items (0 excluded), for removeSourcePath.
    static QSet<quint64> identitiesOf(const QList<TransferReservationItem> &items);

signals:
    void changed();

private:
    QList<TransferReservationItem> m_items;
};
