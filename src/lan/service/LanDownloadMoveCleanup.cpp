#include "lan/service/LanDownloadMoveCleanup.h"

#include "lan/service/LanTransferManager.h"
#include "platform/NativeStat.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

constexpr int kLanDownloadMoveCleanupBrowseWaitMs = 20000;

QString lanDownloadMoveCleanupText(const char *source)
{
    return QCoreApplication::translate("LanTransferUiController", source);
}

QString lanDownloadMoveCleanupParent(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

LanDownloadMoveCleanup::LanDownloadMoveCleanup(QObject *parent) : QObject(parent)
{
}

QList<LanDownloadMoveCleanup::Step> LanDownloadMoveCleanup::planSteps(const QList<FileEndpointId> &sources,
                                                                      const QList<TransferFileOutcome> &outcomes,
                                                                      QStringList *keptLines)
{
    QList<Step> files;
    QList<Step> folders;
    QSet<QString> folderSeen;
    QSet<QString> fileSeen;
    for (const TransferFileOutcome &outcome : outcomes) {
        // The peer lists a moved item below its own last name, as it lands
        // in the local folder: the item's folder on the share comes first.
        const QString received = FileEndpointId::protocolPath(outcome.relativePath);
        if (outcome.itemResult != TransferItemResult::Done) {
            if (keptLines && !received.isEmpty())
                keptLines->append(lanDownloadMoveCleanupText("移動元に残しました（受信していません）: %1").arg(received));
            continue;
        }
        // Only what the user asked to move: the source itself or a file
        // below it; a name two sources could give is left alone.
        const FileEndpointId *owner = nullptr;
        QString path;
        int owners = 0;
        for (const FileEndpointId &source : sources) {
            const QString root = FileEndpointId::protocolPath(source.path);
            const QString leaf = root.section(QLatin1Char('/'), -1);
            if (leaf.isEmpty() || (received != leaf && !received.startsWith(leaf + QLatin1Char('/'))))
                continue;
            const QString parent = lanDownloadMoveCleanupParent(root);
            ++owners;
            owner = &source;
            path = parent.isEmpty() ? received : parent + QLatin1Char('/') + received;
        }
        if (owners != 1 || path.isEmpty() || fileSeen.contains(path)) {
            if (owners > 1 && keptLines)
                keptLines->append(lanDownloadMoveCleanupText("移動元に残しました（移動元を特定できません）: %1").arg(received));
            continue;
        }
        const NativeStat copy = NativeStat::query(outcome.destinationPath,
                                                  NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime, false);
        if (!copy.ok || !copy.regularFile || !copy.hasModifiedTime) {
            if (keptLines)
                keptLines->append(lanDownloadMoveCleanupText("移動元に残しました（受信したファイルが見つかりません）: %1")
                                      .arg(path));
            continue;
        }
        fileSeen.insert(path);
        Step step;
        step.relativePath = path;
        step.expectedSize = copy.size;
        step.expectedModifiedMs = copy.modifiedMs;
        files.append(step);
        // The folders between the file and the moved source, the source included.
        const QString root = FileEndpointId::protocolPath(owner->path);
        if (path == root)
            continue;
        QString folder = lanDownloadMoveCleanupParent(path);
        while (!folder.isEmpty() && (folder == root || folder.startsWith(root + QLatin1Char('/')))) {
            if (!folderSeen.contains(folder)) {
                folderSeen.insert(folder);
                Step emptyFolder;
                emptyFolder.relativePath = folder;
                emptyFolder.emptyOnly = true;
                emptyFolder.mustBeUnder = lanDownloadMoveCleanupParent(root);
                folders.append(emptyFolder);
            }
            if (folder == root)
                break;
            folder = lanDownloadMoveCleanupParent(folder);
        }
    }
    std::stable_sort(folders.begin(), folders.end(), [](const Step &a, const Step &b) {
        return a.relativePath.count(QLatin1Char('/')) > b.relativePath.count(QLatin1Char('/'));
    });
    return files + folders;
}

void LanDownloadMoveCleanup::start(const QList<FileEndpointId> &sources, const QList<TransferFileOutcome> &outcomes)
{
    if (!sources.isEmpty()) {
        m_deviceId = sources.first().deviceId;
        m_shareId = sources.first().shareId;
    }
    QStringList kept;
    m_steps = planSteps(sources, outcomes, &kept);
    for (const QString &line : kept)
        emit logLine(line);
    if (m_steps.isEmpty() || m_deviceId.isEmpty()) {
        QTimer::singleShot(0, this, &LanDownloadMoveCleanup::finish);
        return;
    }
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::fsOpFinished, this, &LanDownloadMoveCleanup::onFsOpFinished);
    connect(manager, &LanTransferManager::browseReady, this, &LanDownloadMoveCleanup::onBrowseReady);
    // The deletes travel on the browse session; hold it while they run.
    manager->openBrowseSession(m_deviceId, this);
    sendNext();
}

