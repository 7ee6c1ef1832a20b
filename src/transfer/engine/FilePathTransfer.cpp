#include "transfer/engine/FilePathTransfer.h"

#include "platform/PathText.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferEnvironment.h"
#include "transfer/engine/TransferOperationContext.h"
#include "transfer/engine/TransferSkipReason.h"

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

// One line in the program's log for every transfer of a file that failed,
// the way its skips are logged: which file, where to and why. A skip, a
// stop and a user's skip are not failures.
void logFailure(const TransferOperationContext &op, TransferOperation operation, const QString &source,
                const QString &destination, const QString &failure)
{
    if (op.lastSkipReason != TransferSkipReason::None || op.isCancelRequested() || op.isSkipRequested())
        return;
    const QString verb = operation == TransferOperation::Move ? QStringLiteral("move") : QStringLiteral("copy");
    op.emitLog(QStringLiteral("[Transfer] %1 failed file=%2 destination=%3 error=%4")
                   .arg(verb, PathText::shown(source), PathText::shown(destination), failure));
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
        const QString failure = tr("転送先フォルダを作成できません: %1").arg(folder);
        logFailure(op, operation, source, target, failure);
        TransferCommon::setError(error, failure);
        return false;
    }
    QString failure;
    QString *out = error ? error : &failure;
    const bool ok = operation == TransferOperation::Move ? MoveOperation::runToPath(op, source, target, out)
                                                         : CopyOperation::runFile(op, source, target, out);
    if (!ok)
        logFailure(op, operation, source, target, *out);
    return ok;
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
    QString failure;
    QString *out = error ? error : &failure;
    const bool ok = operation == TransferOperation::Move
                        ? MoveOperation::runToDirectory(op, sourcePaths, destinationDir, out)
                        : CopyOperation::runToDirectory(op, sourcePaths, destinationDir, out);
    if (!ok)
        logFailure(op, operation, sourcePaths.join(QStringLiteral(", ")), destinationDir, *out);
    return ok;
}
