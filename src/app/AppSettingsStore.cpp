#include "app/AppSettingsStore.h"

#include <QAtomicInteger>

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/PerUserSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPoint>
#include <QReadWriteLock>
#include <QRect>
#include <QSize>
#include <QtDebug>

#include <atomic>
#include <mutex>

namespace {
QJsonObject &settingsCache()
{
    static QJsonObject cache;
    return cache;
}

QReadWriteLock &settingsLock()
{
    static QReadWriteLock lock;
    return lock;
}

// Serialises whole-file saves so two threads never interleave their writes.
QMutex &saveMutex()
{
    static QMutex mutex;
    return mutex;
}

std::atomic<bool> g_initialized{false};
std::once_flag g_initOnce;
// Set while this thread runs the initialisation, whose import saves the store.
thread_local bool t_initializing = false;

const QLatin1String kTypeKey("$type");

QJsonObject tagged(const char *type)
{
    QJsonObject o;
    o.insert(kTypeKey, QLatin1String(type));
    return o;
}

bool hasExactly(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    if (o.size() != int(keys.size()) + 1)
        return false;
    for (const char *k : keys)
        if (!o.contains(QLatin1String(k)) || !o.value(QLatin1String(k)).isDouble())
            return false;
    return true;
}
} // namespace

QJsonValue AppSettingsStore::encodeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        QJsonObject o = tagged("size");
        o.insert(QLatin1String("width"), s.width());
        o.insert(QLatin1String("height"), s.height());
        return o;
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        QJsonObject o = tagged("point");
        o.insert(QLatin1String("x"), p.x());
        o.insert(QLatin1String("y"), p.y());
        return o;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        QJsonObject o = tagged("rect");
        o.insert(QLatin1String("x"), r.x());
        o.insert(QLatin1String("y"), r.y());
        o.insert(QLatin1String("width"), r.width());
        o.insert(QLatin1String("height"), r.height());
        return o;
    }
    case QMetaType::QByteArray: {
        QJsonObject o = tagged("bytes");
        o.insert(QLatin1String("base64"), QString::fromLatin1(value.toByteArray().toBase64()));
        return o;
    }
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant &v : value.toList())
            a.append(encodeValue(v));
        return a;
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            o.insert(it.key(), encodeValue(it.value()));
        return o;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant AppSettingsStore::decodeValue(const QJsonValue &value)
{
    if (value.isNull())
        return QVariant();
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &v : value.toArray())
            list.append(decodeValue(v));
        return list;
    }
    if (!value.isObject())
        return value.toVariant();
    const QJsonObject o = value.toObject();
    const QString type = o.value(kTypeKey).toString();
    auto num = [&](const char *k) { return o.value(QLatin1String(k)).toInt(); };
    if (type == QLatin1String("size") && hasExactly(o, {"width", "height"}))
        return QSize(num("width"), num("height"));
    if (type == QLatin1String("point") && hasExactly(o, {"x", "y"}))
        return QPoint(num("x"), num("y"));
    if (type == QLatin1String("rect") && hasExactly(o, {"x", "y", "width", "height"}))
        return QRect(num("x"), num("y"), num("width"), num("height"));
    if (type == QLatin1String("bytes") && o.size() == 2
        && o.value(QLatin1String("base64")).isString())
        return QByteArray::fromBase64(o.value(QLatin1String("base64")).toString().toLatin1());
    QVariantMap map;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        map.insert(it.key(), decodeValue(it.value()));
    return map;
}

QString AppSettingsStore::markerFilePath()
{
    return AppDataPaths::dataDirectory() + QStringLiteral("/.migrated_from_registry");
}

void AppSettingsStore::ensureInitialized()
{
    if (g_initialized.load(std::memory_order_acquire))
        return;
    std::call_once(g_initOnce, [] {
        t_initializing = true;
        loadFromFile();
        importFromRegistryIfNeeded();
        t_initializing = false;
        g_initialized.store(true, std::memory_order_release);
    });
}

