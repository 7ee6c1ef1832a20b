#pragma once

#include "lan/protocol/LanShareListResult.h"

#include <QString>

class FileEndpointId;

// The display names of the peers' shares, as their share lists last gave
// them. Ids stay what is stored, logged and sent; a name is only for what a
// user reads. A share whose name is not known yet is shown by its id.
class LanPeerShareNames
{
public:
    static void remember(const LanShareListResult &result);
    // The share's name, or its id when no list of the peer named it.
    static QString name(const QString &deviceId, const QString &shareId);
    // A peer's place as "share name/path" (the path in protocol form); a
    // local endpoint as its native path.
    static QString shownPath(const FileEndpointId &endpoint);
    static void clearForTesting();
};
