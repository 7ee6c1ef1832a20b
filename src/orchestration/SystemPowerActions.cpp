#include "orchestration/SystemPowerActions.h"

#include "platform/LogindPowerBackend.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <memory>

namespace {

QString powerText(const char *source)
{
    return QCoreApplication::translate("SystemPowerActions", source);
}

SystemPowerBackend *g_powerBackend = nullptr;
std::function<qint64()> g_powerWallClockUsec;
std::function<void()> g_powerQuit;

SystemPowerBackend *logindBackend()
{
    static std::unique_ptr<LogindPowerBackend> backend = std::make_unique<LogindPowerBackend>();
    return backend.get();
}

qint64 powerWallNowUsec()
{
    if (g_powerWallClockUsec)
        return g_powerWallClockUsec();
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

} // namespace

QString SystemPowerActions::shutdownCallName()
{
    return QStringLiteral("org.freedesktop.login1.Manager.ScheduleShutdown");
}

QString SystemPowerActions::abortCallName()
{
    return QStringLiteral("org.freedesktop.login1.Manager.CancelScheduledShutdown");
}

QString SystemPowerActions::sleepCallName()
{
    return QStringLiteral("org.freedesktop.login1.Manager.Suspend");
}

QStringList SystemPowerActions::shutdownCallArguments(int delaySeconds)
{
    return {QStringLiteral("poweroff"), QStringLiteral("+%1s").arg(std::max(0, delaySeconds))};
}

QString SystemPowerActions::formatCommandLine(const QString &program, const QStringList &arguments)
{
    QStringList parts{program};
    parts.append(arguments);
    return parts.join(QLatin1Char(' '));
}

SystemPowerBackend *SystemPowerActions::backend()
{
    return g_powerBackend ? g_powerBackend : logindBackend();
}

void SystemPowerActions::setBackend(SystemPowerBackend *backend)
{
    g_powerBackend = backend;
}

void SystemPowerActions::setWallClockUsec(std::function<qint64()> clock)
{
    g_powerWallClockUsec = std::move(clock);
}

void SystemPowerActions::setQuitFunction(std::function<void()> quit)
{
    g_powerQuit = std::move(quit);
}

PowerActionResult SystemPowerActions::fromReply(const SystemPowerReply &reply, const QString &commandLine,
                                                const QString &successText, const QString &failurePrefix)
{
    PowerActionResult result;
    result.commandLine = commandLine;
    if (reply.ok) {
        result.ok = true;
        result.logText = successText;
        result.message = successText;
        return result;
    }
    // The bus's error name says what went wrong (no answer, access denied,
    // no service); the service's message says why, when it gave one.
    QString reason = reply.errorName.trimmed();
    const QString detail = reply.errorMessage.trimmed();
    if (reason.isEmpty())
        reason = detail;
    else if (!detail.isEmpty() && !reason.contains(detail))
        reason += QStringLiteral(" (%1)").arg(detail);
    if (reason.isEmpty())
        reason = powerText("電源操作を要求できませんでした。");
    result.ok = false;
    result.message = reason;
    result.logText = failurePrefix.isEmpty() ? reason : failurePrefix + reason;
    return result;
}

PowerActionResult SystemPowerActions::requestSystemShutdown(bool force, int delaySeconds)
{
    // logind ends every application at power-off anyway; "force" has no
    // call of its own and only shows in the manager's log line.
    Q_UNUSED(force);
    const int delay = std::max(0, delaySeconds);
    const QString commandLine = formatCommandLine(shutdownCallName(), shutdownCallArguments(delay));
    const SystemPowerReply reply = backend()->scheduleShutdown(powerWallNowUsec() + qint64(delay) * 1000000);
    PowerActionResult result = fromReply(reply, commandLine, QStringLiteral("[Power] Shutdown request accepted"),
                                         powerText("[Power] シャットダウン要求に失敗しました: "));
    if (result.ok)
        result.message = powerText("%1秒後にPCをシャットダウンします。").arg(delay);
    else
        result.message = powerText("PCのシャットダウンを開始できませんでした。\n詳細: %1").arg(result.message);
    return result;
}

PowerActionResult SystemPowerActions::abortSystemShutdown()
{
    const SystemPowerReply reply = backend()->cancelScheduledShutdown();
    return fromReply(reply, formatCommandLine(abortCallName(), {}), QStringLiteral("[Power] Shutdown abort accepted"),
                     QStringLiteral("[Power] Shutdown abort failed: "));
}

bool SystemPowerActions::shouldRequestSystemPower(TransferPostAction action, bool success, bool cancelled,
                                                  bool incomplete)
{
    if (!success || cancelled || incomplete)
        return false;
    return action == TransferPostAction::Sleep || action == TransferPostAction::Shutdown;
}

PowerActionResult SystemPowerActions::apply(TransferPostAction action, bool force)
{
    switch (action) {
    case TransferPostAction::Shutdown:
        return requestSystemShutdown(force, kShutdownDelaySeconds);
    case TransferPostAction::ExitApp: {
        if (g_powerQuit)
            g_powerQuit();
        else
            QCoreApplication::quit();
        PowerActionResult result;
        result.ok = true;
        result.message = powerText("アプリを終了します。");
        result.logText = QStringLiteral("[Power] ExitApp requested");
        return result;
    }
    case TransferPostAction::Sleep: {
        const SystemPowerReply reply = backend()->suspend();
        PowerActionResult result =
            fromReply(reply, formatCommandLine(sleepCallName(), {}), QStringLiteral("[Power] Sleep request accepted"),
                      QStringLiteral("[Power] Sleep request failed: "));
        if (!result.ok)
            result.message = powerText("スリープを開始できませんでした。\n詳細: %1").arg(result.message);
        return result;
    }
    case TransferPostAction::None:
    case TransferPostAction::CloseWindow:
        break;
    }
    PowerActionResult result;
    result.ok = true;
    result.skipped = true;
    return result;
}
