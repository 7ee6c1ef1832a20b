#include "tools/FolderMergeUtils.h"

#include "tools/FolderMergeListing.h"
#include "tools/FolderMergeTakenNames.h"

#include "panels/LocalItemDeletion.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>

#include <algorithm>
#include <map>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FolderMergeKind = NativeDirectoryReader::Kind;
using FolderMergeDetail::FolderMergeEntry;
using FolderMergeDetail::folderMergeList;

FolderMergeTestHooks &folderMergeHooks()
{
    static FolderMergeTestHooks hooks;
    return hooks;
}

void folderMergeSortByName(QList<FolderMergeEntry> &entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const FolderMergeEntry &a, const FolderMergeEntry &b) { return a.name < b.name; });
}

bool folderMergeIsRealDir(const QString &path)
{
    return TransferCommon::entryKind(path) == TransferCommon::EntryKind::Directory;
}

// Folder paths are built on the text the caller gave, without doubling "/".
QString folderMergeChild(const QString &folder, const QString &name)
{
    return PathText::childPath(folder, name);
}

QString folderMergeParent(const QString &path)
{
    return PathText::parentPath(TransferCommon::absoluteClean(path));
}

// "base (n).suffix" for the first n whose name is free on the disk, split
// at the first dot and fitted to NAME_MAX (FolderMergeTakenNames). Empty
// when no free name is found. For a single move; bulk moves ask a
// FolderMergeTakenNames of the target instead of the disk.
QString generateUniquePath(const QString &path)
{
    const QString folder = PathText::parentPath(path);
    const QString name = PathText::fileName(path);
    for (int n = 1; n < FolderMergeTakenNames::MaxNumber; ++n) {
        const QString candidatePath = folderMergeChild(folder, FolderMergeTakenNames::numberedName(name, n));
        if (candidatePath != path && !TransferCommon::entryExists(candidatePath))
            return candidatePath;
    }
    return QString();
}

// The taken names of every target folder one bulk operation writes into,
// read from the disk once per folder (keyed by the folder's path as built).
// A node map: a reference stays valid while deeper folders are added.
using FolderMergeNameBook = std::map<QString, FolderMergeTakenNames>;

FolderMergeTakenNames &folderMergeTakenIn(FolderMergeNameBook &book, const QString &folder)
{
    auto it = book.find(folder);
    if (it == book.end()) {
        it = book.emplace(folder, FolderMergeTakenNames()).first;
        it->second.load(folder);
    }
    return it->second;
}

// Moves one entry of any kind across file systems: through the engine's
// partial file, synced, and only then the source removed. Pipes, sockets and
// device nodes are never opened, so they cannot cross.
bool folderMergeMoveAcross(const QString &from, const QString &to, QString *error)
{
    const TransferCommon::EntryKind kind = TransferCommon::entryKind(from);
    if (kind == TransferCommon::EntryKind::Special || kind == TransferCommon::EntryKind::None)
        return false;
    TransferOperationContext context;
    context.options.skipExisting = true; // never replace what is there
    context.durabilityHook = folderMergeHooks().durability;
    return MoveOperation::runToPath(context, from, to, error);
}

// Moves the entry `from` into folder under its own name or the first free
// numbered one, deciding by the folder's taken names; a name the disk
// refuses although the set thought it free is added and the next one tried.
// Returns the path it now has, empty on failure.
QString folderMergeMoveEntryCounted(const QString &from, const QString &folder, const QString &name,
                                    FolderMergeTakenNames &taken)
{
    const QByteArray own = NativePath::encode(name);
    QByteArray to = taken.contains(own) ? taken.freeNumberedName(own) : own;
    for (int attempt = 0; attempt < 1000 && !to.isEmpty(); ++attempt) {
        const QString toPath = folderMergeChild(folder, NativePath::decode(to));
        const int err = TransferCommon::renameNoReplace(from, toPath);
        if (err == 0) {
            taken.insert(to);
            return toPath;
        }
        if (err == EXDEV && !TransferCommon::entryExists(toPath)) {
            if (!folderMergeMoveAcross(from, toPath, nullptr))
                return QString();
            taken.insert(to);
            return toPath;
        }
        if (err != EEXIST && err != ENOTEMPTY && err != EXDEV)
            return QString();
        taken.insert(to);
        to = taken.freeNumberedName(own);
    }
    return QString();
}

