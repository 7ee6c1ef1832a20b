#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// What a peer does on this PC.
enum class LanActivityType : qint32 {
    Receive = 0,
    Download = 1,
    Delete = 2,
    Rename = 3,
    Move = 4,
    Copy = 5,
    CreateFolder = 6,
    CreateFile = 7,
    BatchRename = 8,
    SortDistribution = 9,
    Rejected = 10,
};

// Which step of that work a report describes.
enum class LanActivityPhase : qint32 {
    Started = 0,
    Progress = 1,
    Completed = 2,
    Failed = 3,
    Rejected = 4,
    Cancelled = 5,
};

// One step of work that a paired peer runs on this PC, reported by the LAN
// session and shown as toast, marquee message and activity-log line. Every
// text in it comes from the peer or its request and is untrusted.
struct LanRemoteActivity
{
    QString requestId;
    QString peerDeviceId;
    QString peerName;
    LanActivityType type = LanActivityType::Receive;
    LanActivityPhase phase = LanActivityPhase::Started;
    QString shareName;
    QString relativePath;
    qint32 totalCount = 0;
    qint32 doneCount = 0;
    qint64 bytes = 0;
    QString detail;
    QString errorMessage;
    qint32 skippedFiles = 0;
};

Q_DECLARE_METATYPE(LanRemoteActivity)

// The user texts of an activity (context "LanRemoteActivity").
QString lanActivityTypeLabel(LanActivityType type);
// Every step but the later progress reports of one operation.
bool lanActivityShouldAppendLog(const LanRemoteActivity &activity);
QString lanActivityToastTitle(const LanRemoteActivity &activity);
QString lanActivityToastBody(const LanRemoteActivity &activity);
QString lanActivityLogLine(const LanRemoteActivity &activity);
QString marqueeRemoteActivityLine1(const LanRemoteActivity &activity);
QString marqueeRemoteActivityLine2(const LanRemoteActivity &activity);
