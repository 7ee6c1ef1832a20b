#pragma once

#include <QString>

// Text that came from a peer (names, item names, codes, addresses) made fit
// for showing: control characters and bidirectional overrides dropped, so a
// name cannot break lines, hide characters or reorder what the user reads.
// Labels that show it are plain text; tool tips are escaped.
class LanPeerText
{
public:
    static QString clean(const QString &text);
    // A tool tip that Qt shows literally: escaped and marked as rich text so
    // nothing in it is taken as markup.
    static QString toolTip(const QString &text);
};
