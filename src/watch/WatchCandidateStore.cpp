#include "watch/WatchCandidateStore.h"

#include "platform/NativePath.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchEvent.h"
#include "watch/WatchJsonReader.h"
#include "watch/WatchJsonWriter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

namespace {

bool isRunning(WatchCandidateState state)
{
    return state == WatchCandidateState::Recording || state == WatchCandidateState::Planning
           || state == WatchCandidateState::Transferring;
}

// A path read from the state is taken exactly as it was written: the store
// only ever writes the canonical paths it holds, and trimming, cleaning or
// resolving the text here would name another file (a name may end in a
// space). An entry whose path is empty is dropped; one whose path is not
// absolute (it would depend on the working folder) or holds a NUL (the
// system call would see a shorter name) is dropped with a log line.
bool watchStoreKeepsStoredPath(const QString &path, const char *kind)
{
    if (path.isEmpty())
        return false;
    if (path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)))
        return true;
    QString shown = NativePath::displayText(path);
    shown.replace(QChar(0), QStringLiteral("\\0"));
    qWarning("[WATCH] watch state: %s entry dropped, its path is %s: \"%s\"", kind,
             path.contains(QChar(0)) ? "holding NUL" : "not absolute", qUtf8Printable(shown));
    return false;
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

    const QJsonValue candidatesValue = object.value(QLatin1String("candidates"));
    const QJsonArray candidates = candidatesValue.isArray() ? candidatesValue.toArray() : QJsonArray();
    m_candidates.reserve(candidates.size());
    for (const QJsonValue &element : candidates) {
        const QJsonObject o = element.toObject();
        const QString path = readString(o, QLatin1String("path"));
        if (!watchStoreKeepsStoredPath(path, "candidate"))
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
        const QString path = readString(o, QLatin1String("path"));
        if (!watchStoreKeepsStoredPath(path, "baseline"))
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

// Baselines from this size on are hashed on a helper thread while the
// candidates are hashed on the caller's (a thread costs more than a small
// hash).
constexpr qsizetype kWatchStoreThreadedFill = 4096;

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

// The members of an entry, told apart by length first: the comparison runs
// eleven times per entry over tens of thousands of entries.
enum class WatchStoreField {
    Other, Path, ProfileId, State, Size, MtimeMs, StableHits, LastChangeMs, LastSampleMs, LastSource, Provider,
    LastError
};

WatchStoreField watchStoreFieldOf(QByteArrayView name)
{
    const auto equals = [name](const char *text, qsizetype length) {
        return std::memcmp(name.data(), text, size_t(length)) == 0;
    };
    switch (name.size()) {
    case 4:
        if (equals("path", 4))
            return WatchStoreField::Path;
        if (equals("size", 4))
            return WatchStoreField::Size;
        break;
    case 5:
        if (equals("state", 5))
            return WatchStoreField::State;
        break;
    case 7:
        if (equals("mtimeMs", 7))
            return WatchStoreField::MtimeMs;
        break;
    case 8:
        if (equals("provider", 8))
            return WatchStoreField::Provider;
        break;
    case 9:
        if (equals("profileId", 9))
            return WatchStoreField::ProfileId;
        if (equals("lastError", 9))
            return WatchStoreField::LastError;
        break;
    case 10:
        if (equals("stableHits", 10))
            return WatchStoreField::StableHits;
        if (equals("lastSource", 10))
            return WatchStoreField::LastSource;
        break;
    case 12:
        if (equals("lastChangeMs", 12))
            return WatchStoreField::LastChangeMs;
        if (equals("lastSampleMs", 12))
            return WatchStoreField::LastSampleMs;
        break;
    default:
        break;
    }
    return WatchStoreField::Other;
}

// A string member whose values repeat from entry to entry (the profile id,
// the state, the source): bytes seen before give the same text (shared, not
// decoded again) and the same derived value. A few values are remembered,
// since entries in hash order take turns among them (states especially).
struct WatchStoreRepeatedString
{
    static constexpr int kSlots = 8;
    struct Slot
    {
        QByteArray raw;
        QString text;
        int derived = 0;
    };
    Slot remembered[kSlots];
    int used = 0;
    int next = 0; // the slot replaced once all are taken

    // The value's derived form: remembered, or derive(text) for a value read
    // afresh (also after an error, where the text is then empty).
    template<typename Derive>
    int read(WatchJsonReader &reader, QString *out, bool *ok, Derive derive)
    {
        QByteArrayView bytes;
        const bool plain = reader.peekPlainString(&bytes);
        if (plain) {
            for (int i = 0; i < used; ++i) {
                if (bytes == remembered[i].raw) {
                    reader.consumePeekedString(bytes);
                    *out = remembered[i].text;
                    *ok = true;
                    return remembered[i].derived;
                }
            }
        }
        *ok = watchStoreReadString(reader, out);
        const int value = derive(*out);
        if (*ok && plain) {
            int index = used;
            if (used < kSlots) {
                ++used;
            } else {
                index = next;
                next = (next + 1) % kSlots;
            }
            Slot &slot = remembered[index];
            slot.raw = bytes.toByteArray();
            slot.text = *out;
            slot.derived = value;
        }
        return value;
    }
};

} // namespace

