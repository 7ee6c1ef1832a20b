// The marquee controller's sources: progress of the four job owners turned
// into board messages through a per-key gate, completion notices,
// placeholders while an owner is busy, the folder-watch line, the idle line
// and the LAN connection notices.
#include "marquee/MarqueeController.h"

#include "collection/CollectionService.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeTextBuilder.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/TransferExecutionManager.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {
QString mcsTr(const char *text)
{
    return QCoreApplication::translate("MarqueeController", text);
}

QString mcsFileLabelFromPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}

QString mcsPeer(const TransferProgressState &state)
{
    const QString peer = state.peerName.trimmed();
    return peer.isEmpty() ? mcsTr("相手PC") : peer;
}

// Time left from a LAN-style record; -1 when unknown or past 36 hours.
qint64 mcsRemainingSecondsB(const TransferProgressState &state)
{
    const qint64 remaining =
        state.totalBytes - std::max<qint64>(0, state.completedBytes) - std::max<qint64>(0, state.skippedBytes);
    if (remaining <= 0)
        return -1;
    const double speed = effectiveTransferSpeedBps(state);
    if (!std::isfinite(speed) || speed <= 1.0)
        return -1;
    const double x = double(remaining) / speed;
    if (!std::isfinite(x) || x < 0 || x > 129600)
        return -1;
    return qint64(x + 0.5);
}

qint64 mcsRemainingSecondsA(const ProgressInfo &info)
{
    if (info.speedBytesPerSecond <= 1.0)
        return -1;
    const qint64 remaining = info.totalBytes - info.doneBytes - info.skippedBytes;
    if (remaining <= 0)
        return 0;
    return qint64(double(remaining) / info.speedBytesPerSecond + 0.5);
}

QString mcsLanFileName(const TransferProgressState &state)
{
    return state.currentFilePath.trimmed().isEmpty() ? mcsFileLabelFromPath(state.currentFileName)
                                                     : state.currentFilePath;
}

bool mcsLanStatusShown(const TransferProgressState &state)
{
    using S = TransferSessionStatus;
    switch (state.status) {
    case S::Connecting:
    case S::Preparing:
    case S::WaitingAccept:
    case S::SendingManifest:
    case S::WaitingManifestReady:
    case S::ReceivingManifest:
    case S::ValidatingManifest:
        return true;
    default:
        break;
    }
    const bool transferDirection = state.direction == TransferDirection::Send
        || state.direction == TransferDirection::Receive || state.direction == TransferDirection::RemoteOperation;
    if (!transferDirection)
        return false;
    switch (state.status) {
    case S::Transferring:
    case S::Completing:
    case S::Cancelling:
    case S::WaitingCompleteAck:
        return true;
    default:
        return false;
    }
}

