#include "lan/protocol/LanSettings.h"

#include "app/AppSettingsStore.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex g_overridesMutex;
LanSettings::RuntimeOverrides g_overrides;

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
    const QString overrideName = runtimeOverrides().deviceName.trimmed();
    if (!overrideName.isEmpty())
        return overrideName;
    return AppSettingsStore::value(scopedKey(QStringLiteral("network/deviceName"))).toString().trimmed();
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
