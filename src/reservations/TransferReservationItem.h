#pragma once

#include "reservations/ReservationDispatchTarget.h"
#include "reservations/ReservationKind.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferOperation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One queued copy, move or distribution job. A plain value that travels from
// the panel, dialog, folder watch or recovery prompt through the reservation
// store to the planner and the runners. Its JSON object is the item form of
// the recovery journal, so the 18 keys and the tolerant reading are a file
// format: toJson writes every key, fromJson reads each key on its own and
// falls back to the field's default for anything missing or mistyped.
struct TransferReservationItem
{
    ReservationKind kind = ReservationKind::Transfer;
    QStringList sourcePaths;            // local sources
    QString destinationDir;             // local destination folder
    QStringList sourceEndpointIds;      // "local:…" / "lan:…" identifier texts
    QString destinationEndpointId;
    QString sourceDisplay;              // blank: derived from the sources
    QString destinationDisplay;         // blank: derived from destinationDir
    TransferOperation operation = TransferOperation::Copy;
    TransferConflictPolicy conflictPolicy = TransferConflictPolicy::Skip;
    bool applySortRules = false;
    QStringList selectedRuleSetIds;
    bool recoveredFromUnfinished = false;
    QJsonArray recoveredRuleSets;       // frozen rule sets (rule-file form); empty: live repository
    QJsonArray recoveredDictionaries;   // frozen subfolder dictionaries
    bool autoWatchJob = false;
    QString autoWatchProfileId;
    QString autoWatchProfileName;
    QString jobTitle;
    // Set on an item restored from an interrupted run: when that run began
    // (epoch ms). Its work then resumes: files that run already wrote count
    // as done. Written to JSON only when set.
    qint64 recoveredRunStartedAtMs = 0;
    // Set with it: what that run recorded of the single files of this item
    // it was putting in place (placement records as the journal holds
    // them). Written to JSON only when set.
    QJsonArray recoveredPlacements;

    // In-memory identity given by TransferReservationStore::addItem. It lets
    // the store change exactly the items of a run, even when an equal
    // reservation was added meanwhile. Not written to JSON and not part of
    // equivalence; 0 means the item never entered a store.
    quint64 identity = 0;

    // Sources and destination given either as local paths or as endpoints.
    bool isValid() const;
    QJsonObject toJson() const;
    static TransferReservationItem fromJson(const QJsonObject &object);

    // One line for logs and the recovery prompt.
    QString summaryText() const;
    // Row of the reservation list; ruleNames are the display names of the
    // selected rule sets, resolved by the caller.
    QString listDisplayText(const QStringList &ruleNames = {}) const;

    // Registers "TransferReservationItem" and "QList<TransferReservationItem>"
    // for queued signals between the GUI, planning and transfer threads.
    static void registerMetaTypes();
};

// Same job: kind, operation, sources, destination folder, endpoint sources and
// destination endpoint, compared exactly.
bool reservationItemsEquivalent(const TransferReservationItem &a, const TransferReservationItem &b);
// True when the destination endpoint or a source endpoint is on a LAN device.
bool reservationItemUsesLan(const TransferReservationItem &item);
ReservationDispatchTarget reservationDispatchTarget(const TransferReservationItem &item);
// "" for no names, "A, B, C" for up to three, "%1ルール" for more.
QString formatReservationRuleSummary(const QStringList &ruleSetNames);
// Enumerator name, for log lines of the runners.
QString reservationDispatchTargetName(ReservationDispatchTarget target);

Q_DECLARE_METATYPE(TransferReservationItem)