QStringList mcsOnlineLanPeerNames()
{
    QStringList names;
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    for (const LanPeerInfo &peer : peers) {
        if (peer.availability != LanPeerAvailability::Ready)
            continue;
        QString name = peer.displayName.trimmed();
        if (name.isEmpty())
            name = peer.deviceId;
        name = name.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// The parts of a LAN or collection record that both progress lines show.
MarqueeProgressSnapshot mcsRecordSnapshot(const TransferProgressState &state)
{
    MarqueeProgressSnapshot s;
    s.doneCount = state.completedFiles;
    s.totalCount = std::max(state.totalFiles, state.itemCount);
    s.fileName = mcsLanFileName(state);
    s.folder = state.collectionSummary.trimmed();
    s.bytesPerSecond = effectiveTransferSpeedBps(state);
    s.remainingSeconds = mcsRemainingSecondsB(state);
    return s;
}

MarqueeMessage mcsNotice(const QString &key, const QString &line1, const QString &detail, MarqueeMessageType type,
                         int priority, int durationMs)
{
    MarqueeMessage m;
    m.key = key;
    m.line1 = line1;
    m.line2 = detail.trimmed();
    m.type = type;
    m.priority = priority;
    m.durationMs = durationMs;
    return m;
}

MarqueeMessage mcsCompletionNotice(const QString &key, const QString &title, int count, qint64 bytes,
                                   const QString &detail, int durationMs)
{
    MarqueeMessage m;
    m.key = key;
    marqueeApplyCompletionLines(&m, title, count, bytes);
    m.line2 = detail.trimmed();
    m.type = MarqueeMessageType::Success;
    m.priority = 50;
    m.durationMs = durationMs;
    return m;
}
} // namespace

qint64 MarqueeController::gateNowMs() const
{
    return m_gateClock ? m_gateClock() : marqueeMonotonicMs();
}

void MarqueeController::connectSources()
{
    TransferExecutionManager *transfers = TransferExecutionManager::instance();
    LanTransferManager *lan = LanTransferManager::instance();
    CollectionService *collection = CollectionService::instance();
    EndpointSortCoordinator *sort = EndpointSortCoordinator::instance();
    const auto refresh = [this] {
        refreshIdle();
        if (m_manager)
            syncStickyKeysFromServices();
    };

    connect(transfers, &TransferExecutionManager::progressUpdated, this, [this](const ProgressInfo &info) {
        MarqueeProgressSnapshot s;
        s.title = (info.state == 3 || info.state == 4) ? mcsTr("移動中") : mcsTr("転送中");
        s.doneCount = info.filesDone;
        s.totalCount = info.filesTotal;
        s.fileName = info.fileName.isEmpty() ? mcsFileLabelFromPath(info.filePath) : info.fileName;
        s.bytesPerSecond = info.speedBytesPerSecond;
        s.remainingSeconds = mcsRemainingSecondsA(info);
        postProgress(QStringLiteral("transfer.local"), s);
    });
    connect(transfers, &TransferExecutionManager::runningChanged, this, refresh);
    connect(transfers, &TransferExecutionManager::planningRunningChanged, this, refresh);
    connect(transfers, &TransferExecutionManager::transferFinished, this,
            [this](bool ok, bool cancelled, const QString &message) {
                if (cancelled)
                    postCompletion(QStringLiteral("transfer.local"),
                                   mcsNotice(QStringLiteral("transfer.done"), mcsTr("転送をキャンセルしました"), message,
                                             MarqueeMessageType::Warning, 80, ok ? 8000 : 9000));
                else if (ok)
                    postCompletion(QStringLiteral("transfer.local"),
                                   mcsCompletionNotice(QStringLiteral("transfer.done"), mcsTr("転送が完了しました"), 0,
                                                       0, message, 8000));
                else
                    postCompletion(QStringLiteral("transfer.local"),
                                   mcsNotice(QStringLiteral("transfer.done"), mcsTr("転送でエラーが発生しました"),
                                             message, MarqueeMessageType::Error, 100, 9000));
            });

    connect(lan, &LanTransferManager::progressUpdated, this, [this](const TransferProgressState &state) {
        if (CollectionService::instance()->isRunning() || EndpointSortCoordinator::instance()->isBusy())
            return;
        if (!mcsLanStatusShown(state))
            return;
        const bool receive = state.direction == TransferDirection::Receive;
        MarqueeProgressSnapshot s = mcsRecordSnapshot(state);
        s.title = mcsTr("LAN転送中");
        s.sourceName = receive ? mcsPeer(state) : mcsTr("このPC");
        s.destinationName = receive ? mcsTr("このPC") : mcsPeer(state);
        postProgress(QStringLiteral("transfer.lan"), s);
    });
    connect(lan, &LanTransferManager::transferFinished, this,
            [this](bool ok, bool cancelled, const QString &message, const TransferProgressState &state) {
                clearProgressKey(QStringLiteral("transfer.lan"));
                if (CollectionService::instance()->isRunning() || EndpointSortCoordinator::instance()->isBusy())
                    return;
                const QString detail = message.trimmed().isEmpty() ? state.message : message;
                if (cancelled)
                    postCompletion(QStringLiteral("transfer.lan"),
                                   mcsNotice(QStringLiteral("lan.done"), mcsTr("LAN転送をキャンセルしました"), detail,
                                             MarqueeMessageType::Warning, 80, 8000));
                else if (ok)
                    postCompletion(QStringLiteral("transfer.lan"),
                                   mcsCompletionNotice(QStringLiteral("lan.done"), mcsTr("LAN転送が完了しました"),
                                                       std::max(state.completedFiles, state.itemCount),
                                                       state.completedBytes, detail, 8000));
                else
                    postCompletion(QStringLiteral("transfer.lan"),
                                   mcsNotice(QStringLiteral("lan.done"), mcsTr("LAN転送でエラーが発生しました"), detail,
                                             MarqueeMessageType::Error, 100, 8000));
            });
    connect(lan, &LanTransferManager::peersChanged, this, &MarqueeController::syncLanConnectionState);
    connect(lan, &LanTransferManager::serverStateChanged, this, refresh);

    connect(collection, &CollectionService::progress, this, [this](const TransferProgressState &state) {
        MarqueeProgressSnapshot s = mcsRecordSnapshot(state);
        s.title = state.collectionSorts ? mcsTr("差分回収・振り分け中") : mcsTr("LAN差分回収中");
        s.sourceName = mcsPeer(state);
        s.destinationName = mcsTr("このPC");
        postProgress(QStringLiteral("collection"), s, state.phaseText);
    });
    connect(collection, &CollectionService::finished, this, [this](const QString &, bool ok, const QString &message) {
        if (ok)
            postCompletion(QStringLiteral("collection"),
                           mcsCompletionNotice(QStringLiteral("collection.done"), mcsTr("LAN差分回収が完了しました"), 0,
                                               0, message, 8000));
        else
            postCompletion(QStringLiteral("collection"),
                           mcsNotice(QStringLiteral("collection.done"), mcsTr("LAN差分回収でエラーが発生しました"),
                                     message, MarqueeMessageType::Error, 100, 8000));
    });
    connect(collection, &CollectionService::statusChanged, this, refresh);

    connect(sort, &EndpointSortCoordinator::progress, this, [this](const TransferProgressState &state) {
        MarqueeProgressSnapshot s = mcsRecordSnapshot(state);
        s.title = mcsTr("ファイル振り分け中");
        s.fileName = mcsFileLabelFromPath(state.currentFileName);
        s.folder = state.collectionSummary.trimmed().isEmpty() ? state.currentFilePath : state.collectionSummary;
        postProgress(QStringLiteral("sort"), s);
    });
    connect(sort, &EndpointSortCoordinator::finished, this,
            [this](const QString &, bool ok, const QString &, const QString &message, const QString &, const QString &,
                   const QString &) {
                if (ok)
                    postCompletion(QStringLiteral("sort"),
                                   mcsCompletionNotice(QStringLiteral("sort.done"),
                                                       mcsTr("ファイル振り分けが完了しました"), 0, 0, message, 8000));
                else
                    postCompletion(QStringLiteral("sort"),
                                   mcsNotice(QStringLiteral("sort.done"), mcsTr("ファイル振り分けでエラーが発生しました"),
                                             message, MarqueeMessageType::Error, 100, 8000));
            });
}

void MarqueeController::postProgress(const QString &key, const MarqueeProgressSnapshot &snapshot,
                                     const QString &phaseText)
{
    MarqueeMessage m;
    m.key = key;
    marqueeApplyProgressLines(&m, snapshot, m_config.lineCount);
    if (key == QLatin1String("collection") && m.line2.isEmpty() && !phaseText.trimmed().isEmpty()) {
        m.line2 = phaseText.trimmed();
        marqueeFillMissingRichFromPlain(&m);
    }
    m.type = MarqueeMessageType::Progress;
    m.priority = 60;
    m.sticky = true;
    upsertProgress(m, marqueeProgressStructuralSignature(key, snapshot, m_config.lineCount),
                   marqueeProgressVolatileSignature(snapshot));
}

bool MarqueeController::acceptProgressUpdate(const QString &key, const QString &structural,
                                             const QString &volatileSignature)
{
    if (key.isEmpty())
        return false;
    ProgressUpdateGate &gate = m_progressGates[key];
    // One monotonic clock with the queue: a wall-clock step neither holds
    // speed updates back for hours nor lets every one through.
    const qint64 now = gateNowMs();
    if (structural != gate.structuralSignature) {
        gate.structuralSignature = structural;
        gate.volatileSignature = volatileSignature;
        gate.lastAcceptedMs = now;
        return true;
    }
    if (volatileSignature == gate.volatileSignature)
        return false;
    if (now - gate.lastAcceptedMs < 750)
        return false;
    gate.volatileSignature = volatileSignature;
    gate.lastAcceptedMs = now;
    return true;
}

void MarqueeController::upsertProgress(const MarqueeMessage &message, const QString &structural,
                                       const QString &volatileSignature)
{
    if (!m_manager || message.key.isEmpty())
        return;
    if (acceptProgressUpdate(message.key, structural, volatileSignature))
        m_manager->upsert(message, -1);
}

void MarqueeController::hideLegacyToasts()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget && (widget->objectName() == QLatin1String("LanActivityToast")
                       || widget->objectName() == QLatin1String("WatchToast")))
            widget->hide();
    }
}

