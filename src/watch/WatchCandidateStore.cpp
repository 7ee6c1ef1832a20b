// The records of WatchCandidateStore: candidates filed from recorder events
// and scans, their states, the baseline and the questions asked of them.

#include "watch/WatchCandidateStore.h"

#include "watch/WatchCanonicalPath.h"
#include "watch/WatchEvent.h"

#include <QDateTime>
#include <QSet>

namespace {

bool modeTransfers(WatchExecutionMode mode)
{
    return mode == WatchExecutionMode::Move || mode == WatchExecutionMode::CopyTest;
}

} // namespace

WatchCandidate *WatchCandidateStore::find(const QString &path)
{
    auto it = m_candidates.find(path);
    return it == m_candidates.end() ? nullptr : &it.value();
}

const WatchCandidate *WatchCandidateStore::find(const QString &path) const
{
    auto it = m_candidates.constFind(path);
    return it == m_candidates.constEnd() ? nullptr : &it.value();
}

void WatchCandidateStore::setState(const QString &path, WatchCandidateState state, const QString &error)
{
    if (WatchCandidate *candidate = find(path)) {
        candidate->state = state;
        candidate->lastError = error;
    }
}

void WatchCandidateStore::upsert(const WatchCandidate &candidate)
{
    m_candidates.insert(candidate.path, candidate);
}

void WatchCandidateStore::remove(const QString &path)
{
    m_candidates.remove(path);
    m_baseline.remove(path);
    m_seenOn.remove(path);
    m_missingSince.remove(path);
}

void WatchCandidateStore::ingestEvent(const WatchEvent &event, const QString &profileId)
{
    const QString path = watchCanonicalPath(event.path);
    if (path.isEmpty() || isOwnedByOtherProfile(path, profileId))
        return;

    WatchCandidate record;
    if (const WatchCandidate *stored = find(path)) {
        record = *stored;
    } else {
        record.path = path;
        record.lastChangeMs = QDateTime::currentMSecsSinceEpoch();
    }
    record.profileId = profileId;
    record.lastSource = event.source;
    record.provider = event.provider;
    record.lastError.clear();

    if (event.kind == WatchEventKind::Started) {
        record.state = WatchCandidateState::Recording;
    } else if (event.kind == WatchEventKind::Failed || !event.success) {
        record.state = WatchCandidateState::Ignored;
        record.lastError = event.detail;
    } else {
        const bool underway = record.state == WatchCandidateState::Ready
                              || record.state == WatchCandidateState::Planning
                              || record.state == WatchCandidateState::Transferring;
        if (!underway)
            record.state = WatchCandidateState::WaitingStable;
        record.stableHits = 0;
    }
    upsert(record);
}

int WatchCandidateStore::applyScannedFiles(const QString &profileId, const QList<WatchScanFile> &files,
                                           WatchScanKind kind, bool firstRun, bool processExistingOnStart,
                                           WatchExecutionMode mode, qint64 baselineUntilMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const WatchEventSource source = kind == WatchScanKind::Startup ? WatchEventSource::Startup
                                                                    : WatchEventSource::Scan;
    const bool baselineOnly = kind == WatchScanKind::Startup && firstRun && !processExistingOnStart;
    const bool includeExisting = kind == WatchScanKind::IncludeExisting;
    int count = 0;

    for (const WatchScanFile &file : files) {
        if (file.path.isEmpty() || file.size <= 0 || isOwnedByOtherProfile(file.path, profileId))
            continue;

        auto it = m_candidates.find(file.path);
        if (it == m_candidates.end()) {
            if (baselineOnly && file.mtimeMs <= baselineUntilMs) {
                m_baseline.insert(file.path, qMakePair(file.size, file.mtimeMs));
                continue;
            }
            if (!includeExisting && isBaselineUnchanged(file.path, file.size, file.mtimeMs))
                continue;
            WatchCandidate fresh;
            fresh.path = file.path;
            fresh.profileId = profileId;
            fresh.state = WatchCandidateState::WaitingStable;
            fresh.size = file.size;
            fresh.mtimeMs = file.mtimeMs;
            fresh.lastChangeMs = now;
            fresh.lastSource = source;
            m_candidates.insert(file.path, fresh);
            if (includeExisting)
                m_baseline.remove(file.path);
            ++count;
            continue;
        }

        WatchCandidate &stored = it.value();
        const bool changed = stored.size != file.size || stored.mtimeMs != file.mtimeMs;
        auto requeue = [&] {
            stored.path = file.path;
            stored.profileId = profileId;
            stored.state = WatchCandidateState::WaitingStable;
            stored.size = file.size;
            stored.mtimeMs = file.mtimeMs;
            stored.lastChangeMs = now;
            stored.stableHits = 0;
            stored.lastSource = source;
            stored.lastError.clear();
            if (includeExisting)
                m_baseline.remove(file.path);
            ++count;
        };

        switch (stored.state) {
        case WatchCandidateState::Recording:
        case WatchCandidateState::Planning:
        case WatchCandidateState::Transferring:
            stored.size = file.size;
            stored.mtimeMs = file.mtimeMs;
            break;
        case WatchCandidateState::Completed:
            if (changed)
                requeue();
            break;
        case WatchCandidateState::Failed:
            if (includeExisting || changed)
                requeue();
            break;
        case WatchCandidateState::SkippedConflict:
        case WatchCandidateState::Ignored:
            if (includeExisting)
                requeue();
            break;
        case WatchCandidateState::PreviewCompleted:
            if (changed) {
                requeue();
            } else if (modeTransfers(mode) || includeExisting) {
                stored.profileId = profileId;
                stored.state = WatchCandidateState::WaitingStable;
                stored.stableHits = 0;
                stored.lastChangeMs = now;
                stored.lastSource = source;
                stored.lastError.clear();
                m_baseline.remove(file.path);
                ++count;
            }
            break;
        default: // candidate, waitingStable, ready, skippedChanged
            stored.profileId = profileId;
            if (changed) {
                stored.stableHits = 0;
                stored.size = file.size;
                stored.mtimeMs = file.mtimeMs;
                stored.lastChangeMs = now;
                if (stored.state == WatchCandidateState::Ready)
                    stored.state = WatchCandidateState::WaitingStable;
            }
            break;
        }
    }
    noteListed(files);
    return count;
}

