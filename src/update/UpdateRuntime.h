#pragma once

#include <QString>

// Before the hand-off the updater must leave the program folder it is about
// to replace: its program and the project library are copied into the
// updater work folder and started from there. The system's Qt serves them,
// so no plugins and no qt.conf are staged.
namespace UpdateRuntime {

// "pelmora-updater is missing" (nothing touched) or "could not stage updater".
bool stageUpdaterRuntime(const QString &applicationDirectory, const QString &updaterDirectory, QString *error = nullptr);

} // namespace UpdateRuntime
