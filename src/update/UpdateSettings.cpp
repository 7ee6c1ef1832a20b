#include "update/UpdateSettings.h"

#include "app/AppSettingsStore.h"

namespace {
const QString kCheckOnStartup = QStringLiteral("update/checkOnStartup");
const QString kIncludePrerelease = QStringLiteral("update/includePrerelease");
const QString kLastCheckUtc = QStringLiteral("update/lastCheckUtc");
const QString kSkippedVersion = QStringLiteral("update/skippedVersion");
const QString kInstallDir = QStringLiteral("update/installDir");
const QString kCheckInterval = QStringLiteral("update/checkInterval");
const QString kPreferredAction = QStringLiteral("update/preferredAction");

QString readString(const QString &key, const QString &fallback)
{
    return AppSettingsStore::value(key, QVariant(fallback)).toString();
}
} // namespace

QString UpdateSettings::checkIntervalId(UpdateCheckInterval interval)
{
    switch (interval) {
    case UpdateCheckInterval::Always:
        return QStringLiteral("always");
    case UpdateCheckInterval::Weekly:
        return QStringLiteral("weekly");
    default:
        return QStringLiteral("daily");
    }
}

UpdateCheckInterval UpdateSettings::checkIntervalFromId(const QString &id)
{
    if (id == QLatin1String("always"))
        return UpdateCheckInterval::Always;
    if (id == QLatin1String("weekly"))
        return UpdateCheckInterval::Weekly;
    return UpdateCheckInterval::Daily;
}

QString UpdateSettings::preferredActionId(UpdatePreferredAction action)
{
    switch (action) {
    case UpdatePreferredAction::PreferAuto:
        return QStringLiteral("prefer-auto");
    case UpdatePreferredAction::Notify:
        return QStringLiteral("notify");
    default:
        return QStringLiteral("ask");
    }
}

UpdatePreferredAction UpdateSettings::preferredActionFromId(const QString &id)
{
    if (id == QLatin1String("prefer-auto"))
        return UpdatePreferredAction::PreferAuto;
    if (id == QLatin1String("notify"))
        return UpdatePreferredAction::Notify;
    return UpdatePreferredAction::Ask;
}

bool UpdateSettings::checkOnStartup()
{
    return AppSettingsStore::value(kCheckOnStartup, true).toBool();
}

void UpdateSettings::setCheckOnStartup(bool on)
{
    AppSettingsStore::setValue(kCheckOnStartup, on);
}

bool UpdateSettings::includePrerelease()
{
    return AppSettingsStore::value(kIncludePrerelease, false).toBool();
}

void UpdateSettings::setIncludePrerelease(bool on)
{
    AppSettingsStore::setValue(kIncludePrerelease, on);
}

QDateTime UpdateSettings::lastCheckUtc()
{
    const QDateTime parsed = QDateTime::fromString(readString(kLastCheckUtc, QString()), Qt::ISODate);
    return parsed.isValid() ? parsed.toUTC() : QDateTime();
}

void UpdateSettings::setLastCheckUtc(const QDateTime &when)
{
    AppSettingsStore::setValue(kLastCheckUtc, when.toUTC().toString(Qt::ISODate));
}

QVersionNumber UpdateSettings::skippedVersion()
{
    return QVersionNumber::fromString(readString(kSkippedVersion, QString()));
}

void UpdateSettings::setSkippedVersion(const QVersionNumber &version)
{
    if (version.isNull())
        AppSettingsStore::remove(kSkippedVersion);
    else
        AppSettingsStore::setValue(kSkippedVersion, version.toString());
}

QString UpdateSettings::installDirectory()
{
    return readString(kInstallDir, QString());
}

void UpdateSettings::setInstallDirectory(const QString &path)
{
    AppSettingsStore::setValue(kInstallDir, path);
}

UpdateCheckInterval UpdateSettings::checkInterval()
{
    return checkIntervalFromId(readString(kCheckInterval, QStringLiteral("daily")));
}

void UpdateSettings::setCheckInterval(UpdateCheckInterval interval)
{
    AppSettingsStore::setValue(kCheckInterval, checkIntervalId(interval));
}

UpdatePreferredAction UpdateSettings::preferredAction()
{
    return preferredActionFromId(readString(kPreferredAction, QStringLiteral("ask")));
}

void UpdateSettings::setPreferredAction(UpdatePreferredAction action)
{
    AppSettingsStore::setValue(kPreferredAction, preferredActionId(action));
}

bool UpdateSettings::isCheckDue(const QDateTime &now)
{
    const QDateTime last = lastCheckUtc();
    if (!last.isValid())
        return true;
    const qint64 seconds = last.secsTo(now.toUTC());
    switch (checkInterval()) {
    case UpdateCheckInterval::Always:
        return true;
    case UpdateCheckInterval::Weekly:
        return seconds >= 604800;
    default:
        return seconds >= 86400;
    }
}

bool UpdateSettings::shouldShowNotice(const QVersionNumber &latest, const QVersionNumber &skipped, bool manual)
{
    if (manual)
        return true;
    return latest.isNull() || skipped.isNull() || QVersionNumber::compare(latest, skipped) != 0;
}

bool UpdateSettings::suppressesStartupNotice(const QVersionNumber &latest, const QVersionNumber &skipped)
{
    return !latest.isNull() && !skipped.isNull() && QVersionNumber::compare(latest, skipped) == 0;
}
