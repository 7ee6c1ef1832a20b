#pragma once

#include "transfer/engine/TransferItemResult.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <sys/stat.h>

// The result of one file of a transfer run. LAN sessions fill one per file
// they received or skipped; the local transfer worker fills one per task, with
// the task's source path as relativePath. itemResult 0 is done, 1 to 3 are the
// skip reasons, 4 a failure or a skip without an engine reason, 5 cancelled.
struct TransferFileOutcome
{
    QString relativePath;
    QString destinationPath;
    TransferItemResult itemResult = TransferItemResult(4);
    TransferSkipReason skipReason = TransferSkipReason::None;
    bool sourceRemoved = false;
    // Local runs only: where the entry lies now that it is done, after an
    // automatic rename included. Empty when that is not known for sure (a
    // folder merged into one that was already there, any other result).
    QString committedPath;
    qint64 bytesWritten = 0;
    // A LAN sender's file sent whole: its stat taken right after its open,
    // before its bytes were read, and the same when they were all read. A
    // move into an upload removes the source only when it still is this.
    bool sourceSeen = false;
    struct stat sourceAtOpen {};

    int status() const { return int(itemResult); }

    // Registers "TransferFileOutcome" and "QVector<TransferFileOutcome>".
    static void registerMetaTypes()
    {
        qRegisterMetaType<TransferFileOutcome>("TransferFileOutcome");
        qRegisterMetaType<QList<TransferFileOutcome>>("QVector<TransferFileOutcome>");
    }
};

Q_DECLARE_METATYPE(TransferFileOutcome)