// Moves the entry `from` into folder under name, or under the next free
// name when that is taken (also when it is taken between the test and the
// rename). Returns the path it now has, empty on failure. With the folder's
// taken names, the free name is found in them and the move is recorded.
QString folderMergeMoveEntry(const QString &from, const QString &folder, const QString &name,
                             FolderMergeTakenNames *taken = nullptr)
{
    if (taken)
        return folderMergeMoveEntryCounted(from, folder, name, *taken);
    QString to = folderMergeChild(folder, name);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (TransferCommon::entryExists(to)) {
            to = generateUniquePath(to);
            if (to.isEmpty())
                return QString();
        }
        const int err = TransferCommon::renameNoReplace(from, to);
        if (err == 0)
            return to;
        if (err == EEXIST || err == ENOTEMPTY)
            continue;
        if (err == EXDEV)
            return folderMergeMoveAcross(from, to, nullptr) ? to : QString();
        return QString();
    }
    return QString();
}

bool removeEmptyDirectory(const QString &folder)
{
    if (!TransferCommon::entryExists(folder))
        return true;
    if (!folderMergeIsRealDir(folder))
        return false;
    QList<FolderMergeEntry> entries;
    if (!folderMergeList(folder, &entries) || !entries.isEmpty())
        return false;
    return ::rmdir(NativePath::encode(folder).constData()) == 0;
}

// Moves every entry of source into target, level by level; files that clash
// get numbered names. With removeSource the emptied source goes too, and the
// merge fails when anything is left in it.
bool folderMergeContents(const QString &source, const QString &target, bool removeSource, FolderMergeNameBook &book)
{
    if (!TransferCommon::entryExists(source))
        return true;
    if (!folderMergeIsRealDir(source))
        return false; // a link is never merged through
    TransferCommon::makePath(target);
    if (!folderMergeIsRealDir(target))
        return false; // a link or a file in the target's place: never written through
    QList<FolderMergeEntry> entries;
    if (!folderMergeList(source, &entries))
        return false;
    folderMergeSortByName(entries);
    FolderMergeTakenNames &taken = folderMergeTakenIn(book, target);
    for (const FolderMergeEntry &entry : std::as_const(entries)) {
        const QString from = folderMergeChild(source, entry.name);
        const QString to = folderMergeChild(target, entry.name);
        if (entry.kind != FolderMergeKind::Directory) {
            if (folderMergeMoveEntry(from, target, entry.name, &taken).isEmpty())
                return false;
            continue;
        }
        const QByteArray nameBytes = NativePath::encode(entry.name);
        const TransferCommon::EntryKind there = TransferCommon::entryKind(to);
        if (there == TransferCommon::EntryKind::Directory) {
            taken.insert(nameBytes);
            if (!folderMergeContents(from, to, true, book))
                return false;
            continue;
        }
        // Nothing there (the whole folder moves by one rename), or a file or
        // link of that name (the folder takes the next free name).
        const int err = there == TransferCommon::EntryKind::None ? TransferCommon::renameNoReplace(from, to) : EEXIST;
        if (err == 0) {
            taken.insert(nameBytes);
            continue;
        }
        if (err == EXDEV) {
            taken.insert(nameBytes);
            if (!folderMergeContents(from, to, true, book))
                return false;
            continue;
        }
        if (err == EEXIST && folderMergeIsRealDir(to)) {
            taken.insert(nameBytes);
            if (!folderMergeContents(from, to, true, book))
                return false;
            continue;
        }
        if (err != EEXIST)
            return false;
        taken.insert(nameBytes);
        const QByteArray freeName = taken.freeNumberedName(nameBytes);
        if (freeName.isEmpty())
            return false;
        const QString free = folderMergeChild(target, NativePath::decode(freeName));
        taken.insert(freeName);
        const int second = TransferCommon::renameNoReplace(from, free);
        if (second == EXDEV) {
            if (!folderMergeContents(from, free, true, book))
                return false;
        } else if (second != 0) {
            return false;
        }
    }
    return removeSource ? removeEmptyDirectory(source) : true;
}

// Every entry of the folder open as dirFd ("." and ".." never), read in
// full before anything in it changes. The descriptor stays the caller's.
bool folderMergeListAt(int dirFd, QList<QPair<QByteArray, FolderMergeKind>> *out)
{
    out->clear();
    const int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    ::rewinddir(dir); // the duplicate shares its position with dirFd
    while (const struct dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        FolderMergeKind kind = FolderMergeKind::Other;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dirFd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished meanwhile
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
        }
        if (type == DT_REG)
            kind = FolderMergeKind::Regular;
        else if (type == DT_DIR)
            kind = FolderMergeKind::Directory;
        else if (type == DT_LNK)
            kind = FolderMergeKind::Link;
        out->append({QByteArray(n), kind});
    }
    ::closedir(dir);
    return true;
}

