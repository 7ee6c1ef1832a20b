#pragma once

#include "orchestration/PowerActionResult.h"
#include "platform/SystemPowerBackend.h"
#include "reservations/TransferPostAction.h"

#include <QStringList>

#include <functional>

// Carries out the system part of a post action: power-off after a delay,
// taking it back, and sleep, each one D-Bus request to logind through a
// SystemPowerBackend (never a program found on PATH, never a command string);
// and the exit of the program. User texts in the context "SystemPowerActions".
// GUI thread only.
class SystemPowerActions
{
public:
    // The delay the manager asks for and the progress window counts down.
    static constexpr int kShutdownDelaySeconds = 30;

    // Names of the logind calls, as they appear in "[Power] command=%1".
    static QString shutdownCallName();
    static QString abortCallName();
    static QString sleepCallName();
    // "poweroff" and the delay as "+<seconds>s" (a negative delay gives 0).
    static QStringList shutdownCallArguments(int delaySeconds);
    // The call name followed by the arguments, one blank between, unquoted.
    static QString formatCommandLine(const QString &program, const QStringList &arguments);

    static PowerActionResult requestSystemShutdown(bool force, int delaySeconds);
    static PowerActionResult abortSystemShutdown();
    static bool shouldRequestSystemPower(TransferPostAction action, bool success, bool cancelled, bool incomplete);
    static PowerActionResult apply(TransferPostAction action, bool force);

    // The backend all requests go to: logind on the system bus unless a test
    // set another (not owned; null restores logind).
    static SystemPowerBackend *backend();
    static void setBackend(SystemPowerBackend *backend);
    // The wall clock that dates a scheduled power-off (microseconds since the
    // epoch); tests replace it. Empty restores the system clock.
    static void setWallClockUsec(std::function<qint64()> clock);
    // What apply(ExitApp) does to end the program; QCoreApplication::quit by
    // default. Tests replace it.
    static void setQuitFunction(std::function<void()> quit);

private:
    static PowerActionResult fromReply(const SystemPowerReply &reply, const QString &commandLine,
                                       const QString &successText, const QString &failurePrefix);
};
