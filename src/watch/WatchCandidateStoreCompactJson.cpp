// WatchCandidateStore written and read as compact JSON text without an object
// tree in between: the state file, with tens of thousands of entries.

#include "watch/WatchCandidateStore.h"

#include "watch/WatchCandidateStoreInternal.h"
#include "watch/WatchJsonReader.h"
#include "watch/WatchJsonWriter.h"

#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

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
    LastError, Device, MissingSinceMs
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
    case 6:
        if (equals("device", 6))
            return WatchStoreField::Device;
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
    case 14:
        if (equals("missingSinceMs", 14))
            return WatchStoreField::MissingSinceMs;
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
    constexpr qsizetype kBaselineFrame = 96;
    constexpr qsizetype kCandidateFrame = 224;
    // The optional members of an entry's path, each written only when known.
    const auto putDevice = [this](char *p, const QString &path, bool first) {
        const quint64 device = m_seenOn.value(path, 0);
        return device != 0 ? W::putNumber(W::putKey(p, "device", first), qint64(device)) : p;
    };
    const auto putMissingSince = [this](char *p, const QString &path, bool first) {
        const qint64 since = m_missingSince.value(path, 0);
        return since != 0 ? W::putNumber(W::putKey(p, "missingSinceMs", first), since) : p;
    };
    text("\"baseline\":[", 12);
    bool first = true;
    for (auto it = m_baseline.constBegin(); it != m_baseline.constEnd(); ++it) {
        if (!spill())
            return false;
        char *p = room(kBaselineFrame + 4 * W::MaxNumberBytes + W::maxStringBytes(it.key()));
        if (!first)
            *p++ = ',';
        first = false;
        *p++ = '{';
        char *const open = p;
        p = putDevice(p, it.key(), true);
        p = putMissingSince(p, it.key(), p == open);
        p = W::putNumber(W::putKey(p, "mtimeMs", p == open), it->second);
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
        const QString state = WatchCandidateStoreInternal::writtenStateId(c.state);
        char *p = room(kCandidateFrame + 8 * W::MaxNumberBytes + W::maxStringBytes(c.lastError)
                       + W::maxStringBytes(source) + W::maxStringBytes(c.path) + W::maxStringBytes(c.profileId)
                       + W::maxStringBytes(c.provider) + W::maxStringBytes(state));
        if (!first)
            *p++ = ',';
        first = false;
        *p++ = '{';
        char *const open = p;
        p = putDevice(p, c.path, true);
        p = W::putNumber(W::putKey(p, "lastChangeMs", p == open), c.lastChangeMs);
        p = W::putString(W::putKey(p, "lastError"), c.lastError);
        p = W::putNumber(W::putKey(p, "lastSampleMs"), c.lastSampleMs);
        p = W::putString(W::putKey(p, "lastSource"), source);
        p = putMissingSince(p, c.path, false);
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
    // Where each entry's file was last seen and since when it is missing, in
    // the order read (absent in a state of an older version).
    struct Whereabouts
    {
        QString path;
        qint64 device = 0;
        qint64 missingSince = 0;
    };
    QList<Whereabouts> candidateWhereabouts;
    QList<Whereabouts> baselineWhereabouts;
    QJsonObject others;
    QByteArrayView key;
    QByteArrayView field;
    WatchStoreRepeatedString profileMemo, stateMemo, sourceMemo;

    reader.beginObject();
    while (reader.nextMember(&key)) {
        if (key == QByteArrayView("candidates")) {
            candidates.clear();
            candidateWhereabouts.clear();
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
                WatchStoreNumberField size, mtime, hits, lastChange, lastSample, device, missingSince;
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
                    case WatchStoreField::Device: ok = watchStoreReadNumber(reader, &device); break;
                    case WatchStoreField::MissingSinceMs: ok = watchStoreReadNumber(reader, &missingSince); break;
                    case WatchStoreField::Other: ok = reader.skipValue(); break;
                    }
                    if (!ok)
                        break;
                }
                if (reader.failed())
                    break;
                if (!WatchCandidateStoreInternal::watchStoreKeepsStoredPath(path, "candidate"))
                    continue;
                if (device.isNumber || missingSince.isNumber)
                    candidateWhereabouts.append({path, device.asInt64(0), missingSince.asInt64(0)});
                WatchCandidate c;
                c.path = std::move(path);
                c.profileId = std::move(profileId);
                c.state = WatchCandidateStoreInternal::isRunning(stateValue) ? WatchCandidateState::WaitingStable
                                                                             : stateValue;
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
            baselineWhereabouts.clear();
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
                WatchStoreNumberField size, mtime, device, missingSince;
                reader.beginObject();
                while (reader.nextMember(&field)) {
                    bool ok = true;
                    switch (watchStoreFieldOf(field)) {
                    case WatchStoreField::Path: ok = watchStoreReadString(reader, &path); break;
                    case WatchStoreField::Size: ok = watchStoreReadNumber(reader, &size); break;
                    case WatchStoreField::MtimeMs: ok = watchStoreReadNumber(reader, &mtime); break;
                    case WatchStoreField::Device: ok = watchStoreReadNumber(reader, &device); break;
                    case WatchStoreField::MissingSinceMs: ok = watchStoreReadNumber(reader, &missingSince); break;
                    default: ok = reader.skipValue(); break;
                    }
                    if (!ok)
                        break;
                }
                if (reader.failed())
                    break;
                if (!WatchCandidateStoreInternal::watchStoreKeepsStoredPath(path, "baseline"))
                    continue;
                if (device.isNumber || missingSince.isNumber)
                    baselineWhereabouts.append({path, device.asInt64(0), missingSince.asInt64(0)});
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
    m_seenOn.clear();
    m_missingSince.clear();
    for (const QList<Whereabouts> *list : {&candidateWhereabouts, &baselineWhereabouts}) {
        for (const Whereabouts &w : *list) {
            if (w.device > 0)
                m_seenOn.insert(w.path, quint64(w.device));
            if (w.missingSince > 0)
                m_missingSince.insert(w.path, w.missingSince);
        }
    }
    if (otherMembers)
        *otherMembers = others;
    return true;
}
