// A user's own archiver run by ArchiveService: a command-line one waited for
// and judged by its exit code, or a hand-off program left to itself.

#include "archive/ArchiveService.h"

#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchiveServiceInternal.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QDir>
#include <QProcess>
#include <QUuid>

#include <memory>

#include <csignal>
#include <unistd.h>

extern char **environ;

namespace {

using ArchiveServiceInternal::fsyncFile;
using ArchiveServiceInternal::lastLines;
using ArchiveServiceInternal::makeFolder;
using ArchiveServiceInternal::NativeCommand;
using ArchiveServiceInternal::serviceText;

// A user's archiver as execve takes it: names byte-exact through NativePath,
// the working folder entered in the child (QProcess would pass it through
// the locale's codec). The child leads its own process group, so a cancel
// reaches what a script starts. detach: the child forks once more and exits,
// leaving the program to itself (a hand-off that is not waited for).
void archiveExternalPrepare(QProcess &process, const QString &program, const QStringList &arguments,
                            const QString &workingDir, bool detach)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (detach) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    auto command = std::make_shared<NativeCommand>();
    command->program = NativePath::encode(program);
    command->storage.reserve(size_t(arguments.size() + 2));
    command->storage.push_back(command->program);
    for (const QString &argument : arguments)
        command->storage.push_back(NativePath::encode(argument));
    command->storage.push_back(NativePath::encode(workingDir));
    for (size_t i = 0; i + 1 < command->storage.size(); ++i)
        command->argv.push_back(command->storage[i].data());
    command->argv.push_back(nullptr);
    const char *folder = command->storage.back().constData();
    // Only async-signal-safe calls between fork and execve.
    process.setChildProcessModifier([command, folder, detach] {
        if (detach) {
            const pid_t child = ::fork();
            if (child < 0)
                ::_exit(126);
            if (child > 0)
                ::_exit(0);
            ::setsid();
        } else {
            ::setpgid(0, 0);
        }
        if (folder[0] != '\0' && ::chdir(folder) != 0)
            ::_exit(126);
        ::execve(command->program.constData(), command->argv.data(), environ);
        ::_exit(127);
    });
}

} // namespace

