#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Wire-level vocabulary of the LAN protocol shared by both sides.
class LanProtocol
{
public:
    // Message type in the type field of every frame header; 0 and values
    // above 58 name no message but still travel through the codec unchanged.
    enum MessageType : quint16 {
        Hello = 1,
        HelloAck = 2,
        PairRequest = 3,
        PairResponse = 4,
        AuthRequest = 5,
        AuthResponse = 6,
        TransferOffer = 7,
        TransferAccept = 8,
        TransferReject = 9,
        FileBegin = 10,
        FileChunk = 11,
        FileEnd = 12,
        DirectoryEntry = 13,
        TransferComplete = 14,
        Cancel = 15,
        Error = 16,
        Heartbeat = 17,
        PairConfirm = 18,
        ResumeRequest = 19,
        ResumeAccept = 20,
        RemotePostAction = 21,
        FileReady = 22,
        FileSkip = 23,
        ListSharesRequest = 24,
        ListSharesResponse = 25,
        ListDirectoryRequest = 26,
        ListDirectoryResponse = 27,
        DownloadRequest = 28,
        DeleteRequest = 29,
        DeleteResponse = 30,
        AuthOk = 31,
        PairCommitAck = 32,
        PairCommitOk = 33,
        CreateDirectoryRequest = 34,
        CreateDirectoryResponse = 35,
        CreateFileRequest = 36,
        CreateFileResponse = 37,
        RenameRequest = 38,
        RenameResponse = 39,
        CopyRequest = 40,
        CopyResponse = 41,
        MoveRequest = 42,
        MoveResponse = 43,
        SortDistributionRequest = 44,
        SortDistributionProgress = 45,
        SortDistributionResponse = 46,
        BatchRenameRequest = 47,
        BatchRenameResponse = 48,
        EnumerateFilesRequest = 49,
        EnumerateFilesChunk = 50,
        EnumerateFilesResponse = 51,
        TransferManifestBegin = 52,
        TransferManifestChunk = 53,
        TransferManifestEnd = 54,
        TransferManifestReady = 55,
        TransferCompleteAck = 56,
        TransferOutcomeQuery = 57,
        TransferOutcomeReply = 58,
    };

    // What keeps a connection alive: received bytes only, or received bytes
    // or progress of this end's own writes.
    enum WatchdogMode : quint8 {
        RecvRequired = 0,
        RecvOrSendProgress = 1,
    };
    // How a connection ends: flush what is queued first, or drop it at once.
    enum CloseMode : quint8 {
        Graceful = 0,
        Abort = 1,
    };

    // The four bytes at the start of every frame.
    static constexpr char Magic[4] = {'P', 'M', 'L', 'T'};
    // Frames keep this version; the device record announces the protocol.
    static constexpr quint16 FrameVersion = 2;
    static constexpr int ProtocolVersion = 3;

    // English name of a message type, "Unknown" for anything outside 1..58.
    static QString messageTypeName(MessageType type);

    // The Japanese user text of a snake_case wire error code, through the
    // translation table ("QObject" context). Codes are compared exactly;
    // an unknown code, the empty one included, gives the generic failure text.
    static QString userErrorMessage(const QString &code);
};
