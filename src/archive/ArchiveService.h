#pragma once

#include "archive/ArchiveEntry.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// Runs one archive job at a time through the system's 7-Zip: compressing
// into a new archive and extracting one. A job runs on the global thread pool
// and reports progress (percent) and, at its end, finished on the GUI thread;
// a request refused before it starts (busy, bad paths) ends with finished too.
//
// Safety: 7-Zip gets an argument list with absolute paths and "--" before
// every file operand, and an empty stdin (a password prompt fails instead of
// waiting). An archive is written under a partial name and renamed over the
// target only on success, so a failure or cancel leaves the old archive as it
// was. An extraction lists the archive first and refuses it whole when a
// member is absolute, names a drive, holds a ".." segment or is a link out of
// the destination; otherwise it extracts into a fresh folder inside the
// destination, checks the links there once more and moves the entries in,
// taking the engine's auto-rename name where a name exists.
//
// A user's own archiver runs through runExternalCommand: an absolute program
// with an argument list (never a shell), in its own process group so that a
// cancel stops the program and whatever it started. A command-line archiver
// is waited for and judged by its exit code; when it creates an archive it
// writes a partial name that replaces the archive only on success, so a
// failure or cancel leaves an old archive of that name as it was. A hand-off
// program (a GUI archiver) is started on its own and the job ends at once.
class ArchiveService : public QObject
{
    Q_OBJECT
public:
    explicit ArchiveService(QObject *parent = nullptr);
    // Cancels a running job and waits for it.
    ~ArchiveService() override;

    bool isRunning() const { return m_running; }
    int lastProgress() const { return m_lastProgress; }

    // The 7-Zip program to run; empty: the catalogue's.
    void setProgram(const QString &program) { m_program = program; }
    QString program() const;

    void compressToArchive(const QStringList &sourcePaths, const QString &archivePath, const QString &formatId);
    void extractArchive(const QString &archivePath, const QString &destinationDir);
    void cancel();

    // Runs a user's archiver (see above). operationName is the message of a
    // hand-off's end. archivePath and partialPath: the archive a
    // command-line compress creates and the partial name its arguments
    // carry instead (partialArchivePath); empty for anything else. A missing
    // working folder is created (an extraction into a new folder).
    void runExternalCommand(const QString &program, const QStringList &arguments, const QString &workingDir,
                            const QString &operationName, const QList<int> &successExitCodes, bool handOff,
                            const QString &archivePath = QString(), const QString &partialPath = QString());
    // A fresh partial name beside the archive that still ends in the
    // archive's own suffix ("a.zip.pelmora-partial.<id>.zip"), so an
    // archiver that picks its format by the suffix, or adds one when
    // missing, writes exactly that file. At most NAME_MAX bytes.
    static QString partialArchivePath(const QString &archivePath);

    // Lists the members of an archive (synchronous; a compressed tar lists
    // its tar). False with a message when 7-Zip fails.
    static bool listEntries(const QString &program, const QString &archivePath, QList<ArchiveEntry> *entries,
                            QString *error);
    // The first member that may not be extracted; empty when all are safe.
    static QString firstUnsafeEntry(const QList<ArchiveEntry> &entries);

signals:
    // 0..100, or -1 while the job cannot tell (an external archiver).
    void progress(int percent);
    void finished(bool success, const QString &message);

private:
    struct Outcome
    {
        bool ok = false;
        QString message;
    };
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    bool refuseWhileBusy();
    void start(std::function<Outcome(const CancelFlag &)> job);
    void reportProgress(int percent);
    Outcome runCompress(const QString &program, const QStringList &sources, const QString &archive,
                        const QString &formatId, const CancelFlag &cancel);
    Outcome runExternal(const QString &program, const QStringList &arguments, const QString &workingDir,
                        const QList<int> &successExitCodes, const QString &archivePath,
                        const QString &partialPath, const CancelFlag &cancel);
    static Outcome handOffExternal(const QString &program, const QStringList &arguments, const QString &workingDir,
                                   const QString &operationName);
    Outcome runExtract(const QString &program, const QString &archive, const QString &destination,
                       const CancelFlag &cancel);

    QString m_program;
    bool m_running = false;
    int m_lastProgress = 0;
    CancelFlag m_cancel;
    QFutureWatcher<Outcome> *m_watcher = nullptr;
};
