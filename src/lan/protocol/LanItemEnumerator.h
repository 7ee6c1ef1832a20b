#pragma once

#include "lan/protocol/TransferItem.h"

#include <QList>
#include <QString>

#include <atomic>

// Turns the local files and folders a user chose to send into the flat,
// pre-order list of transfer items: one item per folder and per file, with
// the path relative to the chosen item, size, modification time and the
// local source path. Links are skipped at every depth (lstat, never
// followed); names are read as bytes, and a name that is not valid UTF-8
// stops the listing, because it cannot travel in a JSON text and must not
// be silently renamed or left out. Holds no state; runs on any thread.
class LanItemEnumerator
{
public:
    // False with a user message (when error is given) on the first failure;
    // items then holds what was gathered so far and is to be discarded.
    static bool enumerate(const QList<QString> &paths, const std::atomic<bool> *cancel, QList<TransferItem> *items,
                          QString *error);
};
