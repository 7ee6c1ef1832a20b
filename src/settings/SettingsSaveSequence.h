#pragma once

#include "settings/SettingsFormValues.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <functional>

// The one sequence that OK, Apply and the restart run to store the settings
// dialog. The values of the dialog's own pages come as plain values; the
// hosted pages of other subsystems are reached through the hooks. Three steps
// can stop it (an open shortcut conflict, a watch profile, a collection
// profile): the steps before stay done, the rest is not run and the result is
// false. Otherwise the result is that of the final save of the settings file.
class SettingsSaveSequence
{
public:
    struct Hooks
    {
        std::function<bool()> commitShortcuts;   // step 1, may stop
        std::function<void()> applyCloudStorage; // step 7
        std::function<bool()> saveWatch;         // step 12, may stop
        std::function<void()> saveUpdate;        // step 13
        std::function<void()> applyArchive;      // step 16
        std::function<void()> applyNetwork;      // step 17
        std::function<void()> restartLan;        // step 17, after the network page
        std::function<bool()> saveCollection;    // step 18, may stop
    };

    // The step at which the last run stopped (1, 12 or 18), 0 when it ran
    // through; 19 when the final save failed.
    static bool run(const SettingsFormValues &values, const Hooks &hooks, int *stoppedAt = nullptr);

    // The transfer page's conflict word: trimmed, lower-cased and read
    // tolerantly; anything unknown is skip.
    static TransferConflictPolicy conflictPolicyFromWord(const QString &word);
};
