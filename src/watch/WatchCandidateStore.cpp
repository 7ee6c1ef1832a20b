#include "watch/WatchCandidateStore.h"

#include "watch/WatchCanonicalPath.h"
#include "watch/WatchCanonicalPathCache.h"
#include "watch/WatchEvent.h"
#include "watch/WatchJsonReader.h"
#include "watch/WatchJsonWriter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

bool isRunning(WatchCandidateState state)
{
    return state == WatchCandidateState::Recording || state == WatchCandidateState::Planning
           || state == WatchCandidateState::Transferring;
}

bool modeTransfers(WatchExecutionMode mode)
{
    return mode == WatchExecutionMode::Move || mode == WatchExecutionMode::CopyTest;
}

// A JSON number truncated toward zero to qint64. Anything else, and numbers
// that no qint64 holds (1e300, infinities, NaN), give the fallback: a cast
// of such a double would be undefined.
qint64 readInt64(const QJsonValue &value, qint64 fallback)
{
    if (value.type() != QJsonValue::Double)
        return fallback;
    constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(kSentinel);
    if (exact != kSentinel)
        return exact;
    const double d = value.toDouble();
    // 2^63 is exactly representable; every double below it and at or above
    // -2^63 truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || d >= kLimit || d < -kLimit)
        return fallback;
    return qint64(std::trunc(d));
}

// A whole number in int range; fractions and anything else give 0.
int readWholeInt(const QJsonValue &value)
{
    if (value.type() != QJsonValue::Double)
        return 0;
    constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(kSentinel);
    if (exact == kSentinel || exact < std::numeric_limits<int>::min()
        || exact > std::numeric_limits<int>::max())
        return 0;
    return int(exact);
}

