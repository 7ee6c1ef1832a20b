#pragma once

#include "lan/protocol/LanCopySpec.h"
#include "lan/protocol/LanRenamePair.h"
#include "lan/protocol/LanSortProgress.h"
#include "lan/protocol/RemoteFileEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The host side of the file operations a paired peer asks for in this PC's
// shares. Every request is outside input: each operation finds the share,
// checks its permission, the names and that every path stays inside the
// share (no link on the way, as LanShareRegistry resolves it), all before it
// touches the disk, and answers with exactly one wire error code
// ("share_not_found", "not_writable", "path_unsafe", "invalid_name",
// "item_not_found", "already_exists", "source_changed", "not_empty",
// "share_unavailable", "cancelled", "io_error"), written into the optional
// error text only on failure.
//
// The disk is then changed through a descriptor of the parent folder,
// reached from the share root without following links (BeneathOpen), and
// the *at calls on the item's own name: a folder swapped for a link after
// the checks is refused, never followed. No state of its own; any thread.
class LanRemoteFs
{
public:
    // A folder (missing parents are created too).
    static bool createDirectory(const QString &shareId, const QString &parentRelativePath, const QString &name,
                                QString *error);
    // An empty file in an existing folder; never replaces anything.
    static bool createFile(const QString &shareId, const QString &parentRelativePath, const QString &name,
                           QString *error);
    // A new name in the same folder; never replaces an existing entry.
    static bool renamePath(const QString &shareId, const QString &relativePath, const QString &newName,
                           QString *error);
    // Checks every pair before the first rename; no rollback afterwards.
    static bool batchRename(const QString &shareId, const QList<LanRenamePair> &pairs, QString *error);
    // With an expectation (size or time 0 or greater) only a regular file
    // that still matches is deleted ("source_changed" otherwise); without
    // one a folder goes with all its content. Never the share root.
    static bool deletePathIfMetadataMatches(const QString &shareId, const QString &relativePath,
                                            qint64 expectedSize, qint64 expectedModifiedMs, QString *error);
    static bool deletePath(const QString &shareId, const QString &relativePath, QString *error);
    // An empty folder strictly below mustBeUnderRelativeRoot (exact compare;
    // empty: no limit).
    static bool deleteDirectoryIfEmpty(const QString &shareId, const QString &relativePath, QString *error,
                                       const QString &mustBeUnderRelativeRoot = QString());

    // The entries of a folder: folders first, then by name (code units);
    // links, and names the path rules refuse, are never shown. Pipes,
    // sockets and devices are listed as files. Wire codes only.
    static bool listDirectory(const QString &shareId, const QString &relativePath, QList<RemoteFileEntry> *entries,
                              qint64 *freeBytes, bool *writable, QString *error);
    // Every readable regular file below the folders (empty text: the share
    // root), hidden ones and hidden folders left out, links never followed,
    // pipes, sockets and devices skipped. On failure the entries gathered so
    // far stay in the list.
    static bool enumerateFiles(const QString &shareId, const QStringList &folders, QList<RemoteFileEntry> *entries,
                               const std::atomic_bool *cancel, QString *error);

    // Copies a file or folder tree into the destination folder under its
    // own name; folders merge, files follow the conflict policy. Each file
    // is read and written through descriptors reached without links,
    // written under a partial name, synced and committed, and claimed in
    // the process-wide claim set meanwhile. Only regular files are opened:
    // pipes, sockets and devices are skipped. Refused with "path_unsafe":
    // an empty source (the share root) and a target inside the source.
    static bool copyItem(const LanCopySpec &spec, QString *error, const std::atomic_bool *cancel = nullptr);
    // Both shares must be writable. A rename where one does; otherwise a
    // copy, after which only the files it committed are removed from the
    // source, then the folders left empty: files skipped under the policy
    // stay where they were. A file goes only on the proof, right before
    // its removal, that it is still the file whose bytes were copied (same
    // device, inode, size, modification and change time as before they
    // were read); one that changed stays whole, its copy is taken back
    // (unless it replaced a file: then it stays as the one whole file of
    // that name), the rest is moved and the answer is "source_changed". A
    // file that changed while a copy read it is not copied at all; a copy
    // then answers "operation_failed" once the rest is copied.
    static bool moveItem(const LanCopySpec &spec, QString *error, const std::atomic_bool *cancel = nullptr);

    // A rule-based distribution run entirely on this PC: the files of the
    // source folders go by the peer's rule sets and dictionaries (JSON text:
    // an array, or an object with "ruleSets" / "dictionaries") into the
    // destination folder. The planner only names the target folders; each
    // is created after the link-aware share check. Every file is checked
    // against its planned size and time before it is handled and again
    // before a copy is committed, so a source changed meanwhile never
    // replaces a destination. A moved file's source goes only on the proof,
    // right before its removal, that it is still the file read; otherwise it
    // stays whole, is counted skipped, and its copy is taken back unless it
    // replaced a file. Moving needs both shares writable.
    using SortProgressCallback = std::function<void(const LanSortProgress &)>;
    static bool sortDistribute(const QString &sourceShareId, const QStringList &sourceFolders,
                               const QString &destinationShareId, const QString &destinationRelativePath, bool move,
                               const QString &ruleSetsJson, const QString &dictionariesJson,
                               const std::atomic_bool *cancel, const SortProgressCallback &progress, QString *error,
                               TransferConflictPolicy conflictPolicy);

    // Test seams: called with the destination path once the partial file
    // of a copy, move or distribution holds all the source's bytes, just
    // before the source is checked again; and with the source's name right
    // before the last look at it, before its copy replaces a file and
    // before a move removes it.
    static void setBeforeCommitHookForTesting(std::function<void(const QString &destination)> hook);
    static void setBeforeSourceLookHookForTesting(std::function<void(const QString &sourceName)> hook);

    static QString parentRelative(const QString &relativePath);
    static QString leafName(const QString &relativePath);
    static QString childRelative(const QString &folderRelativePath, const QString &name);

    static constexpr qint64 MetadataToleranceMs = 2000;

private:
    static bool writableShare(const QString &shareId, QString *error);
    static QString resolveExisting(const QString &shareId, const QString &relativePath, QString *error);
    static QString resolveParent(const QString &shareId, const QString &relativePath, QString *error);
};
