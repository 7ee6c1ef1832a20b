#include "update/UpdaterProgram.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "update/UpdateApply.h"
#include "update/UpdateConfig.h"
#include "update/UpdateLog.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePackagePreparation.h"
#include "update/UpdatePaths.h"
#include "update/UpdateProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QVersionNumber>

namespace {
const QStringList &updaterProgramOptions()
{
    static const QStringList options = {QStringLiteral("--pid"),        QStringLiteral("--source"),
                                        QStringLiteral("--target"),     QStringLiteral("--version"),
                                        QStringLiteral("--old-version"), QStringLiteral("--restart-exe"),
                                        QStringLiteral("--backup"),     QStringLiteral("--release-url"),
                                        QStringLiteral("--asset-name")};
    return options;
}

void updaterProgramRestart(const QString &target)
{
    const QString program = QDir::cleanPath(target) + QLatin1Char('/') + UpdateConfig::programFileName();
    if (!QFileInfo(program).isFile()) {
        UpdateLog::write(QStringLiteral("restart skipped: no program"));
        return;
    }
    // An argument list, never a command line: no shell sees the paths.
    const bool started = QProcess::startDetached(
        program, {QStringLiteral("--restart-after-pid"), QString::number(QCoreApplication::applicationPid())},
        QDir::cleanPath(target));
    UpdateLog::write(started ? QStringLiteral("restart started") : QStringLiteral("restart failed"));
}
// After a refusal before the switch, or a switch undone, the package folder
// holds the refused package again: it goes. Never a folder that holds the
// version being replaced (the previous version after an interrupted run).
void updaterProgramRemoveRefused(const UpdateApplyRequest &request, int code)
{
    if (code != ManifestRejected && code != PreparationFailed && code != VerificationRolledBack)
        return;
    PackageManifest manifest;
    if (!request.oldVersion.isEmpty()
        && UpdateManifest::loadFromFile(request.source + QStringLiteral("/package_manifest.json"), &manifest)
        && (manifest.version == request.oldVersion
            || QVersionNumber::fromString(manifest.version) == QVersionNumber::fromString(request.oldVersion)))
        return;
    if (UpdatePackagePreparation::removeRefusedPackage(request.target, request.source))
        UpdateLog::write(QStringLiteral("refused package removed"));
}

// What the program started again tells its user.
void updaterProgramRecordOutcome(const UpdateApplyRequest &request, const UpdateApplyResult &result)
{
    if (result.applied || result.code == TargetRejected)
        return;
    const QJsonObject record{{QStringLiteral("target"), QDir::cleanPath(request.target)},
                             {QStringLiteral("version"), request.version},
                             {QStringLiteral("code"), result.code},
                             {QStringLiteral("message"), result.message}};
    if (!UpdatePaths::prepareWorkDirectory(UpdatePaths::workRoot())
        || !JsonFileIO::save(UpdatePaths::outcomeFilePath(), record))
        UpdateLog::write(QStringLiteral("outcome not recorded"));
}
} // namespace

int UpdaterProgram::run(const QStringList &arguments, int waitForPidMs)
{
    if (UpdateLog::filePath().isEmpty())
        UpdateLog::setFilePath(AppDataPaths::updateLogFilePath());
    QHash<QString, QString> values;
    bool wellFormed = arguments.size() == 2 * updaterProgramOptions().size();
    for (qsizetype i = 0; wellFormed && i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        wellFormed = updaterProgramOptions().contains(option) && !values.contains(option);
        values.insert(option, arguments.at(i + 1));
    }
    bool pidOk = false;
    const qint64 pid = values.value(QStringLiteral("--pid")).toLongLong(&pidOk);
    if (!wellFormed || !pidOk || pid <= 0) {
        UpdateLog::write(QStringLiteral("updater arguments rejected"));
        return ArgumentsRejected;
    }
    UpdateLog::write(QStringLiteral("updater started pid=%1 version=%2")
                         .arg(pid)
                         .arg(values.value(QStringLiteral("--version"))));
    if (!UpdateProcess::waitForProcessExit(pid, waitForPidMs)) {
        UpdateLog::write(QStringLiteral("application still running pid=%1").arg(pid));
        return ApplicationStillRunning;
    }
    UpdateApplyRequest request;
    request.source = values.value(QStringLiteral("--source"));
    request.target = values.value(QStringLiteral("--target"));
    request.backup = values.value(QStringLiteral("--backup"));
    request.version = values.value(QStringLiteral("--version"));
    request.oldVersion = values.value(QStringLiteral("--old-version"));
    // An earlier run stopped between the switch and the backup move: its
    // previous version goes where it belongs first.
    const bool finished = UpdateApply::finishInterruptedSwitch(request.target, request.backup) > 0;
    const UpdateApplyResult result = UpdateApply::apply(request);
    UpdateLog::write(QStringLiteral("apply code=%1 message=%2").arg(result.code).arg(result.message));
    updaterProgramRemoveRefused(request, result.code);
    // A refused target may hold no program of ours (unless an interrupted
    // run was just finished there), and a busy lock means another updater
    // restarts the program when it is done.
    if ((result.code != TargetRejected || finished) && result.code != LockBusy) {
        updaterProgramRecordOutcome(request, result);
        updaterProgramRestart(request.target);
    }
    return result.code;
}