QString readString(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString writtenStateId(WatchCandidateState state)
{
    if (isRunning(state))
        return watchCandidateStateId(WatchCandidateState::WaitingStable);
    return watchCandidateStateId(state);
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
                                           WatchExecutionMode mode)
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
            if (baselineOnly) {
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
    return count;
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
                                       qint64 mtimeMs)
{
    Q_UNUSED(profileId)
    m_baseline.insert(path, qMakePair(size, mtimeMs));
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

QJsonObject WatchCandidateStore::toJson() const
{
    QJsonArray candidates;
    for (const WatchCandidate &c : m_candidates) {
        if (c.state == WatchCandidateState::Completed)
            continue;
        // Paths that are not valid UTF-8 hold lone surrogates (NativePath's
        // escape form); Qt's JSON writer keeps them as "\udcXX" escapes and
        // its reader restores them, so the bytes survive the file.
        // Keys in the object's own sorted order: each insert then appends
        // instead of moving the keys already there.
        QJsonObject o;
        o.insert(QLatin1String("lastChangeMs"), c.lastChangeMs);
        o.insert(QLatin1String("lastError"), c.lastError);
        o.insert(QLatin1String("lastSampleMs"), c.lastSampleMs);
        o.insert(QLatin1String("lastSource"), watchEventSourceId(c.lastSource));
        o.insert(QLatin1String("mtimeMs"), c.mtimeMs);
        o.insert(QLatin1String("path"), c.path);
        o.insert(QLatin1String("profileId"), c.profileId);
        o.insert(QLatin1String("provider"), c.provider);
        o.insert(QLatin1String("size"), c.size);
        o.insert(QLatin1String("stableHits"), c.stableHits);
        o.insert(QLatin1String("state"), writtenStateId(c.state));
        candidates.append(o);
    }
    QJsonArray baseline;
    for (auto it = m_baseline.constBegin(); it != m_baseline.constEnd(); ++it) {
        QJsonObject o;
        o.insert(QLatin1String("mtimeMs"), it->second);
        o.insert(QLatin1String("path"), it.key());
        o.insert(QLatin1String("size"), it->first);
        baseline.append(o);
    }
    QJsonObject object;
    object.insert(QLatin1String("candidates"), candidates);
    object.insert(QLatin1String("baseline"), baseline);
    return object;
}

void WatchCandidateStore::loadFromJson(const QJsonObject &object)
{
    m_candidates.clear();
    m_baseline.clear();
    WatchCanonicalPathCache canonical;

    const QJsonValue candidatesValue = object.value(QLatin1String("candidates"));
    const QJsonArray candidates = candidatesValue.isArray() ? candidatesValue.toArray() : QJsonArray();
    m_candidates.reserve(candidates.size());
    for (const QJsonValue &element : candidates) {
        const QJsonObject o = element.toObject();
        const QString path = canonical.canonical(readString(o, QLatin1String("path")));
        if (path.isEmpty())
            continue;
        WatchCandidate c;
        c.path = path;
        c.profileId = readString(o, QLatin1String("profileId"));
        c.state = watchCandidateStateFromId(readString(o, QLatin1String("state")));
        if (isRunning(c.state))
            c.state = WatchCandidateState::WaitingStable;
        c.size = readInt64(o.value(QLatin1String("size")), -1);
        c.mtimeMs = readInt64(o.value(QLatin1String("mtimeMs")), 0);
        c.stableHits = readWholeInt(o.value(QLatin1String("stableHits")));
        c.lastChangeMs = readInt64(o.value(QLatin1String("lastChangeMs")), 0);
        c.lastSampleMs = readInt64(o.value(QLatin1String("lastSampleMs")), 0);
        c.lastSource = watchEventSourceFromId(readString(o, QLatin1String("lastSource")));
        c.provider = readString(o, QLatin1String("provider"));
        c.lastError = readString(o, QLatin1String("lastError"));
        m_candidates.insert(path, c);
    }

    const QJsonValue baselineValue = object.value(QLatin1String("baseline"));
    const QJsonArray baseline = baselineValue.isArray() ? baselineValue.toArray() : QJsonArray();
    m_baseline.reserve(baseline.size());
    for (const QJsonValue &element : baseline) {
        const QJsonObject o = element.toObject();
        const QString path = canonical.canonical(readString(o, QLatin1String("path")));
        if (path.isEmpty())
            continue;
        m_baseline.insert(path, qMakePair(readInt64(o.value(QLatin1String("size")), 0),
                                          readInt64(o.value(QLatin1String("mtimeMs")), 0)));
    }
}

// --- the same form as text -------------------------------------------------

namespace {

// The reader's number as QJsonValue::toInteger would give it: a whole
// number that a qint64 holds, or nothing.
bool watchStoreWholeNumber(const WatchJsonReader::Number &n, qint64 *out)
{
    if (n.isInteger) {
        *out = n.integer;
        return true;
    }
    const double d = n.value;
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || d >= kLimit || d < -kLimit || std::trunc(d) != d)
        return false;
    *out = qint64(d);
    return true;
}

// A member value as readInt64 reads it from a tree: numbers truncated toward
// zero when a qint64 holds them, anything else the fallback.
struct WatchStoreNumberField
{
    bool isNumber = false;
    WatchJsonReader::Number number;

    qint64 asInt64(qint64 fallback) const
    {
        if (!isNumber)
            return fallback;
        qint64 whole = 0;
        if (watchStoreWholeNumber(number, &whole))
            return whole;
        const double d = number.value;
        constexpr double kLimit = 9223372036854775808.0;
        if (!std::isfinite(d) || d >= kLimit || d < -kLimit)
            return fallback;
        return qint64(std::trunc(d));
    }
    int asWholeInt() const
    {
        qint64 whole = 0;
        if (!isNumber || !watchStoreWholeNumber(number, &whole) || whole < std::numeric_limits<int>::min()
            || whole > std::numeric_limits<int>::max())
            return 0;
        return int(whole);
    }
};

// Reads one member value: a string of the wanted type or the empty text;
// a number or "not a number". Either way the value is consumed, so a later
// member of the same name replaces an earlier one as in a tree.
bool watchStoreReadString(WatchJsonReader &reader, QString *out)
{
    if (reader.peek() == WatchJsonReader::Kind::String)
        return reader.readString(out);
    out->clear();
    return reader.skipValue();
}

bool watchStoreReadNumber(WatchJsonReader &reader, WatchStoreNumberField *out)
{
    if (reader.peek() == WatchJsonReader::Kind::Number) {
        out->isNumber = true;
        return reader.readNumber(&out->number);
    }
    out->isNumber = false;
    return reader.skipValue();
}

} // namespace

void WatchCandidateStore::appendCompactJsonMembers(QByteArray &out) const
{
    // Members and keys in the order Qt's writer puts a tree's sorted keys,
    // entries in the same hash order as toJson.
    out.append("\"baseline\":[");
    bool first = true;
    for (auto it = m_baseline.constBegin(); it != m_baseline.constEnd(); ++it) {
        out.append(first ? "{" : ",{", first ? 1 : 2);
        first = false;
        WatchJsonWriter::appendMember(out, "mtimeMs", it->second, true);
        WatchJsonWriter::appendMember(out, "path", it.key());
        WatchJsonWriter::appendMember(out, "size", it->first);
        out.append('}');
    }
    out.append("],\"candidates\":[");
    first = true;
    for (const WatchCandidate &c : m_candidates) {
        if (c.state == WatchCandidateState::Completed)
            continue;
        out.append(first ? "{" : ",{", first ? 1 : 2);
        first = false;
        WatchJsonWriter::appendMember(out, "lastChangeMs", c.lastChangeMs, true);
        WatchJsonWriter::appendMember(out, "lastError", c.lastError);
        WatchJsonWriter::appendMember(out, "lastSampleMs", c.lastSampleMs);
        WatchJsonWriter::appendMember(out, "lastSource", watchEventSourceId(c.lastSource));
        WatchJsonWriter::appendMember(out, "mtimeMs", c.mtimeMs);
        WatchJsonWriter::appendMember(out, "path", c.path);
        WatchJsonWriter::appendMember(out, "profileId", c.profileId);
        WatchJsonWriter::appendMember(out, "provider", c.provider);
        WatchJsonWriter::appendMember(out, "size", c.size);
        WatchJsonWriter::appendMember(out, "stableHits", qint64(c.stableHits));
        WatchJsonWriter::appendMember(out, "state", writtenStateId(c.state));
        out.append('}');
    }
    out.append(']');
}

QByteArray WatchCandidateStore::toCompactJson() const
{
    QByteArray out;
    // Paths dominate; about 200 bytes of keys and numbers per candidate.
    out.reserve(32 + m_candidates.size() * 360 + m_baseline.size() * 180);
    out.append('{');
    appendCompactJsonMembers(out);
    out.append('}');
    return out;
}

bool WatchCandidateStore::loadFromJsonBytes(const QByteArray &json, QJsonObject *otherMembers, QString *error,
                                            bool *wrongRoot)
{
    if (wrongRoot)
        *wrongRoot = false;
    WatchJsonReader reader(json);
    const auto refuse = [&reader, error]() {
        if (error)
            *error = reader.failed() ? reader.errorString() : QStringLiteral("not a JSON object");
        return false;
    };
    if (reader.peek() != WatchJsonReader::Kind::Object) {
        // Valid JSON of another kind is the wrong root; anything else is not JSON.
        if (reader.skipValue() && reader.finish() && wrongRoot)
            *wrongRoot = true;
        return refuse();
    }

    QHash<QString, WatchCandidate> candidates;
    QHash<QString, QPair<qint64, qint64>> baseline;
    QJsonObject others;
    WatchCanonicalPathCache canonical;
    QByteArray key;
    QByteArray field;

    reader.beginObject();
    while (reader.nextMember(&key)) {
        if (key == "candidates") {
            candidates.clear();
            if (reader.peek() != WatchJsonReader::Kind::Array) {
                if (!reader.skipValue())
                    break;
                continue;
            }
            reader.beginArray();
            while (reader.nextElement()) {
                if (reader.peek() != WatchJsonReader::Kind::Object) {
                    if (!reader.skipValue())
                        break;
                    continue;
                }
                QString path, profileId, state, lastSource, provider, lastError;
                WatchStoreNumberField size, mtime, hits, lastChange, lastSample;
                reader.beginObject();
                while (reader.nextMember(&field)) {
                    bool ok = true;
                    if (field == "path")
                        ok = watchStoreReadString(reader, &path);
                    else if (field == "profileId")
                        ok = watchStoreReadString(reader, &profileId);
                    else if (field == "state")
                        ok = watchStoreReadString(reader, &state);
                    else if (field == "size")
                        ok = watchStoreReadNumber(reader, &size);
                    else if (field == "mtimeMs")
                        ok = watchStoreReadNumber(reader, &mtime);
                    else if (field == "stableHits")
                        ok = watchStoreReadNumber(reader, &hits);
                    else if (field == "lastChangeMs")
                        ok = watchStoreReadNumber(reader, &lastChange);
                    else if (field == "lastSampleMs")
                        ok = watchStoreReadNumber(reader, &lastSample);
                    else if (field == "lastSource")
                        ok = watchStoreReadString(reader, &lastSource);
                    else if (field == "provider")
                        ok = watchStoreReadString(reader, &provider);
                    else if (field == "lastError")
                        ok = watchStoreReadString(reader, &lastError);
                    else
                        ok = reader.skipValue();
                    if (!ok)
                        break;
                }
                if (reader.failed())
                    break;
                const QString canonicalPath = canonical.canonical(path);
                if (canonicalPath.isEmpty())
                    continue;
                WatchCandidate c;
                c.path = canonicalPath;
                c.profileId = profileId;
                c.state = watchCandidateStateFromId(state);
                if (isRunning(c.state))
                    c.state = WatchCandidateState::WaitingStable;
                c.size = size.asInt64(-1);
                c.mtimeMs = mtime.asInt64(0);
                c.stableHits = hits.asWholeInt();
                c.lastChangeMs = lastChange.asInt64(0);
                c.lastSampleMs = lastSample.asInt64(0);
                c.lastSource = watchEventSourceFromId(lastSource);
                c.provider = provider;
                c.lastError = lastError;
                candidates.insert(canonicalPath, c);
            }
        } else if (key == "baseline") {
            baseline.clear();
            if (reader.peek() != WatchJsonReader::Kind::Array) {
                if (!reader.skipValue())
                    break;
                continue;
            }
            reader.beginArray();
            while (reader.nextElement()) {
                if (reader.peek() != WatchJsonReader::Kind::Object) {
                    if (!reader.skipValue())
                        break;
                    continue;
                }
                QString path;
                WatchStoreNumberField size, mtime;
                reader.beginObject();
                while (reader.nextMember(&field)) {
                    bool ok = true;
                    if (field == "path")
                        ok = watchStoreReadString(reader, &path);
                    else if (field == "size")
                        ok = watchStoreReadNumber(reader, &size);
                    else if (field == "mtimeMs")
                        ok = watchStoreReadNumber(reader, &mtime);
                    else
                        ok = reader.skipValue();
                    if (!ok)
                        break;
                }
                if (reader.failed())
                    break;
                const QString canonicalPath = canonical.canonical(path);
                if (canonicalPath.isEmpty())
                    continue;
                baseline.insert(canonicalPath, qMakePair(size.asInt64(0), mtime.asInt64(0)));
            }
        } else {
            QJsonValue value;
            if (!reader.readValue(&value))
                break;
            others.insert(QString::fromUtf8(key), value);
        }
        if (reader.failed())
            break;
    }
    if (!reader.finish())
        return refuse();
    m_candidates = std::move(candidates);
    m_baseline = std::move(baseline);
    if (otherMembers)
        *otherMembers = others;
    return true;
}
