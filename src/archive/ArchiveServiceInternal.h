#pragma once

// Shared by the sources of ArchiveService. Not for other modules.
// (ArchiveService.cpp runs the jobs and compresses, ArchiveServiceExtract.cpp
// lists and extracts, ArchiveServiceExternal.cpp runs a user's archiver.)

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ArchiveServiceInternal {

inline QString serviceText(const char *text)
{
    return QCoreApplication::translate("ArchiveService", text);
}

// Empty when the configured 7-Zip can be run; otherwise the message that
// names the missing program and its path (none when no path is set). Without this a program that is not
// there fails inside the child, with no output to show after the colon.
QString sevenZipMissingText(const QString &program);

// The mount point of the first share holding one of the paths, or empty when
// all lie on local file systems (their checks may then run at once).
QString firstShareOf(const QStringList &paths);
// The refusal of a job whose share did not answer its checks.
QString shareNotAnsweringText(const QString &share);

// The program, arguments and environment as the bytes execve takes. Names
// go through NativePath, so a path that is not UTF-8 reaches 7-Zip exactly
// (QProcess would pass it through the locale's codec and mangle it).
struct NativeCommand
{
    QByteArray program;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

// outputFd: when not -1, the child's standard output goes to this file
// instead of a pipe to QProcess.
void prepare(QProcess &process, const QString &program, QStringList arguments, int outputFd = -1);

struct RunResult
{
    bool started = false;
    bool cancelled = false;
    int exitCode = -1;
    bool crashed = false;
    QByteArray output;
};

// Runs the processes (a pipeline when two) until they end or cancel is set;
// percentages found in the last one's output go to onPercent. Without
// onPercent the whole output is kept (a listing); with it only the tail,
// for the error message. onTick, when given, runs every few milliseconds
// while they run.
RunResult runProcesses(const QList<QProcess *> &chain, const std::shared_ptr<std::atomic_bool> &cancel,
                       const std::function<void(int)> &onPercent, const std::function<void()> &onTick = nullptr);

QString lastLines(const QByteArray &output);

bool fsyncFile(const QString &path);

bool makeFolder(const QString &path, bool *created);

} // namespace ArchiveServiceInternal
