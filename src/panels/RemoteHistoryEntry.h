#pragma once

#include <QString>

// One step of a panel's back/forward history while it browses a LAN peer. An
// empty share id stands for the peer's share list.
struct RemoteHistoryEntry
{
    QString shareId;
    QString relativePath; // protocol form, "" = share root

    bool operator==(const RemoteHistoryEntry &) const = default;
};
