#include "transfer/engine/FileOperationService.h"

#include "app/ApplicationBusyTest.h"

FileOperationService::FileOperationService(QObject *parent)
    : QObject(parent)
{
    connect(&m_copyWatcher, &QFutureWatcher<CopyResult>::finished, this,
            &FileOperationService::onCopyWatcherFinished);
    // A copy in flight must not be cut off by a restart or the window close.
    ApplicationBusyTest::addSource(this, QStringLiteral("FileOperationService"), [this] { return isBusy(); });
}

FileOperationService::~FileOperationService()
{
    ApplicationBusyTest::removeSource(this);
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