bool AppSettingsStore::loadFromFile()
{
    const QString path = AppDataPaths::appSettingsFilePath();
    // Read outside the lock; a file that exists but is not an object is kept
    // aside by the loader before any save can replace it.
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(path, JsonFileIO::Root::Object);
    if (loaded.failedOnExistingFile())
        qWarning().noquote() << "[Settings] settings file could not be used:" << loaded.error
                             << (loaded.preservedCopyPath.isEmpty()
                                     ? QString()
                                     : QStringLiteral("(copy kept as %1)").arg(loaded.preservedCopyPath));
    QWriteLocker locker(&settingsLock());
    settingsCache() = loaded.ok() ? loaded.object() : QJsonObject();
    return loaded.ok();
}

bool AppSettingsStore::writeMarker()
{
    if (!AppDataPaths::ensureDataDirectoryExists())
        return false;
    return JsonFileIO::saveBytes(markerFilePath(), QByteArrayLiteral("1"));
}

void AppSettingsStore::importFromRegistryIfNeeded()
{
    if (!qgetenv("PELMORA_DATA_DIR").isEmpty())
        return;
    if (QFileInfo::exists(markerFilePath()))
        return;
    if (QFileInfo::exists(AppDataPaths::appSettingsFilePath())) {
        writeMarker();
        return;
    }
    const QStringList keys = PerUserSettings::allKeys();
    {
        QWriteLocker locker(&settingsLock());
        for (const QString &key : keys)
            settingsCache().insert(key, encodeValue(PerUserSettings::value(key)));
    }
    if (!keys.isEmpty() && !save()) {
        // Without a saved file the import must run again next time, so no marker.
        qWarning().noquote() << "[Settings] legacy settings import could not be saved; will retry";
        return;
    }
    writeMarker();
}

QVariant AppSettingsStore::value(const QString &key, const QVariant &defaultValue)
{
    ensureInitialized();
    QReadLocker locker(&settingsLock());
    const QJsonObject &cache = settingsCache();
    const auto it = cache.constFind(key);
    if (it == cache.constEnd())
        return defaultValue;
    return decodeValue(it.value());
}

bool AppSettingsStore::contains(const QString &key)
{
    ensureInitialized();
    QReadLocker locker(&settingsLock());
    return settingsCache().contains(key);
}

void AppSettingsStore::setValue(const QString &key, const QVariant &value)
{
    ensureInitialized();
    const QJsonValue encoded = encodeValue(value);
    QWriteLocker locker(&settingsLock());
    settingsCache().insert(key, encoded);
}

void AppSettingsStore::remove(const QString &key)
{
    ensureInitialized();
    QWriteLocker locker(&settingsLock());
    settingsCache().remove(key);
}

void AppSettingsStore::removeWithPrefix(const QString &prefix)
{
    ensureInitialized();
    QWriteLocker locker(&settingsLock());
    QJsonObject &cache = settingsCache();
    QStringList doomed;
    for (auto it = cache.constBegin(); it != cache.constEnd(); ++it)
        if (it.key().startsWith(prefix, Qt::CaseSensitive))
            doomed.append(it.key());
    for (const QString &key : std::as_const(doomed))
        cache.remove(key);
}

namespace {
QAtomicInteger<quint64> &fileWrites()
{
    static QAtomicInteger<quint64> count(0);
    return count;
}
} // namespace

void AppSettingsStore::setValueAndSave(const QString &key, const QVariant &value)
{
    setValue(key, value);
    save();
}

bool AppSettingsStore::save()
{
    // The import's own save runs inside the initialisation; it must not wait
    // for the initialisation to finish.
    if (!t_initializing)
        ensureInitialized();
    AppDataPaths::ensureDataDirectoryExists();

    QMutexLocker saveLocker(&saveMutex());
    QJsonDocument doc;
    {
        QReadLocker locker(&settingsLock());
        doc = QJsonDocument(settingsCache());
    }
    QString error;
    if (!JsonFileIO::save(AppDataPaths::appSettingsFilePath(), doc, &error)) {
        qWarning().noquote() << "[Settings] save failed:" << error;
        return false;
    }
    fileWrites().fetchAndAddRelaxed(1);
    return true;
}

quint64 AppSettingsStore::fileWriteCount()
{
    return fileWrites().loadRelaxed();
}

bool AppSettingsStore::reload()
{
    ensureInitialized();
    return loadFromFile();
}
