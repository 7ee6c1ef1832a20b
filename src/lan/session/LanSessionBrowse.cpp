#include "lan/session/LanSession.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanDirectoryListJson.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanShareRegistry.h"

#include <QJsonArray>

// Listings of shares and folders, both halves, and the gate every request
// of a peer passes: nothing is served before the peer is authenticated, and
// only a session that accepted the peer's connection serves at all.

namespace {
// The results leave the LAN thread through queued signals.
const int lanSessionBrowseMetaTypes = [] {
    qRegisterMetaType<LanShareListResult>("LanShareListResult");
    qRegisterMetaType<LanDirectoryListResult>("LanDirectoryListResult");
    qRegisterMetaType<LanDeleteResult>("LanDeleteResult");
    qRegisterMetaType<LanEnumerateFilesResult>("LanEnumerateFilesResult");
    qRegisterMetaType<LanFsOpResult>("LanFsOpResult");
    qRegisterMetaType<TransferProgressState>("TransferProgressState");
    return 0;
}();
} // namespace

bool LanSession::routeShareMessage(LanProtocol::MessageType type, const QJsonObject &payload)
{
    switch (type) {
    case LanProtocol::ListSharesRequest:
    case LanProtocol::ListDirectoryRequest:
    case LanProtocol::DeleteRequest:
    case LanProtocol::CreateDirectoryRequest:
    case LanProtocol::CreateFileRequest:
    case LanProtocol::RenameRequest:
    case LanProtocol::CopyRequest:
    case LanProtocol::MoveRequest:
    case LanProtocol::SortDistributionRequest:
    case LanProtocol::BatchRenameRequest:
    case LanProtocol::EnumerateFilesRequest:
        queueOrHandleBrowse(type, payload);
        return true;
    case LanProtocol::ListSharesResponse:
        handleListSharesResponse(payload);
        return true;
    case LanProtocol::ListDirectoryResponse:
        handleListDirectoryResponse(payload);
        return true;
    case LanProtocol::DeleteResponse:
        handleDeleteResponse(payload);
        return true;
    case LanProtocol::CreateDirectoryResponse:
        handleFsOpResponse(payload, QStringLiteral("createDirectory"));
        return true;
    case LanProtocol::CreateFileResponse:
        handleFsOpResponse(payload, QStringLiteral("createFile"));
        return true;
    case LanProtocol::RenameResponse:
        handleFsOpResponse(payload, QStringLiteral("rename"));
        return true;
    case LanProtocol::CopyResponse:
        handleFsOpResponse(payload, QStringLiteral("copy"));
        return true;
    case LanProtocol::MoveResponse:
        handleFsOpResponse(payload, QStringLiteral("move"));
        return true;
    case LanProtocol::BatchRenameResponse:
        handleFsOpResponse(payload, QStringLiteral("batchRename"));
        return true;
    case LanProtocol::SortDistributionResponse:
        handleFsOpResponse(payload, QStringLiteral("sortDistribute"));
        return true;
    case LanProtocol::SortDistributionProgress:
        handleSortDistributionProgress(payload);
        return true;
    case LanProtocol::EnumerateFilesChunk:
        handleEnumerateFilesChunk(payload);
        return true;
    case LanProtocol::EnumerateFilesResponse:
        handleEnumerateFilesResponse(payload);
        return true;
    default:
        return false;
    }
}

void LanSession::setAuthenticatedForTesting(const RemoteDevice &peer)
{
    m_remoteDevice = peer;
    m_authenticated = true;
    m_browseReady = true;
    m_linkPhase = LanLinkPhase::Ready;
    if (m_kind == LanSessionKind::Incoming)
        flushPendingBrowseRequest();
}

void LanSession::queueOrHandleBrowse(LanProtocol::MessageType type, const QJsonObject &body)
{
    if (!m_authenticated) {
        // One slot: a later request replaces the held one unanswered.
        m_heldRequestType = type;
        m_heldRequestBody = body;
        m_heldRequestPending = true;
        return;
    }
    dispatchHostRequest(type, body);
}

void LanSession::flushPendingBrowseRequest()
{
    if (!m_heldRequestPending)
        return;
    m_heldRequestPending = false;
    const LanProtocol::MessageType type = m_heldRequestType;
    QJsonObject body = std::exchange(m_heldRequestBody, QJsonObject());
    if (m_authenticated) {
        dispatchHostRequest(type, body);
        return;
    }
    m_heldRequestType = type;
    m_heldRequestBody = body;
    m_heldRequestPending = true;
}

void LanSession::dispatchHostRequest(LanProtocol::MessageType type, const QJsonObject &body)
{
    if (m_sessionFinished)
        return;
    switch (type) {
    case LanProtocol::ListSharesRequest:
        handleListSharesRequest(body);
        return;
    case LanProtocol::ListDirectoryRequest:
    case LanProtocol::DeleteRequest:
    case LanProtocol::CreateDirectoryRequest:
    case LanProtocol::CreateFileRequest:
    case LanProtocol::RenameRequest:
    case LanProtocol::CopyRequest:
    case LanProtocol::MoveRequest:
    case LanProtocol::BatchRenameRequest:
        enqueueHostFileOperation(type, body);
        return;
    case LanProtocol::SortDistributionRequest:
        handleSortDistributionRequest(body);
        return;
    case LanProtocol::EnumerateFilesRequest:
        handleEnumerateFilesRequest(body);
        return;
    default:
        return;
    }
}