void MarqueeController::clearProgressKey(const QString &key)
{
    m_manager->clearKey(key);
    m_progressGates.remove(key);
}

void MarqueeController::postCompletion(const QString &progressKey, const MarqueeMessage &notice)
{
    if (progressKey != QLatin1String("transfer.lan"))
        clearProgressKey(progressKey); // the LAN handler clears before its guard
    if (!hostIsMarqueeActive()) {
        refreshIdle();
        return;
    }
    if (progressKey == QLatin1String("collection") && m_manager->hasKey(QStringLiteral("collection.notice"))) {
        refreshIdle();
        return;
    }
    MarqueeMessage m = notice;
    marqueeFillMissingRichFromPlain(&m);
    m.sticky = false;
    m_manager->upsert(m, -1);
    refreshIdle();
}

// ---- service state ----

void MarqueeController::refreshIdle()
{
    if (!m_manager)
        return;
    MarqueeCurrentStateInput input;
    input.showLanState = true;
    input.lanEnabled = LanSettings::isEnabled();
    input.lanListening = LanTransferManager::instance()->isListening();
    input.onlinePeerNames = mcsOnlineLanPeerNames();
    input.knownPeerNames = m_lanPeerNames;
    if (m_watchService) {
        const QList<WatchProfile> profiles = WatchProfileStore::instance()->profiles();
        for (const WatchProfile &profile : profiles) {
            if (profile.enabled && profile.isConfigured()) {
                input.watchActive = true;
                break;
            }
        }
    }
    const MarqueeRichLine state = marqueeBuildCurrentStateLine(input);
    MarqueeMessage idle;
    idle.key = QStringLiteral("idle");
    idle.sticky = true;
    idle.type = MarqueeMessageType::Idle;
    idle.priority = 10;
    marqueeApplyIdleLines(&idle, state, m_config.lineCount);
    idle.scrollIdentity = QStringLiteral("idle|%1").arg(marqueeRichCacheKey(state));
    m_manager->setIdle(idle);
}