void WatchCandidateStore::noteListed(const QList<WatchScanFile> &files)
{
    // A file seen again at its path, unchanged, on another device number:
    // its file system was mounted again under a new number (a network share,
    // a btrfs volume or a drive plugged into another port get one at every
    // mount). Another file at that path (a recording made into the empty
    // folder of a drive that is out) proves nothing.
    QHash<quint64, quint64> renumbered;
    for (const WatchScanFile &file : files) {
        if (!m_missingSince.isEmpty())
            m_missingSince.remove(file.path);
        if (file.device == 0)
            continue;
        auto it = m_seenOn.find(file.path);
        if (it != m_seenOn.end()) {
            if (it.value() != file.device && isBaselineUnchanged(file.path, file.size, file.mtimeMs))
                renumbered.insert(it.value(), file.device);
            it.value() = file.device;
        } else if (m_baseline.contains(file.path) || m_candidates.contains(file.path)) {
            m_seenOn.insert(file.path, file.device);
        }
    }
    if (renumbered.isEmpty())
        return;
    // The files that were not listed were last seen on that file system too:
    // judged by its old number, one deleted from it would count as out of
    // reach, and its entry stay for good.
    QSet<QString> listed;
    for (const WatchScanFile &file : files)
        listed.insert(file.path);
    for (auto it = m_seenOn.begin(); it != m_seenOn.end(); ++it) {
        const auto renumber = renumbered.constFind(it.value());
        if (renumber != renumbered.constEnd() && !listed.contains(it.key()))
            it.value() = renumber.value();
    }
}

int WatchCandidateStore::requeuePreviewCompleted(const QString &profileId, WatchExecutionMode mode)
{
    if (!modeTransfers(mode))
        return 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int count = 0;
    for (auto it = m_candidates.begin(); it != m_candidates.end(); ++it) {
        WatchCandidate &candidate = it.value();
        if (candidate.profileId != profileId || candidate.state != WatchCandidateState::PreviewCompleted)
            continue;
        candidate.state = WatchCandidateState::WaitingStable;
        candidate.stableHits = 0;
        candidate.lastChangeMs = now;
        candidate.lastError.clear();
        m_baseline.remove(it.key());
        ++count;
    }
    return count;
}

void WatchCandidateStore::markBaseline(const QString &path, const QString &profileId, qint64 size,
                                       qint64 mtimeMs, quint64 device)
{
    Q_UNUSED(profileId)
    m_baseline.insert(path, qMakePair(size, mtimeMs));
    if (device != 0)
        m_seenOn.insert(path, device);
    m_missingSince.remove(path);
}

