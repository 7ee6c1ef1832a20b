#include "watch/WatchStateStore.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchEventSource.h"
#include "watch/WatchJsonWriter.h"
#include "watch/WatchScanFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>

#include <functional>

namespace {

QMutex g_overrideLock;
QString g_override;

// A state file with 50,000 entries is some 15 MB; leave room above that.
constexpr qint64 MaxStateBytes = 512LL * 1024 * 1024;

// The bytes of serialize, handed to drain whenever a chunk is full and once
// at the end; a false answer of drain stops the writing.
bool writeStateChunks(const WatchCandidateStore &store, const std::function<bool(QByteArray &)> &drain)
{
    constexpr qsizetype chunk = 1 << 20;
    QByteArray out;
    out.reserve(qMin<qsizetype>(chunk, 64 + store.count() * 360 + store.baselineCount() * 180) + 64 * 1024);
    out.append("{\"schemaVersion\":");
    WatchJsonWriter::appendNumber(out, WatchStateStore::SchemaVersion);
    out.append(",\"firstRunCompleted\":true,");
    if (!store.appendCompactJsonMembers(out, drain, chunk))
        return false;
    out.append('}');
    return drain(out);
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
    // Read straight from the bytes into a scratch store: the file holds tens
    // of thousands of entries. A file that is not a JSON object is kept
    // aside by the guarded load.
    WatchCandidateStore parsed;
    QJsonObject members;
    const JsonFileIO::LoadResult result = JsonFileIO::loadWith(
        filePath(),
        [&parsed, &members](const QByteArray &bytes, QString *reason) {
            bool wrongRoot = false;
            if (parsed.loadFromJsonBytes(bytes, &members, reason, &wrongRoot))
                return JsonFileIO::LoadStatus::Ok;
            return wrongRoot ? JsonFileIO::LoadStatus::WrongRoot : JsonFileIO::LoadStatus::ParseError;
        },
        MaxStateBytes);
    if (result.missing())
        return true;
    if (!result.ok())
        return false;
    const QJsonValue version = members.value(QLatin1String("schemaVersion"));
    // A number that is not exactly 1 (2, 1.5, "1", missing) is a file of
    // another program version: keep it, use nothing of it.
    if (!version.isDouble() || version.toDouble() != double(SchemaVersion))
        return false;
    if (firstRun)
        *firstRun = !members.value(QLatin1String("firstRunCompleted")).toBool(false);
    *store = std::move(parsed);
    return true;
}

QByteArray WatchStateStore::serialize(const WatchCandidateStore &store)
{
    QByteArray out;
    out.reserve(64 + store.count() * 360 + store.baselineCount() * 180);
    out.append("{\"schemaVersion\":");
    WatchJsonWriter::appendNumber(out, SchemaVersion);
    out.append(",\"firstRunCompleted\":true,");
    store.appendCompactJsonMembers(out);
    out.append('}');
    return out;
}

bool WatchStateStore::save(const WatchCandidateStore &store, QString *error)
{
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written in chunks straight into the atomic save's temporary file: the
    // same bytes as serialize, without holding all of them at once.
    return JsonFileIO::saveStreamed(
        path,
        [&store](QIODevice &device) {
            return writeStateChunks(store, [&device](QByteArray &bytes) {
                const bool ok = device.write(bytes) == bytes.size();
                bytes.resize(0);
                return ok;
            });
        },
        error);
}

QByteArray WatchStateStore::contentDigest(const WatchCandidateStore &store)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    writeStateChunks(store, [&hash](QByteArray &bytes) {
        hash.addData(bytes);
        bytes.resize(0);
        return true;
    });
    return hash.result();
}
