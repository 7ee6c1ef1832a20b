#pragma once

#include "transfer/ProgressInfo.h"
#include "transfer/engine/FileOperationService.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferOperation.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TransferOperationContext;

// The transfer worker's entry into the local engine for one task (one source,
// one exact destination) or one reservation item (sources into a folder).
class FilePathTransfer
{
    Q_DECLARE_TR_FUNCTIONS(FilePathTransfer)
public:
    struct RunContext
    {
        const std::atomic<bool> *cancelRequested = nullptr;
        std::function<void(const QString &)> log;
        std::function<void(const ProgressInfo &)> progress;
        TransferOperationContext *operationContext = nullptr;
    };

    // From "operation/nameConflictPolicy": ask-overwrite overwrites (the
    // user was asked before), auto-rename renames, skip skips.
    static FileOperationService::CopyOptions optionsFromSettings();
    static FileOperationService::CopyOptions optionsFromConflictPolicy(TransferConflictPolicy policy);

    static bool transferSourceToPath(const QString &source, const QString &destination, TransferOperation operation,
                                     const FileOperationService::CopyOptions &options, const RunContext &context,
                                     QString *error = nullptr);
    // One reservation item: its sources into its destination folder. Takes the
    // item's fields so that it does not depend on the reservation record.
    static bool runReservation(const QStringList &sourcePaths, const QString &destinationDir,
                               TransferOperation operation, const FileOperationService::CopyOptions &options,
                               const RunContext &context, QString *error = nullptr);
};