bool WatchCandidateStore::isSettled(const QString &path) const
{
    if (m_baseline.contains(path))
        return true;
    const WatchCandidate *candidate = find(path);
    // Ignored alone: a recording whose file went before it was filed, or
    // one its recorder reported as failed; nothing of it was filed.
    return candidate && !watchCandidateStateIsOpen(candidate->state)
           && candidate->state != WatchCandidateState::Ignored;
}

quint64 WatchCandidateStore::seenOn(const QString &path) const
{
    return m_seenOn.value(path, 0);
}

qint64 WatchCandidateStore::missingSince(const QString &path) const
{
    return m_missingSince.value(path, 0);
}

void WatchCandidateStore::setMissingSince(const QString &path, qint64 ms)
{
    if (ms == 0) {
        m_missingSince.remove(path);
        return;
    }
    if (m_candidates.contains(path) || m_baseline.contains(path))
        m_missingSince.insert(path, ms);
}

QStringList WatchCandidateStore::missingPathsBelow(const QString &folder) const
{
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (auto it = m_missingSince.keyBegin(); it != m_missingSince.keyEnd(); ++it) {
        if (it->startsWith(prefix))
            paths.append(*it);
    }
    return paths;
}

bool WatchCandidateStore::isBaselineUnchanged(const QString &path, qint64 size, qint64 mtimeMs) const
{
    auto it = m_baseline.constFind(path);
    return it != m_baseline.constEnd() && it->first == size && it->second == mtimeMs;
}

bool WatchCandidateStore::hasBaseline(const QString &path) const
{
    return m_baseline.contains(path);
}

int WatchCandidateStore::baselineCount() const
{
    return int(m_baseline.size());
}

QList<WatchScanFile> WatchCandidateStore::baselineEntries() const
{
    QList<WatchScanFile> entries;
    entries.reserve(m_baseline.size());
    for (auto it = m_baseline.constBegin(); it != m_baseline.constEnd(); ++it)
        entries.append(WatchScanFile{it.key(), it->first, it->second});
    return entries;
}

bool WatchCandidateStore::isOwnedByOtherProfile(const QString &path, const QString &profileId) const
{
    const WatchCandidate *candidate = find(path);
    return candidate && !candidate->profileId.isEmpty() && candidate->profileId != profileId
           && watchCandidateStateIsOpen(candidate->state);
}

QStringList WatchCandidateStore::unlistedPathsBelow(const QString &folder, const QList<WatchScanFile> &files) const
{
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Count first, without building anything: when the entries below the
    // folder are exactly those the scan listed, none is missing from it.
    qsizetype listed = 0;
    for (const WatchScanFile &file : files) {
        if (file.path.startsWith(prefix))
            listed += qsizetype(m_candidates.contains(file.path)) + qsizetype(m_baseline.contains(file.path));
    }
    qsizetype below = 0;
    for (auto it = m_candidates.keyBegin(); it != m_candidates.keyEnd(); ++it)
        below += qsizetype(it->startsWith(prefix));
    for (auto it = m_baseline.keyBegin(); it != m_baseline.keyEnd(); ++it)
        below += qsizetype(it->startsWith(prefix));
    if (below == listed)
        return paths;

    QSet<QString> seen;
    seen.reserve(files.size());
    for (const WatchScanFile &file : files)
        seen.insert(file.path);
    for (auto it = m_candidates.keyBegin(); it != m_candidates.keyEnd(); ++it) {
        if (it->startsWith(prefix) && !seen.contains(*it)) {
            seen.insert(*it);
            paths.append(*it);
        }
    }
    for (auto it = m_baseline.keyBegin(); it != m_baseline.keyEnd(); ++it) {
        if (it->startsWith(prefix) && !seen.contains(*it)) {
            seen.insert(*it);
            paths.append(*it);
        }
    }
    return paths;
}

QStringList WatchCandidateStore::readyPaths(const QString &profileId) const
{
    QStringList paths;
    for (const WatchCandidate &candidate : m_candidates) {
        if (candidate.profileId == profileId && candidate.state == WatchCandidateState::Ready)
            paths.append(candidate.path);
    }
    paths.sort(Qt::CaseSensitive);
    return paths;
}

QList<WatchCandidate> WatchCandidateStore::candidatesForProfile(const QString &profileId) const
{
    QList<WatchCandidate> result;
    for (const WatchCandidate &candidate : m_candidates) {
        if (candidate.profileId == profileId)
            result.append(candidate);
    }
    return result;
}

QList<WatchCandidate> WatchCandidateStore::all() const
{
    return m_candidates.values();
}

int WatchCandidateStore::count() const
{
    return int(m_candidates.size());
}
