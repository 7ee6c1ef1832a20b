#include "settings/SettingsSaveSequence.h"

#include "app/AppSettingsStore.h"
#include "app/IconSizeSettings.h"
#include "marquee/MarqueeSettings.h"
#include "reservations/TransferPreferences.h"
#include "settings/QuickActionConfig.h"
#include "settings/SettingsAccessors.h"

#include <QtDebug>

namespace {
void set(const char *key, const QVariant &value)
{
    AppSettingsStore::setValue(QString::fromLatin1(key), value);
}

bool call(const std::function<bool()> &hook)
{
    return hook ? hook() : true;
}

void call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}
} // namespace

TransferConflictPolicy SettingsSaveSequence::conflictPolicyFromWord(const QString &word)
{
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("autorename") || w == QLatin1String("rename") || w == QLatin1String("auto_rename")
        || w == QLatin1String("auto-rename"))
        return TransferConflictPolicy::AutoRename;
    if (w == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

bool SettingsSaveSequence::run(const SettingsFormValues &v, const Hooks &hooks, int *stoppedAt)
{
    auto stop = [stoppedAt](int step) {
        if (stoppedAt)
            *stoppedAt = step;
        qInfo().noquote() << QStringLiteral("[Settings] save stopped at step %1").arg(step);
        return false;
    };
    if (stoppedAt)
        *stoppedAt = 0;

    // 1. Shortcuts first: an open conflict leaves everything unwritten.
    if (!call(hooks.commitShortcuts))
        return stop(1);

    // 2.
    set("startup/restoreLastSession", v.restoreLastSession);
    set("view/showHiddenFiles", v.showHiddenFiles);
    set("startup/language", v.language);
    // 3. (saves the file)
    SettingsAccessors::savePanelLayoutMode(v.panelLayoutMode);
    // 4.
    set("startup/windowSizeMode", v.savedWindowSize ? QStringLiteral("saved") : QStringLiteral("direct"));
    set("startup/windowDirectWidth", v.directWidth);
    set("startup/windowDirectHeight", v.directHeight);
    set("startup/windowSavedWidth", v.savedWidth);
    set("startup/windowSavedHeight", v.savedHeight);
    set("startup/iconTheme", v.iconTheme);
    // 5. (saves the file)
    IconSizeSettings::instance()->setCurrent(v.iconSizes, true);
    // 6.
    set("ui/colorTheme", v.colorTheme);
    set("ui/fontColor", v.fontColor);
    set("startup/panelCount", v.panelCount);
    set("ui/fontFamily", v.fontFamily);
    set("ui/fontSize", v.fontSize);
    set("operation/dragDropDefaultAction", v.dragDropDefaultAction);
    set("operation/nameConflictPolicy", v.nameConflictPolicy);
    set("operation/deleteConfirmation", v.deleteConfirmation);
    // 7.
    call(hooks.applyCloudStorage);
    // 8. (saves the file)
    SettingsAccessors::savePasteToReservationEnabled(v.pasteToReservation);
    // 9.
    set("operation/moveProgressPriority", v.moveProgressPriority);
    set("transfer/stallDetectionEnabled", v.stallDetectionEnabled);
    set("transfer/stallWarningSeconds", v.stallWarningSeconds);
    set("transfer/forceShutdown", v.forceShutdown);
    set("transfer/autoShowProgressLan", v.autoShowLan);
    set("transfer/autoShowProgressSort", v.autoShowSort);
    set("transfer/autoShowProgressSameVolumeMove", v.autoShowSameVolumeMove);
    set("transfer/autoShowProgressSameVolumeCopy", v.autoShowSameVolumeCopy);
    set("transfer/autoShowProgressCrossVolume", v.autoShowCrossVolume);
    // 10. (saves the file)
    persistDefaultTransferPostAction(TransferPostAction(v.defaultPostAction));
    // 11. (saves the file)
    persistDefaultTransferConflictPolicy(conflictPolicyFromWord(v.defaultConflictPolicy));
    // 12.
    if (!call(hooks.saveWatch))
        return stop(12);
    // 13.
    call(hooks.saveUpdate);
    // 14. (saves the file)
    QuickActionConfig::saveConfiguration(v.quickActionVisibility, v.toolbarVisible);
    // 15.
    MarqueeSettings::save(v.marquee);
    // 16.
    call(hooks.applyArchive);
    // 17. The LAN service restarts on every pass, changed or not.
    call(hooks.applyNetwork);
    call(hooks.restartLan);
    // 18.
    if (!call(hooks.saveCollection))
        return stop(18);
    // 19.
    if (!AppSettingsStore::save()) {
        if (stoppedAt)
            *stoppedAt = 19;
        qWarning().noquote() << QStringLiteral("[Settings] the settings file could not be written");
        return false;
    }
    return true;
}
