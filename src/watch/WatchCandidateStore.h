#pragma once

#include "watch/WatchCandidate.h"
#include "watch/WatchExecutionMode.h"
#include "watch/WatchScanFile.h"
#include "watch/WatchScanKind.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

struct WatchEvent;

// The folder watch's memory of every file it is interested in, and the
// baseline of handled or pre-existing files that scans must not offer again
// while their size and time stay exactly the same. Paths are keys compared
// exactly, so every path arrives in the canonical form. A plain value used on
// the watch service's thread only; no lock, no signals.
class WatchCandidateStore
{
public:
    // The stored record, for in-place updates by the stability pass; valid
    // until the next insertion or removal.
    WatchCandidate *find(const QString &path);
    const WatchCandidate *find(const QString &path) const;
    void setState(const QString &path, WatchCandidateState state, const QString &error);
    void upsert(const WatchCandidate &candidate);
    // Drops the candidate and the baseline entry of the path.
    void remove(const QString &path);

    void ingestEvent(const WatchEvent &event, const QString &profileId);
    // Returns how many candidates were created or put back to waitingStable.
    // A first run's file changed after baselineUntilMs (epoch ms) came after
    // the watch had begun: it is a candidate, not part of the baseline.
    int applyScannedFiles(const QString &profileId, const QList<WatchScanFile> &files,
                          WatchScanKind kind, bool firstRun, bool processExistingOnStart,
                          WatchExecutionMode mode,
                          qint64 baselineUntilMs = std::numeric_limits<qint64>::max());
    int requeuePreviewCompleted(const QString &profileId, WatchExecutionMode mode);

    // The profile id is accepted for the callers' symmetry; the baseline is
    // keyed by path alone. device: the file system the file lies on (0: not
    // known), kept as where it was last seen.
    void markBaseline(const QString &path, const QString &profileId, qint64 size, qint64 mtimeMs,
                      quint64 device = 0);
    bool isBaselineUnchanged(const QString &path, qint64 size, qint64 mtimeMs) const;
    bool hasBaseline(const QString &path) const;
    int baselineCount() const;
    // Every baseline entry (path, size, time), in no particular order.
    QList<WatchScanFile> baselineEntries() const;
    bool isOwnedByOtherProfile(const QString &path, const QString &profileId) const;
    // The paths of candidates and baseline entries below the canonical
    // folder that a scan of it did not list, each once, in no particular
    // order. Compared as the store compares paths: exactly, by text. Cheap
    // when every entry below the folder was listed (the usual rescan).
    QStringList unlistedPathsBelow(const QString &folder, const QList<WatchScanFile> &files) const;

    // Whether the path's entry keeps its file from being taken again (a
    // baseline entry, or a candidate released for another reason than its
    // file going missing before it was filed: completed, failed, skipped as
    // a conflict, previewed). Such an entry goes only when its file is gone
    // for good; an open or ignored candidate alone goes when its file does.
    bool isSettled(const QString &path) const;
    // The file system (st_dev) the path's file was last seen on by a scan
    // or when it was filed; 0 when not known (a state of an older version).
    quint64 seenOn(const QString &path) const;
    // When the path's file was first found missing (epoch milliseconds; 0:
    // not missing). Kept in the state, so a retention counts across
    // restarts. Set only for a path that has an entry; 0 clears.
    qint64 missingSince(const QString &path) const;
    void setMissingSince(const QString &path, qint64 ms);
    // The paths below the canonical folder that are marked missing.
    QStringList missingPathsBelow(const QString &folder) const;

    // The profile's ready paths in UTF-16 code-unit order.
    QStringList readyPaths(const QString &profileId) const;
    QList<WatchCandidate> candidatesForProfile(const QString &profileId) const;
    QList<WatchCandidate> all() const;
    int count() const;

    // {"candidates": [...], "baseline": [...]}; an entry also holds "device"
    // and "missingSinceMs" when they are known for its path (seenOn,
    // missingSince); completed records are not
    // written, and records caught mid-way (recording, planning, transferring)
    // are written as waitingStable, so a restart measures them again.
    QJsonObject toJson() const;
    // Replaces everything with what the object holds. Never fails: wrong
    // types and numbers out of a field's range read as the field's default.
    // Paths are taken exactly as written (they were canonical when saved);
    // entries whose path is empty, not absolute or holds a NUL are dropped,
    // the last two with a log line.
    void loadFromJson(const QJsonObject &object);

    // The same form written and read as text without a QJsonObject tree in
    // between, for the state file (tens of thousands of entries). toCompactJson gives exactly the bytes of
    // QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
    // appendCompactJsonMembers writes its two members ("baseline":[...],
    // "candidates":[...]) into an object being written.
    QByteArray toCompactJson() const;
    void appendCompactJsonMembers(QByteArray &out) const;
    // The same for a writer to a file: whenever out holds chunkBytes or
    // more, drain takes its bytes (and clears it); a false answer stops the
    // writing and is returned.
    bool appendCompactJsonMembers(QByteArray &out, const std::function<bool(QByteArray &)> &drain,
                                  qsizetype chunkBytes = 1 << 20) const;
    // Reads any JSON text whose root is an object as loadFromJson reads that
    // object. False, with the store untouched, when the text is not JSON or
    // its root is not an object (wrongRoot then tells which); the root's
    // other members go to otherMembers.
    bool loadFromJsonBytes(const QByteArray &json, QJsonObject *otherMembers = nullptr, QString *error = nullptr,
                           bool *wrongRoot = nullptr);

private:
    // A listed file is there: where it lies is noted and it is no longer missing.
    void noteListed(const QList<WatchScanFile> &files);

    QHash<QString, WatchCandidate> m_candidates;
    QHash<QString, QPair<qint64, qint64>> m_baseline;
    // By path, for a candidate, a baseline entry or both; written with each.
    QHash<QString, quint64> m_seenOn;
    QHash<QString, qint64> m_missingSince;
};