void MarqueeController::refreshActivityNow()
{
    refreshIdle();
    if (m_manager)
        syncStickyKeysFromServices();
}

void MarqueeController::ensureStickyPlaceholder(const QString &key, const QString &text, int priority)
{
    if (!m_manager || key.isEmpty() || m_manager->hasKey(key))
        return;
    const MarqueeMessage &current = m_manager->current();
    if (current.type == MarqueeMessageType::Success || current.type == MarqueeMessageType::Warning
        || current.type == MarqueeMessageType::Error)
        return;
    if (priority < current.priority)
        return;
    MarqueeMessage m;
    m.key = key;
    m.line1 = text;
    marqueeFillMissingRichFromPlain(&m);
    m.type = MarqueeMessageType::Progress;
    m.priority = priority;
    m.sticky = true;
    m.scrollIdentity = key;
    m_manager->upsert(m, -1);
}

void MarqueeController::syncStickyKeysFromServices()
{
    struct Owner
    {
        bool busy;
        QString key;
        QString text;
    };
    TransferExecutionManager *transfers = TransferExecutionManager::instance();
    const Owner owners[] = {
        {CollectionService::instance()->isRunning(), QStringLiteral("collection"),
         mcsTr("LAN差分回収：対象ファイル確認中")},
        {EndpointSortCoordinator::instance()->isBusy(), QStringLiteral("sort"), mcsTr("ファイル振り分け中")},
        {LanTransferManager::instance()->isTransferBusy(), QStringLiteral("transfer.lan"), mcsTr("LAN転送中")},
        {transfers->isPlanning() || transfers->isRunning(), QStringLiteral("transfer.local"), mcsTr("転送中")},
    };
    for (const Owner &owner : owners) {
        if (owner.busy)
            ensureStickyPlaceholder(owner.key, owner.text, 60);
        else
            clearProgressKey(owner.key);
    }
    if (m_watchService && (m_watchService->scanRunning() || !m_watchService->scanProfileId().isEmpty())) {
        MarqueeMessage m;
        m.key = QStringLiteral("watch.progress");
        m.line1 = mcsTr("録画ファイルを整理しています");
        m.line2 = m_watchService->scanStatusSummaryText();
        marqueeFillMissingRichFromPlain(&m);
        m.type = MarqueeMessageType::Progress;
        m.priority = 55;
        m.sticky = true;
        m.scrollIdentity = QStringLiteral("watch.progress");
        m_manager->upsert(m, -1);
    } else {
        m_manager->clearKey(QStringLiteral("watch.progress"));
    }
}