void WatchCandidateStore::appendCompactJsonMembers(QByteArray &out) const
{
    appendCompactJsonMembers(out, {});
}

bool WatchCandidateStore::appendCompactJsonMembers(QByteArray &out, const std::function<bool(QByteArray &)> &drain,
                                                   qsizetype chunkBytes) const
{
    // Each entry is written through a pointer into room at the end of out
    // (its largest possible size); `used` is how much of out holds text, and
    // out is cut to it before it is handed on and at the end. It is handed
    // on whenever a chunk is full, so a writer to a file never holds the
    // whole text.
    qsizetype used = out.size();
    const auto spill = [&out, &drain, &used, chunkBytes]() {
        if (!drain || used < chunkBytes)
            return true;
        out.resize(used);
        const bool ok = drain(out);
        used = out.size();
        return ok;
    };
    using W = WatchJsonWriter;
    const auto room = [&out, &used](qsizetype bound) {
        if (out.size() - used < bound)
            out.resize(used + bound + 256 * 1024);
        return out.data() + used;
    };
    const auto done = [&out, &used](const char *end) { used = end - out.constData(); };
    const auto text = [&](const char *literal, qsizetype length) {
        std::memcpy(room(length), literal, size_t(length));
        used += length;
    };
    // Members and keys in the order Qt's writer puts a tree's sorted keys,
    // entries in the same hash order as toJson.
    // Keys, quotes, colons, commas and braces of an entry, with slack.
    constexpr qsizetype kBaselineFrame = 64;
    constexpr qsizetype kCandidateFrame = 192;
    text("\"baseline\":[", 12);
    bool first = true;
    for (auto it = m_baseline.constBegin(); it != m_baseline.constEnd(); ++it) {
        if (!spill())
            return false;
        char *p = room(kBaselineFrame + 2 * W::MaxNumberBytes + W::maxStringBytes(it.key()));
        if (!first)
            *p++ = ',';
        first = false;
        *p++ = '{';
        p = W::putNumber(W::putKey(p, "mtimeMs", true), it->second);
        p = W::putString(W::putKey(p, "path"), it.key());
        p = W::putNumber(W::putKey(p, "size"), it->first);
        *p++ = '}';
        done(p);
    }
    text("],\"candidates\":[", 16);
    first = true;
    for (const WatchCandidate &c : m_candidates) {
        if (c.state == WatchCandidateState::Completed)
            continue;
        if (!spill())
            return false;
        const QString source = watchEventSourceId(c.lastSource);
        const QString state = writtenStateId(c.state);
        char *p = room(kCandidateFrame + 6 * W::MaxNumberBytes + W::maxStringBytes(c.lastError)
                       + W::maxStringBytes(source) + W::maxStringBytes(c.path) + W::maxStringBytes(c.profileId)
                       + W::maxStringBytes(c.provider) + W::maxStringBytes(state));
        if (!first)
            *p++ = ',';
        first = false;
        *p++ = '{';
        p = W::putNumber(W::putKey(p, "lastChangeMs", true), c.lastChangeMs);
        p = W::putString(W::putKey(p, "lastError"), c.lastError);
        p = W::putNumber(W::putKey(p, "lastSampleMs"), c.lastSampleMs);
        p = W::putString(W::putKey(p, "lastSource"), source);
        p = W::putNumber(W::putKey(p, "mtimeMs"), c.mtimeMs);
        p = W::putString(W::putKey(p, "path"), c.path);
        p = W::putString(W::putKey(p, "profileId"), c.profileId);
        p = W::putString(W::putKey(p, "provider"), c.provider);
        p = W::putNumber(W::putKey(p, "size"), c.size);
        p = W::putNumber(W::putKey(p, "stableHits"), qint64(c.stableHits));
        p = W::putString(W::putKey(p, "state"), state);
        *p++ = '}';
        done(p);
    }
    text("]", 1);
    out.resize(used);
    return true;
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

    // Entries are gathered in order first, so that the hashes can be sized
    // once; inserting in order keeps the later of two equal paths.
    QList<WatchCandidate> candidates;
    QList<WatchScanFile> baseline;
    QJsonObject others;
    QByteArrayView key;
    QByteArrayView field;
    WatchStoreRepeatedString profileMemo, stateMemo, sourceMemo;

    reader.beginObject();
    while (reader.nextMember(&key)) {
        if (key == QByteArrayView("candidates")) {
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
                WatchCandidateState stateValue = WatchCandidateState::Candidate;
                WatchEventSource sourceValue = WatchEventSource::Generic;
                WatchStoreNumberField size, mtime, hits, lastChange, lastSample;
                reader.beginObject();
                while (reader.nextMember(&field)) {
                    bool ok = true;
                    switch (watchStoreFieldOf(field)) {
                    case WatchStoreField::Path: ok = watchStoreReadString(reader, &path); break;
                    case WatchStoreField::ProfileId:
                        profileMemo.read(reader, &profileId, &ok, [](const QString &) { return 0; });
                        break;
                    case WatchStoreField::State:
                        stateValue = WatchCandidateState(stateMemo.read(reader, &state, &ok, [](const QString &id) {
                            return int(watchCandidateStateFromId(id));
                        }));
                        break;
                    case WatchStoreField::Size: ok = watchStoreReadNumber(reader, &size); break;
                    case WatchStoreField::MtimeMs: ok = watchStoreReadNumber(reader, &mtime); break;
                    case WatchStoreField::StableHits: ok = watchStoreReadNumber(reader, &hits); break;
                    case WatchStoreField::LastChangeMs: ok = watchStoreReadNumber(reader, &lastChange); break;
                    case WatchStoreField::LastSampleMs: ok = watchStoreReadNumber(reader, &lastSample); break;
                    case WatchStoreField::LastSource:
                        sourceValue = WatchEventSource(sourceMemo.read(reader, &lastSource, &ok, [](const QString &id) {
                            return int(watchEventSourceFromId(id));
                        }));
                        break;
                    case WatchStoreField::Provider: ok = watchStoreReadString(reader, &provider); break;
                    case WatchStoreField::LastError: ok = watchStoreReadString(reader, &lastError); break;
                    case WatchStoreField::Other: ok = reader.skipValue(); break;
                    }
                    if (!ok)
                        break;
                }
                if (reader.failed())
                    break;
                if (!watchStoreKeepsStoredPath(path, "candidate"))
                    continue;
                WatchCandidate c;
                c.path = std::move(path);
                c.profileId = std::move(profileId);
                c.state = isRunning(stateValue) ? WatchCandidateState::WaitingStable : stateValue;
                c.size = size.asInt64(-1);
                c.mtimeMs = mtime.asInt64(0);
                c.stableHits = hits.asWholeInt();
                c.lastChangeMs = lastChange.asInt64(0);
                c.lastSampleMs = lastSample.asInt64(0);
                c.lastSource = sourceValue;
                c.provider = std::move(provider);
                c.lastError = std::move(lastError);
                candidates.append(std::move(c));
            }
        } else if (key == QByteArrayView("baseline")) {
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
                    switch (watchStoreFieldOf(field)) {
                    case WatchStoreField::Path: ok = watchStoreReadString(reader, &path); break;
                    case WatchStoreField::Size: ok = watchStoreReadNumber(reader, &size); break;
                    case WatchStoreField::MtimeMs: ok = watchStoreReadNumber(reader, &mtime); break;
                    default: ok = reader.skipValue(); break;
                    }
                    if (!ok)
                        break;
                }
                if (reader.failed())
                    break;
                if (!watchStoreKeepsStoredPath(path, "baseline"))
                    continue;
                baseline.append({std::move(path), size.asInt64(0), mtime.asInt64(0)});
            }
        } else {
            QJsonValue value;
            if (!reader.readValue(&value))
                break;
            others.insert(QString::fromUtf8(key.data(), key.size()), value);
        }
        if (reader.failed())
            break;
    }
    if (!reader.finish())
        return refuse();
    // The two hashes are filled side by side, the baseline's on a helper
    // thread that owns its list and its hash until the join (hashing
    // 100,000 long paths is most of what is left once the text is read).
    QHash<QString, QPair<qint64, qint64>> baselineHash;
    const auto fillBaseline = [&baselineHash, &baseline]() {
        baselineHash.reserve(baseline.size());
        for (const WatchScanFile &b : std::as_const(baseline)) {
            if (!b.path.isEmpty())
                baselineHash.emplace(b.path, qMakePair(b.size, b.mtimeMs));
        }
    };
    std::thread helper;
    if (baseline.size() >= kWatchStoreThreadedFill) {
        try {
            helper = std::thread(fillBaseline);
        } catch (const std::system_error &) {
            // No thread to be had: filled below on this one.
        }
    }
    QHash<QString, WatchCandidate> candidateHash;
    candidateHash.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        WatchCandidate &c = candidates[i];
        QString path = c.path;
        candidateHash.emplace(std::move(path), std::move(c));
    }
    if (helper.joinable())
        helper.join();
    else
        fillBaseline();
    m_candidates = std::move(candidateHash);
    m_baseline = std::move(baselineHash);
    if (otherMembers)
        *otherMembers = others;
    return true;
}
