#pragma once

#include "lan/protocol/RemoteFileEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

// Keeps only the entries of a peer's folder listing that name one item
// directly inside the folder that was listed. A peer could otherwise show a
// row whose name ("..", "a/b", "C:x") or path points somewhere else, so that
// a later rename, delete or copy of that row would act on an item the user
// never saw. Re-entrant; no widget, no I/O.
class RemoteListingFilter
{
public:
    // The entries of `folder` (protocol form, "" = share root) of share
    // `shareId` that are safe to show, in their order. Each dropped entry
    // adds a short English reason with the (cleaned) name to `dropped`.
    static QList<RemoteFileEntry> safeEntries(const QString &shareId, const QString &folder,
                                              const QList<RemoteFileEntry> &entries, QStringList *dropped);
    // True when the name is one item name as a peer may list it: not empty,
    // neither "." nor "..", no "/" or "\", no drive prefix such as "C:".
    static bool isListableName(const QString &name);
};