void MarqueeController::syncLanConnectionState()
{
    if (!m_manager)
        return;
    const bool lanOn = LanSettings::isEnabled();
    const QStringList current = lanOn ? mcsOnlineLanPeerNames() : QStringList();
    const QStringList previous = m_lanPeerNames;
    const auto post = [this](const QString &line1, bool connected) {
        MarqueeMessage m;
        m.key = QStringLiteral("lan.connection");
        m.line1 = line1;
        m.line2 = marqueeWaitingText();
        marqueeFillMissingRichFromPlain(&m);
        m.type = MarqueeMessageType::Connection;
        m.priority = 30;
        m.durationMs = 8000;
        m.sticky = false;
        m.scrollIdentity = connected ? QStringLiteral("lan.connection|connected")
                                     : QStringLiteral("lan.connection|disconnected");
        m_manager->clearKey(m.key);
        m_manager->upsert(m, -1);
    };
    if (!m_lanPeersKnown) {
        m_lanPeersKnown = true;
        if (!current.isEmpty())
            m_lanPeerNames = current;
    } else if (!lanOn) {
        m_manager->clearKey(QStringLiteral("lan.connection"));
        m_lanPeerNames.clear();
    } else if (hostIsMarqueeActive()) {
        if (previous.isEmpty() && !current.isEmpty()) {
            post(marqueeLanConnectedNotice(current), true);
            m_lanPeerNames = current;
        } else if (!previous.isEmpty() && current.isEmpty()) {
            post(marqueeLanDisconnectedNotice(previous), false);
        } else {
            if (current != previous)
                m_manager->clearKey(QStringLiteral("lan.connection"));
            if (!current.isEmpty())
                m_lanPeerNames = current;
        }
    } else if (!current.isEmpty()) {
        m_lanPeerNames = current;
    }
    refreshIdle();
    if (m_manager)
        syncStickyKeysFromServices();
}

void MarqueeController::attachWatchService(WatchService *service)
{
    if (m_watchService && m_watchService == service)
        return;
    if (!m_watchService && !service)
        return;
    m_watchService = service;
    if (service) {
        connect(service, &WatchService::scanStatusChanged, this, &MarqueeController::scheduleActivityRefresh,
                Qt::UniqueConnection);
        connect(service, &WatchService::candidatesChanged, this, &MarqueeController::refreshActivityNow,
                Qt::UniqueConnection);
    }
    refreshIdle();
}
