#include "lan/protocol/LanSettings.h"

#include "app/AppSettingsStore.h"

#include <QMutex>

namespace {
QMutex g_overridesMutex;
LanSettings::RuntimeOverrides g_overrides;

QString scopedKey(const QString &key)
{
    const QString suffix = LanSettings::profileSuffix();
    return suffix.isEmpty() ? key : key + QLatin1Char('/') + suffix;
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
