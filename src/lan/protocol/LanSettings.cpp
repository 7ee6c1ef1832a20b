#include "lan/protocol/LanSettings.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QHostInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex g_overridesMutex;
LanSettings::RuntimeOverrides g_overrides;

// Serialises the first creation of the device id, so two threads asking at
// once store and return one id.
QMutex g_deviceIdMutex;

QMutex g_hostNameMutex;
LanSettings::HostNameSource g_hostNameSource;

struct LanSettingsThreadIdentity
{
    QString deviceId;
    QString deviceName;
};
thread_local LanSettingsThreadIdentity t_identity;

QString lanSettingsHostName()
{
    LanSettings::HostNameSource source;
    {
        QMutexLocker locker(&g_hostNameMutex);
        source = g_hostNameSource;
    }
    return source ? source() : QHostInfo::localHostName();
}

// A profile names a folder of its own: a suffix can never climb out of the
// profiles folder or name more than one level.
QString lanSettingsProfileFolderName(const QString &suffix)
{
    QString name = suffix;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.prepend(QLatin1Char('_'));
    return name;
}

// Creates one folder owner-only; an existing real folder open to others is
// closed to them (a link is left alone: chmod would act on its target).
void lanSettingsMakePrivateFolder(const QString &path)
{
    const QByteArray native = NativePath::encode(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return;
    if (errno != EEXIST)
        return;
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 0700);
}

QString scopedKey(const QString &key)
{
    const QString suffix = LanSettings::profileSuffix();
    return suffix.isEmpty() ? key : key + QLatin1Char('/') + suffix;
}

QVariant readScoped(const char *key, const QVariant &fallback)
{
    AppSettingsStore::ensureInitialized();
    return AppSettingsStore::value(scopedKey(QString::fromLatin1(key)), fallback);
}

void writeScoped(const char *key, const QVariant &value)
{
    AppSettingsStore::ensureInitialized();
    AppSettingsStore::setValue(scopedKey(QString::fromLatin1(key)), value);
    AppSettingsStore::save();
}
} // namespace

void LanSettings::setRuntimeOverrides(const RuntimeOverrides &overrides)
{
    QMutexLocker locker(&g_overridesMutex);
    g_overrides = overrides;
}

LanSettings::RuntimeOverrides LanSettings::runtimeOverrides()
{
    QMutexLocker locker(&g_overridesMutex);
    return g_overrides;
}

QString LanSettings::profileSuffix()
{
    return runtimeOverrides().profileSuffix.trimmed();
}

quint16 LanSettings::port()
{
    const RuntimeOverrides o = runtimeOverrides();
    if (o.port >= 1 && o.port <= 65535)
        return quint16(o.port);
    bool ok = false;
    const int stored = AppSettingsStore::value(scopedKey(QStringLiteral("network/lanTransferPort")),
                                               int(DefaultPort))
                           .toInt(&ok);
    if (!ok || stored < 1 || stored > 65535)
        return DefaultPort;
    return quint16(stored);
}

bool LanSettings::isEnabled()
{
    if (runtimeOverrides().enabled)
        return true;
    return AppSettingsStore::value(scopedKey(QStringLiteral("network/lanTransferEnabled")), false)
        .toBool();
}

QString LanSettings::deviceName()
{
    const QString own = t_identity.deviceName;
    if (!own.isEmpty())
        return own;
    const QString overrideName = runtimeOverrides().deviceName.trimmed();
    if (!overrideName.isEmpty())
        return overrideName;
    const QString stored = readScoped("network/deviceName", QString()).toString().trimmed();
    if (!stored.isEmpty())
        return stored;
    // Linux has no COMPUTERNAME; the host name is the system's own name.
    const QString host = lanSettingsHostName().trimmed();
    if (!host.isEmpty())
        return host;
    return QStringLiteral("Pelmora");
}

QString LanSettings::deviceId()
{
    const QString own = t_identity.deviceId;
    if (!own.isEmpty())
        return own;
    QMutexLocker locker(&g_deviceIdMutex);
    const QString stored = readScoped("network/deviceId", QString()).toString().trimmed();
    if (!stored.isEmpty())
        return stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    writeScoped("network/deviceId", id);
    return id;
}

