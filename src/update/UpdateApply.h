#pragma once

#include "update/UpdateApplyRequest.h"
#include "update/UpdateApplyResult.h"

#include <QString>

#include <functional>

// Installs an unpacked, verified package by switching folders: the package
// arrives as a complete folder beside the program folder; user data that the
// installed version's manifest does not list is carried over into it; then
// one renameat2(RENAME_EXCHANGE) swaps the two folders, so the program path
// always holds one complete version, old or new. The previous version goes
// to "<backup root>/<label>". A failed verification swaps back.
//
// Only one updater works on a program folder at a time: an flock on a lock
// file beside the folder, held for the whole run (the PID in it is only
// information).
namespace UpdateApply {

UpdateApplyResult apply(const UpdateApplyRequest &request);
bool validateTarget(const QString &target, QString *error = nullptr);
// The lock file beside the program folder: "<parent>/.<name>.pelmora-update.lock".
QString lockFilePath(const QString &target);
// The marker that makes a backup folder the engine's own (and removable).
QString backupMarkerName();

// An updater stopped between the folder switch and the backup move leaves
// the previous version beside the program folder, under the unpacked-package
// name of the version now installed. This finds such folders by that name
// and finishes their move into the backup root, under the version their
// manifest names ("previous" without one). A folder is taken only when the
// program folder holds, verified, the version its name carries and the
// folder itself holds a program; nothing happens while an updater holds the
// lock. Returns how many folders were moved.
int finishInterruptedSwitch(const QString &target, const QString &backupRoot);

// Test seam: called with each step's name ("locked", "carried", "synced",
// "switched", "verified", "backed-up", "cleaned"); crash tests end the
// process there. Never set in the program.
using StepHook = std::function<void(const char *step)>;
void setStepHookForTesting(StepHook hook);

} // namespace UpdateApply