// Moves the entry name of the folder open as fromFd directly into the
// folder open as topFd (named folder), under its own name or the next free
// one; renameat2 refuses a taken name atomically, so nothing is looked up
// first. Within one file system a rename is atomic and needs no sync; across
// file systems (a mount below the sub-folder) the entry is copied, synced and
// only then removed.
bool folderMergeMoveUpAt(int fromFd, const QByteArray &fromPath, const QByteArray &name, int topFd,
                         const QString &folder, FolderMergeTakenNames &taken)
{
    // A name the set holds is not tried on the disk: with many files of one
    // name, each costs one rename, not one look per number already used.
    QByteArray to = taken.contains(name) ? taken.freeNumberedName(name) : name;
    for (int attempt = 0; attempt < 1000 && !to.isEmpty(); ++attempt) {
        const int err = TransferCommon::renameNoReplaceAt(fromFd, name, topFd, to);
        if (err == 0) {
            taken.insert(to);
            return true;
        }
        if (err == EXDEV) {
            const QString target = folderMergeChild(folder, NativePath::decode(to));
            if (TransferCommon::entryExists(target)) {
                taken.insert(to);
                to = taken.freeNumberedName(name);
                continue;
            }
            if (!folderMergeMoveAcross(NativePath::decode(fromPath), target, nullptr))
                return false;
            taken.insert(to);
            return true;
        }
        if (err != EEXIST && err != ENOTEMPTY)
            return false;
        taken.insert(to);
        to = taken.freeNumberedName(name);
    }
    return false;
}

// Moves every file anywhere below the sub-folder subName of the folder open
// as topFd directly into that folder, in the order the walk meets them, then
// removes the emptied folders deepest first, each through the folder's own
// descriptor. Folders are opened relative to their parent's descriptor
// without following a link, so a folder swapped for a link is never entered.
bool folderMergeFlattenOne(int topFd, const QString &folder, const QByteArray &subName, FolderMergeTakenNames &taken)
{
    struct Walked
    {
        QByteArray relative; // below the folder, "/"-joined
    };
    const QByteArray folderBytes = NativePath::encode(folder);
    QList<Walked> walked{Walked{subName}};
    QList<qsizetype> stack{0};
    QList<QPair<QByteArray, FolderMergeKind>> entries;
    bool ok = true;
    while (ok && !stack.isEmpty()) {
        const qsizetype index = stack.takeLast();
        const QByteArray relative = walked.at(index).relative;
        const int fd = ::openat(topFd, relative.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (!folderMergeListAt(fd, &entries)) {
            ::close(fd);
            continue;
        }
        for (const auto &entry : std::as_const(entries)) {
            const QByteArray childRelative = relative + '/' + entry.first;
            if (entry.second == FolderMergeKind::Directory) {
                stack.append(walked.size());
                walked.append(Walked{childRelative});
            } else if (!folderMergeMoveUpAt(fd, folderBytes + '/' + childRelative, entry.first, topFd, folder, taken)) {
                ok = false; // the rest stays where it is
                break;
            }
        }
        ::close(fd);
    }
    if (!ok)
        return false;
    // Each folder was met after its parent, so the reverse order removes a
    // folder before its parent and the sub-folder itself last. rmdir only
    // ever removes an empty folder (never a link); what still holds
    // something stays.
    for (qsizetype i = walked.size() - 1; i >= 0; --i) {
        if (::unlinkat(topFd, walked.at(i).relative.constData(), AT_REMOVEDIR) == 0 && i == 0)
            taken.remove(subName);
    }
    return true;
}

bool flattenSubfolders(const QString &folder)
{
    if (!TransferCommon::entryExists(folder))
        return true;
    // The folder itself may be named through a link (the caller chose it).
    const int topFd = ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (topFd < 0)
        return false;
    QList<QPair<QByteArray, FolderMergeKind>> entries;
    if (!folderMergeListAt(topFd, &entries)) {
        ::close(topFd);
        return false;
    }
    QList<FolderMergeEntry> subs;
    FolderMergeTakenNames taken;
    for (const auto &entry : std::as_const(entries)) {
        taken.insert(entry.first);
        if (entry.second == FolderMergeKind::Directory)
            subs.append(FolderMergeEntry{NativePath::decode(entry.first), entry.second});
    }
    folderMergeSortByName(subs);
    bool ok = true;
    for (const FolderMergeEntry &sub : std::as_const(subs)) {
        if (!folderMergeFlattenOne(topFd, folder, NativePath::encode(sub.name), taken)) {
            ok = false;
            break;
        }
    }
    ::close(topFd);
    return ok;
}

// The prefix of a name for grouping: the text before the first "_", "-" or
// blank, trimmed; empty when there is none.
QString folderMergePrefix(const QString &name)
{
    qsizetype cut = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char(' ')) {
            cut = i;
            break;
        }
    }
    if (cut <= 0)
        return QString();
    return name.left(cut).trimmed();
}

