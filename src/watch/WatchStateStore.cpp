#include "watch/WatchStateStore.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchEventSource.h"
#include "watch/WatchScanFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_overrideLock;
QString g_override;

// A state file with 50,000 entries is some 15 MB; leave room above that.
constexpr qint64 MaxStateBytes = 512LL * 1024 * 1024;

bool isRunning(WatchCandidateState state)
{
    return state == WatchCandidateState::Recording || state == WatchCandidateState::Planning
        || state == WatchCandidateState::Transferring;
}

QString writtenStateId(WatchCandidateState state)
{
    // Nothing is recording, planning or transferring after a restart: those
    // files wait for stability again and are judged afresh.
    if (isRunning(state))
        return watchCandidateStateId(WatchCandidateState::WaitingStable);
    return watchCandidateStateId(state);
}

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

void appendEscapedUnit(QByteArray &out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    out.append("\\u", 2);
    out.append(hex[(unit >> 12) & 0xF]);
    out.append(hex[(unit >> 8) & 0xF]);
    out.append(hex[(unit >> 4) & 0xF]);
    out.append(hex[unit & 0xF]);
}

// A JSON string. Valid text goes out as UTF-8; a lone surrogate (how
// NativePath keeps a byte of a name that is not UTF-8) goes out as a "\uXXXX"
// escape, which Qt's reader turns back into the same code unit, so such names
// survive the file byte for byte.
void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    const char16_t *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i];
        if (u == u'"') {
            out.append("\\\"", 2);
        } else if (u == u'\\') {
            out.append("\\\\", 2);
        } else if (u < 0x20) {
            switch (u) {
            case u'\n': out.append("\\n", 2); break;
            case u'\r': out.append("\\r", 2); break;
            case u'\t': out.append("\\t", 2); break;
            case u'\b': out.append("\\b", 2); break;
            case u'\f': out.append("\\f", 2); break;
            default: appendEscapedUnit(out, u); break;
            }
        } else if (u < 0x80) {
            out.append(char(u));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(data[i + 1])) {
            appendUtf8(out, QChar::surrogateToUcs4(u, data[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            appendEscapedUnit(out, u);
        } else {
            appendUtf8(out, u);
        }
    }
    out.append('"');
}

void appendKey(QByteArray &out, const char *key)
{
    out.append('"');
    out.append(key);
    out.append("\":", 2);
}

void appendNumber(QByteArray &out, qint64 value)
{
    out.append(QByteArray::number(value));
}

// One member of an object being written: a comma before every member but
// the first, the key, then the value.
void appendMember(QByteArray &out, const char *key, const QString &value, bool first = false)
{
    if (!first)
        out.append(',');
    appendKey(out, key);
    appendString(out, value);
}

void appendMember(QByteArray &out, const char *key, qint64 value, bool first = false)
{
    if (!first)
        out.append(',');
    appendKey(out, key);
    appendNumber(out, value);
}

} // namespace

QString WatchStateStore::filePath()
{
    {
        QMutexLocker lock(&g_overrideLock);
        if (!g_override.isEmpty())
            return g_override;
    }
    return AppDataPaths::watchStateFilePath();
}

void WatchStateStore::setFilePathOverrideForTests(const QString &path)
{
    QMutexLocker lock(&g_overrideLock);
    g_override = path;
}

bool WatchStateStore::load(WatchCandidateStore *store, bool *firstRun)
{
    if (firstRun)
        *firstRun = true;
    if (!store)
        return false;
    const JsonFileIO::LoadResult result = JsonFileIO::load(filePath(), JsonFileIO::Root::Object, MaxStateBytes);
    if (result.missing())
        return true;
    if (!result.ok())
        return false;
    const QJsonObject object = result.object();
    const QJsonValue version = object.value(QLatin1String("schemaVersion"));
    // A number that is not exactly 1 (2, 1.5, "1", missing) is a file of
    // another program version: keep it, use nothing of it.
    if (!version.isDouble() || version.toDouble() != double(SchemaVersion))
        return false;
    if (firstRun)
        *firstRun = !object.value(QLatin1String("firstRunCompleted")).toBool(false);
    store->loadFromJson(object);
    return true;
}

QByteArray WatchStateStore::serialize(const WatchCandidateStore &store)
{
    const QList<WatchCandidate> candidates = store.all();
    const QList<WatchScanFile> baseline = store.baselineEntries();
    QByteArray out;
    out.reserve(64 + candidates.size() * 320 + baseline.size() * 160);
    out.append("{\"schemaVersion\":");
    appendNumber(out, SchemaVersion);
    out.append(",\"firstRunCompleted\":true,\"candidates\":[");
    bool first = true;
    for (const WatchCandidate &c : candidates) {
        if (c.state == WatchCandidateState::Completed)
            continue;
        if (!first)
            out.append(',');
        first = false;
        out.append('{');
        appendMember(out, "path", c.path, true);
        appendMember(out, "profileId", c.profileId);
        appendMember(out, "state", writtenStateId(c.state));
        appendMember(out, "size", c.size);
        appendMember(out, "mtimeMs", c.mtimeMs);
        appendMember(out, "stableHits", c.stableHits);
        appendMember(out, "lastChangeMs", c.lastChangeMs);
        appendMember(out, "lastSampleMs", c.lastSampleMs);
        appendMember(out, "lastSource", watchEventSourceId(c.lastSource));
        appendMember(out, "provider", c.provider);
        appendMember(out, "lastError", c.lastError);
        out.append('}');
    }
    out.append("],\"baseline\":[");
    first = true;
    for (const WatchScanFile &b : baseline) {
        if (!first)
            out.append(',');
        first = false;
        out.append('{');
        appendMember(out, "path", b.path, true);
        appendMember(out, "size", b.size);
        appendMember(out, "mtimeMs", b.mtimeMs);
        out.append('}');
    }
    out.append("]}");
    return out;
}

bool WatchStateStore::save(const WatchCandidateStore &store, QString *error)
{
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return JsonFileIO::saveBytes(path, serialize(store), error);
}
