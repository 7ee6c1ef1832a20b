#pragma once

#include "lan/protocol/TransferItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>

// The item list of a push or download as it travels before the offer:
// entries in bounded chunks from the client, collected and checked on the
// host. Holds the entry codec, the chunking rule, the result type and the
// host's check; no state.
class LanTransferManifest
{
public:
    // A chunk holds at most this many entries and this many bytes of compact
    // entry JSON (one larger entry travels alone).
    static constexpr int kMaxChunkEntries = 100;
    static constexpr qint64 kMaxChunkBytes = 262144;
    // A peer may announce any item count; room is reserved for at most this many.
    static constexpr int kMaxReservedItems = 100000;
    // The most entries one manifest may hold: a peer sending more (an
    // endless manifest would grow without bound) is refused.
    static constexpr int kMaxManifestItems = 1000000;
    static int maxManifestItems();
    static void setMaxManifestItemsForTesting(int count); // 0: the default

    struct ValidateResult
    {
        bool ok = false;
        QString errorCode;
        QString errorMessage;
        QList<TransferItem> items;
        int skippedChanged = 0;
        int skippedMissing = 0;
        qint64 totalBytes = 0;
    };

    // What the host's check works on: copies, so the pool thread shares
    // nothing with the session but the cancel flag.
    struct ValidateIo
    {
        QString shareId;
        QString rootPath;
        bool writable = false;
        bool download = false;
        QList<TransferItem> items;
    };

    static QJsonObject itemToEntry(const TransferItem &item);
    static TransferItem itemFromEntry(const QJsonObject &entry);

    // The entries of the chunk that begins at startIndex: up to
    // kMaxChunkEntries and kMaxChunkBytes, but always at least one entry
    // while items remain. bytes receives the entries' compact size and
    // oversized whether one entry alone passed the byte cap.
    static QJsonArray chunkAt(const QList<TransferItem> &items, int startIndex, qint64 *bytes = nullptr,
                              bool *oversized = nullptr);

    // Room to reserve for an announced item count.
    static int reserveHint(qint64 announcedCount);

    // The host's check of a received manifest (runs on a pool thread).
    //
    // With a share (shareId not empty), every path is resolved under the
    // share folder with every component checked for links. An upload to the
    // PC itself (no shareId; the user picks the receive folder only when
    // answering the offer) is checked as text: each path must pass the path
    // rules; the paths are resolved against the receive folder once it is
    // chosen, file by file.
    static ValidateResult validate(const ValidateIo &io, const std::atomic<bool> *cancel);

    // The Ready body for a result.
    static QJsonObject readyBody(const QString &requestId, const ValidateResult &result);
};
