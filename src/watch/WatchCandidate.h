#pragma once

#include "watch/WatchCandidateState.h"
#include "watch/WatchEventSource.h"

#include <QString>

// The folder watch's record of one file: who owns it, where it stands and
// what was last observed of it. Sizes and times come from file metadata.
struct WatchCandidate
{
    QString path;      // canonical form; also the record's key in the store
    QString profileId; // empty: owned by no profile
    WatchCandidateState state = WatchCandidateState::Candidate;
    qint64 size = -1;  // -1: not yet observed
    qint64 mtimeMs = 0; // 0: not yet observed
    int stableHits = 0;
    qint64 lastChangeMs = 0;
    qint64 lastSampleMs = 0; // 0: never sampled
    WatchEventSource lastSource = WatchEventSource::Scan;
    QString provider;
    QString lastError;

    bool operator==(const WatchCandidate &other) const = default;
};
