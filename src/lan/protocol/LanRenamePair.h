#pragma once

#include <QString>

// One item of a batch rename requested by a peer.
struct LanRenamePair
{
    QString relativePath; // protocol path of the item
    QString newName;      // one path segment
};
