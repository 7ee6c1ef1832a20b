#pragma once

#include <QStringList>

// The pelmora-updater program: reads its eighteen arguments ("--pid",
// "--source", "--target", "--version", "--old-version", "--restart-exe",
// "--backup", "--release-url", "--asset-name", each once and each with its
// value), waits a bounded time for the program it replaces to end, applies
// the package, logs into the update log and starts the program folder's
// pelmora again (the new one after success, the untouched old one otherwise)
// with "--restart-after-pid" and its own id. Its exit code is the apply code;
// malformed arguments give 1 and a program that does not end in time gives 2,
// both with nothing touched, as the apply codes 1 and 2.
namespace UpdaterProgram {

constexpr int ArgumentsRejected = 1;
constexpr int ApplicationStillRunning = 2;

int run(const QStringList &arguments, int waitForPidMs = 60000);

} // namespace UpdaterProgram