bool LanSession::ensureAuthenticatedRequest()
{
    if (m_authenticated)
        return true;
    // Second line behind the held slot: answered, the session stays open.
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("code"), QStringLiteral("not_paired"));
        body.insert(QStringLiteral("message"), LanProtocol::userErrorMessage(QStringLiteral("not_paired")));
        m_connection->sendJson(LanProtocol::Error, body);
    }
    return false;
}

void LanSession::requestShareList(const QString &requestId)
{
    if (!m_connection)
        return;
    emit logLine(tr("共有フォルダの確認を開始しました: %1").arg(peerDisplayLabel()));
    emit logLine(tr("ShareList request id=%1 device=%2").arg(requestId, m_remoteDevice.deviceId));
    QJsonObject body;
    body.insert(QStringLiteral("requestId"), requestId);
    m_connection->sendJson(LanProtocol::ListSharesRequest, body);
}

void LanSession::requestDirectoryList(const QString &requestId, const QString &shareId, const QString &relativePath)
{
    if (!m_connection)
        return;
    const QString path = LanPathSafety::toProtocolPath(relativePath);
    emit logLine(tr("DirectoryList request device=%1 share=%2 path=%3 requestId=%4")
                     .arg(m_remoteDevice.deviceId, shareId, path, requestId));
    QJsonObject body;
    body.insert(QStringLiteral("requestId"), requestId);
    body.insert(QStringLiteral("shareId"), shareId);
    body.insert(QStringLiteral("relativePath"), path);
    m_connection->sendJson(LanProtocol::ListDirectoryRequest, body);
}

void LanSession::handleListSharesRequest(const QJsonObject &body)
{
    if (!ensureAuthenticatedRequest())
        return;
    const QString requestId = jsonString(body, QStringLiteral("requestId"));
    QJsonArray shares;
    const QList<LanShare> all = LanShareRegistry::instance()->shares();
    for (const LanShare &share : all) {
        LanShareInfo info;
        info.id = share.id;
        info.displayName = share.displayName;
        info.permissions = share.permissions;
        info.writable = share.permissions == LanSharePermission::ReadWrite;
        shares.append(info.toPublicJson());
    }
    emit logLine(tr("ShareList response id=%1 count=%2").arg(requestId, QString::number(shares.size())));
    if (!m_connection)
        return;
    QJsonObject response;
    response.insert(QStringLiteral("requestId"), requestId);
    response.insert(QStringLiteral("ok"), true);
    response.insert(QStringLiteral("shares"), shares);
    m_connection->sendJson(LanProtocol::ListSharesResponse, response);
}

void LanSession::handleListSharesResponse(const QJsonObject &body)
{
    LanShareListResult result;
    result.requestId = jsonString(body, QStringLiteral("requestId"));
    result.deviceId = m_remoteDevice.deviceId;
    result.ok = body.value(QStringLiteral("ok")).toBool(true);
    result.errorCode = jsonString(body, QStringLiteral("errorCode"));
    result.errorMessage = jsonString(body, QStringLiteral("errorMessage"));
    if (result.errorMessage.isEmpty() && !result.errorCode.isEmpty())
        result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    const QJsonArray shares = body.value(QStringLiteral("shares")).toArray();
    for (const QJsonValue &value : shares)
        result.shares.append(LanShareInfo::fromPublicJson(value.toObject()));
    const QString peer = peerDisplayLabel();
    if (result.ok) {
        if (result.shares.isEmpty()) {
            emit logLine(tr("共有フォルダの確認が完了しました: %1 — 共有フォルダはありません").arg(peer));
        } else {
            QStringList names;
            for (const LanShareInfo &share : std::as_const(result.shares)) {
                const QString name = share.displayName.trimmed();
                names.append(name.isEmpty() ? share.id : name);
            }
            emit logLine(tr("共有フォルダの確認が完了しました: %1 — %2").arg(peer, names.join(QStringLiteral(", "))));
        }
    } else {
        const QString text
            = result.errorMessage.isEmpty() ? LanProtocol::userErrorMessage(result.errorCode) : result.errorMessage;
        emit logLine(tr("共有フォルダの確認に失敗しました: %1 — %2").arg(peer, text));
    }
    emit logLine(tr("ShareList response id=%1 count=%2")
                     .arg(result.requestId, QString::number(result.shares.size())));
    emit shareListReceived(result);
}

void LanSession::handleListDirectoryResponse(const QJsonObject &body)
{
    deliverDirectoryList(LanDirectoryListJson::fromObject(body));
}

// A listing answer the connection read directly: the same gates as any
// message through onJson, then the same delivery.
void LanSession::onDirectoryListText(const LanDirectoryListResult &parsed)
{
    m_lastMessageType = LanProtocol::ListDirectoryResponse;
    if (m_sessionFinished)
        return;
    if (!kindAccepts(m_kind, LanProtocol::ListDirectoryResponse)) {
        logLan(QStringLiteral("Message dropped"),
               QStringLiteral("type=%1 kind=%2")
                   .arg(LanProtocol::messageTypeName(LanProtocol::ListDirectoryResponse), kindName(m_kind)));
        return;
    }
    deliverDirectoryList(parsed);
}

void LanSession::deliverDirectoryList(LanDirectoryListResult result)
{
    result.deviceId = m_remoteDevice.deviceId;
    if (result.errorMessage.isEmpty() && !result.errorCode.isEmpty())
        result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    emit logLine(tr("DirectoryList response ok=%1 count=%2 requestId=%3")
                     .arg(result.ok ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(result.entries.size())
                     .arg(result.requestId));
    emit directoryListReceived(result);
}

QString LanSession::peerDisplayLabel() const
{
    const QString name = m_remoteDevice.deviceName.trimmed();
    return name.isEmpty() ? m_remoteDevice.deviceId : name;
}
