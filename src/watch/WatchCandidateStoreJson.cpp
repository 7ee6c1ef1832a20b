// WatchCandidateStore as a JSON object tree (toJson, loadFromJson); the same
// form as text for the state file is in WatchCandidateStoreCompactJson.cpp.

#include "watch/WatchCandidateStore.h"

#include "watch/WatchCandidateStoreInternal.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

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

} // namespace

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
        if (const quint64 device = m_seenOn.value(c.path, 0))
            o.insert(QLatin1String("device"), qint64(device));
        o.insert(QLatin1String("lastChangeMs"), c.lastChangeMs);
        o.insert(QLatin1String("lastError"), c.lastError);
        o.insert(QLatin1String("lastSampleMs"), c.lastSampleMs);
        o.insert(QLatin1String("lastSource"), watchEventSourceId(c.lastSource));
        if (const qint64 since = m_missingSince.value(c.path, 0))
            o.insert(QLatin1String("missingSinceMs"), since);
        o.insert(QLatin1String("mtimeMs"), c.mtimeMs);
        o.insert(QLatin1String("path"), c.path);
        o.insert(QLatin1String("profileId"), c.profileId);
        o.insert(QLatin1String("provider"), c.provider);
        o.insert(QLatin1String("size"), c.size);
        o.insert(QLatin1String("stableHits"), c.stableHits);
        o.insert(QLatin1String("state"), WatchCandidateStoreInternal::writtenStateId(c.state));
        candidates.append(o);
    }
    QJsonArray baseline;
    for (auto it = m_baseline.constBegin(); it != m_baseline.constEnd(); ++it) {
        QJsonObject o;
        if (const quint64 device = m_seenOn.value(it.key(), 0))
            o.insert(QLatin1String("device"), qint64(device));
        if (const qint64 since = m_missingSince.value(it.key(), 0))
            o.insert(QLatin1String("missingSinceMs"), since);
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
    m_seenOn.clear();
    m_missingSince.clear();
    // Where the file was last seen and since when it is missing, written
    // with each entry of its path (absent in a state of an older version).
    const auto readWhereabouts = [this](const QJsonObject &o, const QString &path) {
        const qint64 device = readInt64(o.value(QLatin1String("device")), 0);
        if (device > 0)
            m_seenOn.insert(path, quint64(device));
        const qint64 since = readInt64(o.value(QLatin1String("missingSinceMs")), 0);
        if (since > 0)
            m_missingSince.insert(path, since);
    };

    const QJsonValue candidatesValue = object.value(QLatin1String("candidates"));
    const QJsonArray candidates = candidatesValue.isArray() ? candidatesValue.toArray() : QJsonArray();
    m_candidates.reserve(candidates.size());
    for (const QJsonValue &element : candidates) {
        const QJsonObject o = element.toObject();
        const QString path = readString(o, QLatin1String("path"));
        if (!WatchCandidateStoreInternal::watchStoreKeepsStoredPath(path, "candidate"))
            continue;
        WatchCandidate c;
        c.path = path;
        c.profileId = readString(o, QLatin1String("profileId"));
        c.state = watchCandidateStateFromId(readString(o, QLatin1String("state")));
        if (WatchCandidateStoreInternal::isRunning(c.state))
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
        readWhereabouts(o, path);
    }

    const QJsonValue baselineValue = object.value(QLatin1String("baseline"));
    const QJsonArray baseline = baselineValue.isArray() ? baselineValue.toArray() : QJsonArray();
    m_baseline.reserve(baseline.size());
    for (const QJsonValue &element : baseline) {
        const QJsonObject o = element.toObject();
        const QString path = readString(o, QLatin1String("path"));
        if (!WatchCandidateStoreInternal::watchStoreKeepsStoredPath(path, "baseline"))
            continue;
        m_baseline.insert(path, qMakePair(readInt64(o.value(QLatin1String("size")), 0),
                                          readInt64(o.value(QLatin1String("mtimeMs")), 0)));
        readWhereabouts(o, path);
    }
}
