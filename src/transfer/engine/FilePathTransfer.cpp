#include "transfer/engine/FilePathTransfer.h"

#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferEnvironment.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

FileOperationService::CopyOptions makeOptions(bool overwrite, bool autoRename, bool skipExisting)
{
    FileOperationService::CopyOptions o;
    o.overwrite = overwrite;
    o.autoRename = autoRename;
    o.skipExisting = skipExisting;
    return o;
}

} // namespace

FileOperationService::CopyOptions FilePathTransfer::optionsFromSettings()
{
    switch (TransferEnvironment::nameConflictPolicy()) {
    case 1:
        return makeOptions(false, true, false);
    case 2:
        return makeOptions(false, false, true);
    default:
        return makeOptions(true, false, false);
    }
}

FileOperationService::CopyOptions FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::Skip:
        return makeOptions(false, false, true);
    case TransferConflictPolicy::AutoRename:
        return makeOptions(false, true, false);
    case TransferConflictPolicy::Overwrite:
        return makeOptions(true, false, false);
    }
    return makeOptions(false, false, false);
}

bool FilePathTransfer::transferSourceToPath(const QString &source, const QString &destination,
                                            TransferOperation operation,
                                            const FileOperationService::CopyOptions &options,
                                            const RunContext &context, QString *error)
{
    if (context.cancelRequested && context.cancelRequested->load(std::memory_order_relaxed)) {
        TransferCommon::setError(error, tr("緊急停止されました。"));
        return false;
    }
    if (!context.operationContext) {
        TransferCommon::setError(error, tr("転送コンテキストが初期化されていません。"));
        return false;
    }
    TransferOperationContext &op = *context.operationContext;
    op.options = options;
    const QString target = QDir::toNativeSeparators(destination);
    const QString absolute = TransferCommon::absoluteClean(target);
    const QString folder = absolute.left(std::max<qsizetype>(absolute.lastIndexOf(QLatin1Char('/')), 1));
    // Through NativePath: a folder whose name is not valid UTF-8 is found.
    if (!TransferCommon::makePath(folder)) {
        TransferCommon::setError(error, tr("転送先フォルダを作成できません: %1").arg(folder));
        return false;
    }
    if (operation == TransferOperation::Move)
        return MoveOperation::runToPath(op, source, target, error);
    return CopyOperation::runFile(op, source, target, error);
}

bool FilePathTransfer::runReservation(const QStringList &sourcePaths, const QString &destinationDir,
                                      TransferOperation operation, const FileOperationService::CopyOptions &options,
                                      const RunContext &context, QString *error)
{
    if (!context.operationContext) {
        TransferCommon::setError(error, tr("転送コンテキストが初期化されていません。"));
        return false;
    }
    TransferOperationContext &op = *context.operationContext;
    op.options = options;
    if (operation == TransferOperation::Move)
        return MoveOperation::runToDirectory(op, sourcePaths, destinationDir, error);
    return CopyOperation::runToDirectory(op, sourcePaths, destinationDir, error);
}
