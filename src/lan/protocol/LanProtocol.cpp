#include "lan/protocol/LanProtocol.h"

#include "transfer/engine/EndpointErrorText.h"

#include <QCoreApplication>

QString LanProtocol::userErrorMessage(const QString &code)
{
    return EndpointErrorText::userMessage(code);
}

namespace {
constexpr const char *kMessageTypeNames[] = {
    "Hello",
    "HelloAck",
    "PairRequest",
    "PairResponse",
    "AuthRequest",
    "AuthResponse",
    "TransferOffer",
    "TransferAccept",
    "TransferReject",
    "FileBegin",
    "FileChunk",
    "FileEnd",
    "DirectoryEntry",
    "TransferComplete",
    "Cancel",
    "Error",
    "Heartbeat",
    "PairConfirm",
    "ResumeRequest",
    "ResumeAccept",
    "RemotePostAction",
    "FileReady",
    "FileSkip",
    "ListSharesRequest",
    "ListSharesResponse",
    "ListDirectoryRequest",
    "ListDirectoryResponse",
    "DownloadRequest",
    "DeleteRequest",
    "DeleteResponse",
    "AuthOk",
    "PairCommitAck",
    "PairCommitOk",
    "CreateDirectoryRequest",
    "CreateDirectoryResponse",
    "CreateFileRequest",
    "CreateFileResponse",
    "RenameRequest",
    "RenameResponse",
    "CopyRequest",
    "CopyResponse",
    "MoveRequest",
    "MoveResponse",
    "SortDistributionRequest",
    "SortDistributionProgress",
    "SortDistributionResponse",
    "BatchRenameRequest",
    "BatchRenameResponse",
    "EnumerateFilesRequest",
    "EnumerateFilesChunk",
    "EnumerateFilesResponse",
    "TransferManifestBegin",
    "TransferManifestChunk",
    "TransferManifestEnd",
    "TransferManifestReady",
    "TransferCompleteAck",
    "TransferOutcomeQuery",
    "TransferOutcomeReply",
};
} // namespace

QString LanProtocol::messageTypeName(MessageType type)
{
    const unsigned value = static_cast<quint16>(type);
    constexpr unsigned count = sizeof(kMessageTypeNames) / sizeof(kMessageTypeNames[0]);
    if (value == 0 || value > count)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(kMessageTypeNames[value - 1]);
}