void groupFilesByPrefixImpl(const QString &folder)
{
    if (folder.isEmpty() || !NativeDirectoryReader::statusOf(folder, true).directory)
        return;
    QList<FolderMergeEntry> entries;
    if (!folderMergeList(folder, &entries, true))
        return;
    folderMergeSortByName(entries);
    QMap<QString, QStringList> groups;
    for (const FolderMergeEntry &entry : std::as_const(entries)) {
        if (entry.kind != FolderMergeKind::Regular && entry.kind != FolderMergeKind::Link)
            continue;
        const QString prefix = folderMergePrefix(entry.name);
        if (prefix.size() >= 2)
            groups[prefix].append(folderMergeChild(folder, entry.name));
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        // "." and ".." would name the folder itself or its parent: nothing
        // may leave the chosen folder.
        if (it.value().size() < 2 || it.key() == QLatin1String(".") || it.key() == QLatin1String(".."))
            continue;
        const QString sub = folderMergeChild(folder, it.key());
        if (TransferCommon::entryExists(sub) ? !folderMergeIsRealDir(sub)
                                             : ::mkdir(NativePath::encode(sub).constData(), 0777) != 0)
            continue; // a file or a link of that name: never written through
        FolderMergeTakenNames taken;
        taken.load(sub);
        for (const QString &file : it.value())
            folderMergeMoveEntry(file, sub, PathText::fileName(file), &taken);
    }
}

