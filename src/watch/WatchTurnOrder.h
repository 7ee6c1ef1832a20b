#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Whose ready recordings are filed next. One run at a time, and the profile
// whose oldest ready recording has waited longest goes first, a profile
// counting its recordings as waiting only from its own last turn: a profile
// that always has recordings ready (a slow share, a busy recorder) cannot
// keep the others waiting, and no ready recording waits behind more than
// one run of each other profile. Ties go by the order given (store order).
// A plain value of the watch service's thread.
class WatchTurnOrder
{
public:
    // Notes every profile's ready paths as seen at nowMs: a path seen ready
    // before keeps the time it was first seen so; paths no longer listed
    // are forgotten (filed, taken into a run, or gone).
    void noteReady(const QHash<QString, QStringList> &readyByProfile, qint64 nowMs);
    // The profiles with ready paths among `candidates`, the one to serve
    // first at the front.
    QStringList order(const QStringList &candidates) const;
    // The profile's run starts now.
    void served(const QString &profileId, qint64 nowMs);
    // Since when the profile's recordings count as waiting: its oldest
    // ready path's time, or its last turn when that is later; -1 when it
    // has nothing ready.
    qint64 waitingSince(const QString &profileId) const;

private:
    QHash<QString, qint64> m_readySince;         // path -> first seen ready
    QHash<QString, qint64> m_oldestReady;        // profile -> its oldest ready path's time
    QHash<QString, qint64> m_lastTurn;           // profile -> start of its last run
};
