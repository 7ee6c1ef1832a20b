#pragma once

#include "transfer/engine/TransferOperationContext.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Copies one planned item (a file, a link or a folder tree) of a local
// transfer. Every file is written through a partial file and committed only
// when complete; its destination is decided by the context's conflict
// options and claimed while it is written.
class CopyOperation
{
    Q_DECLARE_TR_FUNCTIONS(CopyOperation)
public:
    static constexpr qint64 kChunkBytes = 4 * 1024 * 1024;

    // What a move by copy-then-delete learns from its copy, so that it
    // deletes exactly what was copied and nothing else.
    struct CopiedEntries
    {
        // A source file or link whose copy was committed, with what the
        // copy read of it: the move looks at the source again right before
        // it deletes it and keeps it, and drops the copy, when it differs.
        struct File
        {
            QString source;
            QString copy; // where its copy lies now
            struct stat seen
            {
            };
            // false: an interrupted run of the job left the copy there
            // (resumed work); only a copy made here is ever removed.
            bool madeHere = true;
            // The copy took the place of a file that was at its destination:
            // that file is gone, so the copy stays even where its source does.
            bool replaced = false;
            // Resumed work tied to that run by size and write time only:
            // its source is kept.
            bool unproven = false;
        };
        QList<File> files;
        QStringList folders; // source folders the copy walked, parents first
        // A single file's copy was fsynced with its folder (a tree is synced
        // by the move, once, after the whole tree).
        bool synced = false;
        // A single planned file was checked against its plan at its path
        // after its bytes were read, right before its copy was committed
        // (a resumed file was not: the move checks it against its plan).
        bool sourceCheckedAfterCopy = false;
    };

    // Copies source to the exact path destination. copied, when given, makes
    // this the copy of a move: it receives the committed entries, the new
    // files and folders keep the sources' modification times, and a single
    // file is fsynced (file and folder) before the call returns.
    static bool runFile(TransferOperationContext &context, const QString &source, const QString &destination,
                        QString *error = nullptr, CopiedEntries *copied = nullptr);
    static bool runToDirectory(TransferOperationContext &context, const QStringList &sources, const QString &folder,
                               QString *error = nullptr);

    // Helper threads that read the small files of a folder ahead while the
    // walk decides, commits and reports them in order (0: the walk does all
    // itself). Process-wide; tests and benchmarks compare both ways.
    static void setFolderHelperThreads(int count);
    static int folderHelperThreads();
    // Small files are written unnamed and get their name at commit by their
    // descriptor where the kernel allows this process that, else through
    // /proc/self/fd. Tests turn the first route off to try the second.
    static void setDescriptorLinks(bool allowed);

    enum class Abort {
        None,
        Stop,
        Skip,
    };
    // Reads the run's flags; on stop or skip writes the outcome's text.
    static Abort checkAbort(const TransferOperationContext &context, QString *error);
    // Clears lastSkipReason, then, for a validated single-file source, checks
    // it against its plan; false (with the reason recorded) when it changed.
    static bool rejectIfSourceChanged(TransferOperationContext &context, const QString &source, QString *error);
    // The same test against what the task's look at the source saw (the
    // known source), asking nothing; a source not known is looked at.
    static bool rejectIfKnownSourceChanged(TransferOperationContext &context, const QString &source, QString *error);
    // True when destination is folder itself or lies below it (links resolved).
    static bool isSameOrBelow(const QString &destination, const QString &folder);
};
