#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// One entry of a listed folder, as the folder view shows it.
struct FolderEntry
{
    QString name;            // exact name: bytes that are not UTF-8 stay escaped (NativePath)
    qint64 size = 0;         // of the file, or of a link's target; 0 for folders
    qint64 modifiedMs = 0;   // milliseconds since the epoch; 0 when unknown
    bool directory = false;  // a folder, or a link to one
    bool symlink = false;
    bool hidden = false;     // a dot name
    bool factsKnown = false; // size and time have been read
    // A share is mounted on the entry, or the link leads onto a share (other
    // than the listed folder's own): nothing may look at it on the way.
    bool reachesShare = false;

    bool sameFacts(const FolderEntry &other) const
    {
        return size == other.size && modifiedMs == other.modifiedMs && directory == other.directory
               && symlink == other.symlink && factsKnown == other.factsKnown && reachesShare == other.reachesShare;
    }
};

Q_DECLARE_TYPEINFO(FolderEntry, Q_RELOCATABLE_TYPE);

// Reads one folder straight from the kernel (opendir/readdir with d_type,
// one statx per entry for size and time; never one of an entry on which a
// share is mounted, nor of what a link onto a share points to, which would
// wait on that share on a thread that is not its own) and sorts entries the way the
// folder view shows them. No widgets and no Qt directory classes, which drop
// names that are not valid UTF-8; usable from any thread.
class FolderListing
{
public:
    enum SortColumn { ByName = 0, BySize = 1, ByType = 2, ByModified = 3 };

    struct Result
    {
        bool ok = false;
        int error = 0;  // errno of the failed open
        bool cancelled = false;
        QList<FolderEntry> entries;
    };

    // Lists `folder` (a decoded path). Dot names only when includeHidden.
    // `cancel`, when given, is polled between entries. Without facts only
    // names and kinds are read (d_type, and a statx for links and unknown
    // types); readFacts adds sizes and times later.
    static Result read(const QString &folder, bool includeHidden, const std::atomic_bool *cancel = nullptr,
                       bool withFacts = true);
    // Size and time for every entry that has none yet; entries gone since
    // are dropped. False when the folder cannot be opened or on cancel.
    static bool readFacts(const QString &folder, QList<FolderEntry> &entries, const std::atomic_bool *cancel = nullptr);
    // readFacts for `entries`, then `done` (ok: all read), on the thread it
    // is called on. On a share (`inTurns`) a few entries a call, each call
    // queued on the share's thread behind whatever else waits for the share
    // (the first too), so a command waits for one such call, not the folder;
    // elsewhere all at once. Entries gone meanwhile are dropped.
    static void readFactsInTurns(const QString &folder, const std::shared_ptr<QList<FolderEntry>> &entries,
                                 const std::shared_ptr<const std::atomic_bool> &cancel, bool inTurns,
                                 const std::function<void(bool)> &done);

    // Folders before files for names, natural order ("2" before "10"),
    // case folded, ties broken by the exact name so the order is total.
    // Descending reverses the whole order, folders included.
    static void sort(QList<FolderEntry> &entries, int column, Qt::SortOrder order);
    // The same order as a list of positions into `entries`.
    static QList<qsizetype> sortedOrder(const QList<FolderEntry> &entries, int column, Qt::SortOrder order);
    static bool lessThan(const FolderEntry &a, const FolderEntry &b, int column, Qt::SortOrder order);
    static int compareNames(const QString &a, const QString &b);
    // Lower-case text after the last dot, or empty (dot names have none).
    static QString suffixOf(const QString &name);
};