void LanDownloadMoveCleanup::sendNext()
{
    if (m_index >= m_steps.size()) {
        finish();
        return;
    }
    const Step &step = m_steps.at(m_index);
    m_pendingRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject payload{{QStringLiteral("requestId"), m_pendingRequestId},
                        {QStringLiteral("shareId"), m_shareId},
                        {QStringLiteral("relativePath"), step.relativePath}};
    if (step.emptyOnly) {
        payload.insert(QStringLiteral("emptyOnly"), true);
        payload.insert(QStringLiteral("mustBeUnderRelativeRoot"), step.mustBeUnder);
    } else {
        payload.insert(QStringLiteral("expectedSize"), double(step.expectedSize));
        payload.insert(QStringLiteral("expectedModifiedTime"), double(step.expectedModifiedMs));
    }
    LanTransferManager::instance()->requestFsOp(m_deviceId, QStringLiteral("delete"), payload);
}

void LanDownloadMoveCleanup::onBrowseReady(const QString &deviceId)
{
    if (!m_waitingForBrowse || deviceId != m_deviceId)
        return;
    m_waitingForBrowse = false;
    sendNext();
}

void LanDownloadMoveCleanup::onFsOpFinished(const LanFsOpResult &result)
{
    if (m_pendingRequestId.isEmpty() || result.requestId != m_pendingRequestId)
        return;
    m_pendingRequestId.clear();
    const Step step = m_steps.at(m_index);
    if (!result.ok && result.errorCode == QLatin1String("disconnected") && !m_retriedAfterReady) {
        // The browse session is still coming up: try once more when it stands.
        m_retriedAfterReady = true;
        m_waitingForBrowse = true;
        QTimer::singleShot(kLanDownloadMoveCleanupBrowseWaitMs, this, [this] {
            if (!m_waitingForBrowse)
                return;
            m_waitingForBrowse = false;
            sendNext();
        });
        return;
    }
    if (result.ok) {
        if (!step.emptyOnly)
            ++m_deletedFiles;
    } else if (step.emptyOnly && result.errorCode == QLatin1String("not_empty")) {
        emit logLine(lanDownloadMoveCleanupText("移動元フォルダーに残りがあるため残しました: %1").arg(step.relativePath));
    } else {
        m_failedPaths.append(step.relativePath);
        const QString reason = result.errorMessage.isEmpty() ? result.errorCode : result.errorMessage;
        emit logLine(lanDownloadMoveCleanupText("相手PCの移動元を削除できませんでした: %1 (%2)")
                         .arg(step.relativePath, reason));
    }
    ++m_index;
    sendNext();
}

void LanDownloadMoveCleanup::finish()
{
    LanTransferManager *manager = LanTransferManager::instance();
    disconnect(manager, nullptr, this, nullptr);
    if (!m_deviceId.isEmpty())
        manager->closeBrowseSession(m_deviceId, this);
    emit finished(m_deletedFiles, int(m_failedPaths.size()), m_failedPaths);
    deleteLater();
}