QString ArchiveService::partialArchivePath(const QString &archivePath)
{
    const QString archive = QDir::cleanPath(archivePath);
    const QString name = archive.mid(archive.lastIndexOf(QLatin1Char('/')) + 1);
    QString suffix;
    const ArchiveFormat format = ArchiveFormatRegistry::formatById(ArchiveFormatRegistry::formatIdForPath(name));
    for (const QString &candidate : format.suffixes) {
        if (name.endsWith(QLatin1Char('.') + candidate, Qt::CaseInsensitive)) {
            suffix = name.right(candidate.size());
            break;
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return TransferConflictResolver::partialFilePath(archive, suffix.isEmpty() ? id : id + QLatin1Char('.') + suffix);
}

void ArchiveService::runExternalCommand(const QString &program, const QStringList &arguments,
                                        const QString &workingDir, const QString &operationName,
                                        const QList<int> &successExitCodes, bool handOff,
                                        const QString &archivePath, const QString &partialPath)
{
    if (refuseWhileBusy())
        return;
    auto refuse = [this](const QString &message) { emit finished(false, message); };
    // Never a bare name: PATH or the working folder could supply another program.
    if (!program.startsWith(QLatin1Char('/')) || !NativeFileStatus::isFile(program))
        return refuse(serviceText("実行ファイルが見つかりません: %1").arg(NativePath::shownPath(program)));
    if (::access(NativePath::encode(program).constData(), X_OK) != 0)
        return refuse(serviceText("実行ファイルを実行できません: %1").arg(NativePath::shownPath(program)));
    const QString folder = workingDir.isEmpty() ? QString() : QDir::cleanPath(workingDir);
    if (!folder.isEmpty() && (!folder.startsWith(QLatin1Char('/')) || NativeFileStatus::isFile(folder)))
        return refuse(serviceText("作業フォルダが正しくありません: %1").arg(NativePath::shownPath(workingDir)));
    if (handOff) {
        start([program, arguments, folder, operationName](const CancelFlag &) {
            return handOffExternal(program, arguments, folder, operationName);
        });
        return;
    }
    start([this, program, arguments, folder, successExitCodes, archivePath, partialPath](const CancelFlag &cancel) {
        return runExternal(program, arguments, folder, successExitCodes, archivePath, partialPath, cancel);
    });
    // An external archiver tells no percentages: the bar shows that it works.
    m_lastProgress = -1;
    emit progress(-1);
}

ArchiveService::Outcome ArchiveService::handOffExternal(const QString &program, const QStringList &arguments,
                                                        const QString &workingDir, const QString &operationName)
{
    if (!workingDir.isEmpty() && !NativeFileStatus::isDirectory(workingDir)) {
        bool created = false;
        if (!makeFolder(workingDir, &created))
            return {false, serviceText("作業フォルダを作成できません: %1").arg(NativePath::shownPath(workingDir))};
    }
    QProcess process;
    archiveExternalPrepare(process, program, arguments, workingDir, true);
    process.start();
    // The first child only forks the program off and exits.
    if (!process.waitForStarted(10000) || !process.waitForFinished(10000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {false, serviceText("外部アプリを起動できませんでした: %1").arg(NativePath::shownPath(program))};
    }
    return {true, operationName};
}

ArchiveService::Outcome ArchiveService::runExternal(const QString &program, const QStringList &arguments,
                                                    const QString &workingDir, const QList<int> &successExitCodes,
                                                    const QString &archivePath, const QString &partialPath,
                                                    const CancelFlag &cancel)
{
    bool createdFolder = false;
    if (!workingDir.isEmpty() && !makeFolder(workingDir, &createdFolder))
        return {false, serviceText("作業フォルダを作成できません: %1").arg(NativePath::shownPath(workingDir))};
    auto cleanUp = [&] {
        if (!partialPath.isEmpty())
            ::unlink(NativePath::encode(partialPath).constData());
        // Only an empty folder made for this job goes again.
        if (createdFolder)
            ::rmdir(NativePath::encode(workingDir).constData());
    };
    QProcess process;
    archiveExternalPrepare(process, program, arguments, workingDir, false);
    process.start();
    if (!process.waitForStarted(10000)) {
        const QString reason = process.errorString();
        cleanUp();
        return {false, serviceText("外部アーカイバを起動できませんでした: %1").arg(reason)};
    }
    const qint64 pid = process.processId();
    QByteArray output;
    auto drain = [&] {
        output += process.readAllStandardOutput();
        output += process.readAllStandardError();
        if (output.size() > (1 << 20))
            output = output.right(1 << 16);
    };
    for (;;) {
        if (cancel->load()) {
            // The whole group, before the leader is reaped: its pid still
            // names this group and no other.
            if (pid > 0)
                ::kill(-pid_t(pid), SIGKILL);
            process.kill();
            process.waitForFinished(5000);
            cleanUp();
            return {false, serviceText("キャンセルしました。")};
        }
        process.waitForFinished(50);
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
    }
    drain();
    if (process.exitStatus() != QProcess::NormalExit) {
        cleanUp();
        return {false, serviceText("外部アーカイバが異常終了しました: %1").arg(lastLines(output))};
    }
    const int code = process.exitCode();
    if (!successExitCodes.contains(code)) {
        cleanUp();
        const QString detail = lastLines(output);
        return {false, detail.isEmpty()
                           ? serviceText("外部アーカイバがエラーで終了しました (終了コード %1)").arg(code)
                           : serviceText("外部アーカイバがエラーで終了しました (終了コード %1): %2").arg(code).arg(detail)};
    }
    if (!partialPath.isEmpty()) {
        if (!NativeFileStatus::isFile(partialPath)) {
            cleanUp();
            return {false, serviceText("圧縮に失敗しました: %1")
                               .arg(serviceText("外部アーカイバがアーカイブを作成しませんでした。"))};
        }
        QString error;
        if (!fsyncFile(partialPath)
            || !TransferConflictResolver::commitPartialReplace(partialPath, archivePath, &error, true)) {
            cleanUp();
            return {false, serviceText("圧縮に失敗しました: %1").arg(error)};
        }
        return {true, serviceText("圧縮しました: %1").arg(NativePath::shownPath(archivePath))};
    }
    return {true, serviceText("外部アーカイバの処理が完了しました。")};
}
