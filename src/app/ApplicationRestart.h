#pragma once

#include <QString>
#include <QStringList>

// Starting the program anew. The new process is told the old one's id with
// "--restart-after-pid" and waits for it to end before it opens a window.
// Arguments travel as a list straight to the new process; no shell ever sees
// them.
namespace ApplicationRestart {

// The new process's arguments from the current ones (without the program
// path): every argument in order, an earlier "--restart-after-pid" dropped
// together with the value after it (a trailing one is kept), then
// "--restart-after-pid" and pid in decimal.
QStringList argumentsFor(const QStringList &currentArguments, qint64 pid);

// Starts program detached with the arguments and its own folder as working
// folder. False when the process could not be started.
bool startDetached(const QString &program, const QStringList &arguments);

} // namespace ApplicationRestart
