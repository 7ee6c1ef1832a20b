#pragma once

#include "update/UpdateCheckInterval.h"
#include "update/UpdatePreferredAction.h"

#include <QDateTime>
#include <QString>
#include <QVersionNumber>

// The updater's options under "update/". Setters change the settings store's
// memory only; whoever changes options saves the store.
namespace UpdateSettings {

QString checkIntervalId(UpdateCheckInterval interval);
UpdateCheckInterval checkIntervalFromId(const QString &id);
QString preferredActionId(UpdatePreferredAction action);
UpdatePreferredAction preferredActionFromId(const QString &id);

bool checkOnStartup();
void setCheckOnStartup(bool on);
bool includePrerelease();
void setIncludePrerelease(bool on);
QDateTime lastCheckUtc(); // invalid when no check is recorded
void setLastCheckUtc(const QDateTime &when);
QVersionNumber skippedVersion();
void setSkippedVersion(const QVersionNumber &version); // null removes the key
QString installDirectory();
void setInstallDirectory(const QString &path);
UpdateCheckInterval checkInterval();
void setCheckInterval(UpdateCheckInterval interval);
UpdatePreferredAction preferredAction();
void setPreferredAction(UpdatePreferredAction action);

// Whether the start-up check is due at `now`.
bool isCheckDue(const QDateTime &now);
// False only for an automatic check that found the skipped version.
bool shouldShowNotice(const QVersionNumber &latest, const QVersionNumber &skipped, bool manual);
bool suppressesStartupNotice(const QVersionNumber &latest, const QVersionNumber &skipped);

} // namespace UpdateSettings