// Device and inode of a path (links followed); false when it cannot be read.
bool folderMergeIdentity(const QString &path, dev_t *device, ino_t *inode)
{
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

// The canonical path (links resolved); empty when it cannot be resolved.
QString folderMergeCanonical(const QString &path)
{
    char *resolved = ::realpath(NativePath::encode(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = NativePath::decode(QByteArray(resolved));
    std::free(resolved);
    return result;
}

// A source that is the target (under any spelling: another form of the path,
// a trailing "/", a link to it; compared by device and inode) or that holds
// the target can never be merged into it, and a source given as a link would
// merge what the link points to.
bool folderMergeSourceRefused(const QString &source, const QString &target)
{
    if (TransferCommon::isLink(QDir::cleanPath(source)))
        return true;
    dev_t sourceDevice = 0;
    ino_t sourceInode = 0;
    if (!folderMergeIdentity(source, &sourceDevice, &sourceInode))
        return false; // a missing source merges nothing
    QString current = folderMergeCanonical(target);
    if (current.isEmpty())
        return true;
    for (;;) {
        dev_t device = 0;
        ino_t inode = 0;
        if (folderMergeIdentity(current, &device, &inode) && device == sourceDevice && inode == sourceInode)
            return true;
        if (current == QLatin1String("/"))
            return false;
        current = PathText::parentPath(current);
    }
}

bool folderMergeInside(const QString &source, const QString &target)
{
    const QString s = folderMergeCanonical(source);
    const QString t = folderMergeCanonical(target);
    if (s.isEmpty() || t.isEmpty())
        return false;
    return s.startsWith(t.endsWith(QLatin1Char('/')) ? t : t + QLatin1Char('/'));
}

// A name that is free in both folders, for parking a source that lies inside
// its own target while its entries move up.
QString folderMergeParkingName(const QString &target, const QString &source)
{
    for (int n = 0; n < 100000; ++n) {
        const QString name = QStringLiteral(".pelmora-merge-%1-%2").arg(::getpid()).arg(n);
        if (!TransferCommon::entryExists(folderMergeChild(target, name))
            && !TransferCommon::entryExists(folderMergeChild(source, name)))
            return name;
    }
    return QString();
}

// Merges one source into its target. A source inside the target is parked
// first directly in the target under a fresh name, so that none of its
// entries can be moved onto the source itself; if the merge then fails, the
// rest goes back to where it was. The source itself is removed only when
// empty (removeSource).
bool folderMergeOneSource(const QString &source, const QString &givenTarget, bool removeSource, QString *where,
                          FolderMergeNameBook &book)
{
    // A target named through a link is written in the folder it names.
    const QString target =
        TransferCommon::isLink(QDir::cleanPath(givenTarget)) ? folderMergeCanonical(givenTarget) : givenTarget;
    QString from = source;
    QString parked;
    if (folderMergeInside(source, target)) {
        const QString name = folderMergeParkingName(target, source);
        if (!name.isEmpty() && TransferCommon::renameNoReplace(source, folderMergeChild(target, name)) == 0) {
            parked = folderMergeChild(target, name);
            from = parked;
        }
    }
    bool ok = folderMergeContents(from, target, false, book);
    if (ok && folderMergeHooks().afterContentsMoved)
        folderMergeHooks().afterContentsMoved(from);
    if (ok && removeSource)
        ok = removeEmptyDirectory(from);
    if (!parked.isEmpty() && ok && removeEmptyDirectory(parked))
        folderMergeTakenIn(book, target).remove(NativePath::encode(PathText::fileName(parked)));
    if (!parked.isEmpty() && TransferCommon::entryExists(parked)) {
        // Something stayed behind: it goes back under the source's own name.
        if (TransferCommon::renameNoReplace(parked, source) == 0)
            from = source;
    }
    if (where)
        *where = from;
    return ok;
}

bool folderMergeTrash(const QString &path)
{
    if (folderMergeHooks().trash)
        return folderMergeHooks().trash(path);
    // Qt's trash call would act on a lossy form of a name that is not UTF-8.
    if (NativePath::hasEscapedBytes(path))
        return false;
    return LocalItemDeletion::moveToTrash(path);
}

QString folderMergeQObjectText(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}

} // namespace

void setFolderMergeTestHooks(const FolderMergeTestHooks &hooks)
{
    folderMergeHooks() = hooks;
}

bool moveFileIntoFolder(const QString &filePath, const QString &folderPath, QString *errorText)
{
    const TransferCommon::EntryKind kind = TransferCommon::entryKind(filePath);
    if (filePath.isEmpty() || kind == TransferCommon::EntryKind::None || kind == TransferCommon::EntryKind::Directory) {
        TransferCommon::setError(errorText, folderMergeQObjectText("ファイルが見つかりません: %1").arg(filePath));
        return false;
    }
    const QString folder = TransferCommon::absoluteClean(folderPath);
    if (folder == folderMergeParent(filePath))
        return true;
    const QString name = PathText::fileName(QDir::cleanPath(filePath));
    // A link in the folder's place is never written through.
    const bool usable = TransferCommon::makePath(folder) && folderMergeIsRealDir(folder);
    if (!usable || folderMergeMoveEntry(filePath, folder, name).isEmpty()) {
        TransferCommon::setError(errorText, folderMergeQObjectText("ファイルの移動に失敗しました: %1").arg(name));
        return false;
    }
    return true;
}

int autoDistributeRootFilesToSubfolders(const QString &folder, QStringList *unmatchedFiles)
{
    if (unmatchedFiles)
        unmatchedFiles->clear();
    QList<FolderMergeEntry> entries;
    if (folder.isEmpty() || !NativeDirectoryReader::statusOf(folder, true).directory
        || !folderMergeList(folder, &entries, true))
        return -1;
    folderMergeSortByName(entries);
    QList<QPair<QString, QString>> subfolders; // name, key
    for (const FolderMergeEntry &entry : std::as_const(entries)) {
        if (entry.kind == FolderMergeKind::Directory)
            subfolders.append({entry.name, folderMergeNameKey(entry.name)});
    }
    if (subfolders.isEmpty())
        return 0;
    const QString absolute = TransferCommon::absoluteClean(folder);
    int moved = 0;
    for (const FolderMergeEntry &entry : std::as_const(entries)) {
        if (entry.kind != FolderMergeKind::Regular && entry.kind != FolderMergeKind::Link)
            continue;
        const QString fileKey = folderMergeNameKey(entry.name);
        int best = -1;
        for (int i = 0; i < subfolders.size(); ++i) {
            const QString &key = subfolders.at(i).second;
            if (!key.isEmpty() && fileKey.contains(key)
                && (best < 0 || key.size() > subfolders.at(best).second.size()))
                best = i;
        }
        const QString filePath = folderMergeChild(absolute, entry.name);
        if (best >= 0 && moveFileIntoFolder(filePath, folderMergeChild(absolute, subfolders.at(best).first)))
            ++moved;
        else if (unmatchedFiles)
            unmatchedFiles->append(filePath);
    }
    return moved;
}

bool distributeFilesToMatchingSubfolders(const QString &folder)
{
    return autoDistributeRootFilesToSubfolders(folder) != -1;
}

bool autoGroupFilesByPrefix(const QString &folder)
{
    groupFilesByPrefixImpl(folder);
    return true;
}

bool mergeDuplicateSubfoldersGroupToTarget(const FolderMergeGroup &group, const QString &targetPath, int *mergedCount)
{
    if (!group.folderPaths.contains(targetPath))
        return false;
    QStringList sources;
    for (const QString &path : group.folderPaths) {
        if (path != targetPath)
            sources.append(path);
    }
    // Checked for all before anything moves: a refused group changes nothing.
    for (const QString &source : std::as_const(sources)) {
        if (folderMergeSourceRefused(source, targetPath))
            return false;
    }
    FolderMergeNameBook book;
    for (const QString &source : std::as_const(sources)) {
        if (!folderMergeOneSource(source, targetPath, true, nullptr, book))
            return false;
        if (mergedCount)
            ++*mergedCount;
    }
    flattenSubfolders(targetPath);
    groupFilesByPrefixImpl(targetPath);
    return true;
}

bool mergeSourceFoldersIntoTarget(const QString &targetPath, const QStringList &sourcePaths, QString *errorText)
{
    if (targetPath.isEmpty()) {
        TransferCommon::setError(errorText, QStringLiteral("統合先フォルダが指定されていません。"));
        return false;
    }
    if (!NativeDirectoryReader::statusOf(targetPath, true).directory) {
        TransferCommon::setError(errorText, QStringLiteral("統合先フォルダが存在しません: %1").arg(targetPath));
        return false;
    }
    const QString failed = QStringLiteral("フォルダの統合に失敗しました: %1");
    QStringList sources;
    for (const QString &source : sourcePaths) {
        if (source.isEmpty() || source == targetPath)
            continue;
        if (folderMergeSourceRefused(source, targetPath)) {
            TransferCommon::setError(errorText, failed.arg(source));
            return false;
        }
        sources.append(source);
    }
    FolderMergeNameBook book;
    for (const QString &source : std::as_const(sources)) {
        QString where;
        if (!folderMergeOneSource(source, targetPath, false, &where, book)) {
            TransferCommon::setError(errorText, failed.arg(source));
            return false;
        }
        if (!TransferCommon::entryExists(where))
            continue;
        // Emptied, it simply goes. Anything that is still inside (put there
        // while the merge ran) goes to the trash with it, or, when the trash
        // refuses, stays where it is: nothing is deleted with its contents.
        if (removeEmptyDirectory(where) || folderMergeTrash(where))
            continue;
        TransferCommon::setError(errorText, failed.arg(where));
        return false;
    }
    return true;
}

bool mergeDuplicateFoldersIntoTarget(const QString &targetPath, const QStringList &sourcePaths,
                                     FolderMergeLayoutMode mode, QString *errorText)
{
    if (!mergeSourceFoldersIntoTarget(targetPath, sourcePaths, errorText))
        return false;
    switch (mode) {
    case FolderMergeLayoutMode::KeepStructure:
        return true;
    case FolderMergeLayoutMode::FlattenToTarget:
        if (!flattenSubfolders(targetPath)) {
            TransferCommon::setError(errorText, QStringLiteral("ファイルの直下配置に失敗しました。"));
            return false;
        }
        return true;
    case FolderMergeLayoutMode::DistributeToSubfolders: {
        const QStringList names = collectImmediateSubfolderNames(targetPath);
        if (!flattenSubfolders(targetPath)) {
            TransferCommon::setError(errorText, QStringLiteral("統合後の整理に失敗しました。"));
            return false;
        }
        for (const QString &name : names) {
            const QString sub = folderMergeChild(targetPath, name);
            if (!TransferCommon::entryExists(sub))
                ::mkdir(NativePath::encode(sub).constData(), 0777);
        }
        if (autoDistributeRootFilesToSubfolders(targetPath) == -1) {
            TransferCommon::setError(errorText, QStringLiteral("サブフォルダへの振り分けに失敗しました。"));
            return false;
        }
        return true;
    }
    }
    return true;
}
