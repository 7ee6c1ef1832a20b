#pragma once

#include <QString>
#include <QtGlobal>

// A request to a peer that its caller still waits for: queued for the
// device's browse session, or sent on one. Every such request is answered
// once, by the peer, by the end of its link ("disconnected") or by its
// deadline ("timeout").
struct LanOutstandingRequest
{
    enum class Kind { ShareList, DirectoryList, Delete, FsOp, Enumerate };

    Kind kind = Kind::FsOp;
    QString requestId;
    QString deviceId;
    QString op; // the file operation's name (FsOp)
    QString shareId;
    QString relativePath;
    QString connectionId; // the link it was sent on; empty while queued
    qint64 sentAtMs = 0;  // when it was queued or sent
    // Copies, moves, renames of many items, distributions and enumerations
    // may rightly take long: they last as long as their link answers.
    bool longRunning = false;
};
