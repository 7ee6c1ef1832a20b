#include "settings/EngineSettingsLink.h"

#include "settings/SettingsAccessors.h"
#include "transfer/engine/TransferEnvironment.h"

void EngineSettingsLink::install()
{
    TransferEnvironment::setPreferencesSource([] {
        TransferPreferences preferences;
        preferences.nameConflictPolicy = int(SettingsAccessors::loadNameConflictPolicy());
        preferences.moveProgressPriority = SettingsAccessors::loadMoveProgressPriority();
        return preferences;
    });
}