void LanSettings::setThreadLocalIdentity(const QString &deviceId, const QString &deviceName)
{
    t_identity.deviceId = deviceId.trimmed();
    t_identity.deviceName = deviceName.trimmed();
}

void LanSettings::setHostNameSourceForTesting(HostNameSource source)
{
    QMutexLocker locker(&g_hostNameMutex);
    g_hostNameSource = std::move(source);
}

int LanSettings::chunkBytes()
{
    bool ok = false;
    const qint64 stored = readScoped("network/lanChunkBytes", DefaultChunkBytes).toLongLong(&ok);
    if (!ok)
        return MinChunkBytes; // a value that does not convert reads as 0
    return int(qBound(qint64(MinChunkBytes), stored, qint64(MaxChunkBytes)));
}

void LanSettings::setChunkBytes(int bytes)
{
    writeScoped("network/lanChunkBytes", qBound(MinChunkBytes, bytes, MaxChunkBytes));
}

bool LanSettings::introShown()
{
    AppSettingsStore::ensureInitialized();
    return AppSettingsStore::value(QStringLiteral("network/lanTransferIntroShown"), false).toBool();
}

void LanSettings::setIntroShown(bool shown)
{
    AppSettingsStore::ensureInitialized();
    AppSettingsStore::setValue(QStringLiteral("network/lanTransferIntroShown"), shown);
    AppSettingsStore::save();
}

QString LanSettings::networkDirectory()
{
    const QString data = QDir::cleanPath(AppDataPaths::dataDirectory());
    QDir().mkpath(data);
    QString dir = data + QStringLiteral("/network");
    lanSettingsMakePrivateFolder(dir);
    const QString suffix = profileSuffix();
    if (!suffix.isEmpty()) {
        dir += QStringLiteral("/profiles");
        lanSettingsMakePrivateFolder(dir);
        dir += QLatin1Char('/') + lanSettingsProfileFolderName(suffix);
        lanSettingsMakePrivateFolder(dir);
    }
    return dir;
}

QString LanSettings::peersFilePath()
{
    return networkDirectory() + QStringLiteral("/peers.json");
}

QString LanSettings::secretsFilePath()
{
    return networkDirectory() + QStringLiteral("/secrets.dpapi.json");
}

QString LanSettings::historyFilePath()
{
    return networkDirectory() + QStringLiteral("/history.json");
}

QString LanSettings::securityLogFilePath()
{
    return networkDirectory() + QStringLiteral("/security.log");
}

QString LanSettings::activityLogFilePath()
{
    return networkDirectory() + QStringLiteral("/activity.log");
}

QString LanSettings::sharesFilePath()
{
    return networkDirectory() + QStringLiteral("/shares.json");
}

void LanSettings::setPort(quint16 port)
{
    writeScoped("network/lanTransferPort", int(port == 0 ? DefaultPort : port));
}

void LanSettings::setEnabled(bool enabled)
{
    writeScoped("network/lanTransferEnabled", enabled);
}

void LanSettings::setDeviceName(const QString &name)
{
    writeScoped("network/deviceName", name.trimmed());
}

bool LanSettings::discoveryEnabled()
{
    return readScoped("network/lanDiscoveryEnabled", false).toBool();
}

void LanSettings::setDiscoveryEnabled(bool enabled)
{
    writeScoped("network/lanDiscoveryEnabled", enabled);
}

bool LanSettings::notifyRemoteActivity()
{
    return readScoped("network/notifyRemoteActivity", true).toBool();
}

void LanSettings::setNotifyRemoteActivity(bool notify)
{
    writeScoped("network/notifyRemoteActivity", notify);
}

bool LanSettings::verifyHash()
{
    return readScoped("network/verifyHash", false).toBool();
}

void LanSettings::setVerifyHash(bool verify)
{
    writeScoped("network/verifyHash", verify);
}

QString LanSettings::lastReceiveDirectory()
{
    const QString stored = readScoped("network/lastReceiveDirectory", QString()).toString().trimmed();
    return stored.isEmpty() ? defaultReceiveDirectory() : stored;
}

void LanSettings::setLastReceiveDirectory(const QString &path)
{
    // "/" is the only separator on Linux; a backslash is part of a name.
    writeScoped("network/lastReceiveDirectory", QDir::fromNativeSeparators(path.trimmed()));
}

QString LanSettings::defaultReceiveDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("Pelmora"));
}
