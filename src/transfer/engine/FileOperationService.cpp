#include "transfer/engine/FileOperationService.h"

FileOperationService::FileOperationService(QObject *parent)
    : QObject(parent)
{
    connect(&m_copyWatcher, &QFutureWatcher<CopyResult>::finished, this,
            &FileOperationService::onCopyWatcherFinished);
}

bool FileOperationService::isBusy() const
{
    return m_busy;
}

QString FileOperationService::destinationDir() const
{
    return m_destinationDir;
}

void FileOperationService::trackCopy(const QFuture<CopyResult> &future, const QString &destinationDir)
{
    m_busy = true;
    m_destinationDir = destinationDir;
    emit copyStarted();
    m_copyWatcher.setFuture(future);
}

void FileOperationService::onCopyWatcherFinished()
{
    m_busy = false;
    const QFuture<CopyResult> future = m_copyWatcher.future();
    // A cancelled or failed future carries no result; reading one would crash,
    // so it is reported as a failed copy instead.
    if (future.resultCount() < 1) {
        emit copyFinished(false, tr("コピーを完了できませんでした。"), m_destinationDir);
        return;
    }
    const CopyResult result = future.result();
    emit copyFinished(result.success, result.message, m_destinationDir);
}
