#include "lan/protocol/LanRemoteFs.h"

#include "lan/protocol/LanRemoteFsInternal.h"
#include "lan/protocol/LanSentFiles.h"

#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/BeneathOpen.h"
#include "platform/BeneathPath.h"
#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionarySet.h"
#include "distribution/TransferPlanningContext.h"
#include "reservations/TransferTask.h"
#include "sortrules/SortRuleSet.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool lanRemoteFail(QString *error, const char *code)
{
    if (error)
        *error = QString::fromLatin1(code);
    return false;
}

// The code for a walk that could not reach a folder: a link or an escape
// met on the way (a folder swapped after the checks) is a refusal, the rest
// is the disk's answer.
const char *lanRemoteWalkCode(int errorNumber, const char *otherwise)
{
    if (errorNumber == ELOOP || errorNumber == EXDEV)
        return "path_unsafe";
    return otherwise;
}

LanRemoteEntryStat lanRemoteStatAt(int dirFd, const QByteArray &name)
{
    LanRemoteEntryStat result;
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return result;
    result.exists = true;
    result.link = S_ISLNK(st.st_mode);
    result.directory = S_ISDIR(st.st_mode);
    result.regular = S_ISREG(st.st_mode);
    result.size = qint64(st.st_size);
    result.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec) / 1000000;
    result.device = quint64(st.st_dev);
    result.inode = quint64(st.st_ino);
    return result;
}

LanRemoteEntryStat lanRemoteStatPath(const QString &path)
{
    return lanRemoteStatAt(AT_FDCWD, NativePath::encode(path));
}

QString lanRemoteShareRoot(const QString &shareId)
{
    return QDir::cleanPath(LanShareRegistry::instance()->share(shareId).localPath);
}

// Removes a folder tree below an open parent, links removed as links and
// never followed. False at the first entry that cannot be removed; what was
// removed before stays removed.
bool lanRemoteRemoveTreeAt(int parentFd, const QByteArray &name)
{
    BeneathOpen::Fd folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return false;
    QList<TransferCommon::ListedEntry> entries;
    if (!TransferCommon::listFolder(folder.get(), true, &entries))
        return false;
    for (const TransferCommon::ListedEntry &entry : std::as_const(entries)) {
        const QByteArray child = NativePath::encode(entry.name);
        if (entry.kind == TransferCommon::EntryKind::Directory) {
            if (!lanRemoteRemoveTreeAt(folder.get(), child))
                return false;
        } else if (::unlinkat(folder.get(), child.constData(), 0) != 0) {
            return false;
        }
    }
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

// A name a peer can be shown: it passes the path rules as one segment, and
// it holds no backslash, which the protocol reads as a separator (the peer
// would name another file with it). The folder above was checked already.
bool lanRemoteListableName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A walk meets this test once per file: plain names are settled by one
    // pass over their characters, anything unusual by the full path rules.
    bool unusual = name.front().isSpace() || name.back().isSpace();
    const char16_t first = name.front().unicode() | 0x20;
    if (first == u'c' || first == u'p' || first == u'a' || first == u'n' || first == u'l')
        unusual = true; // may be a reserved device name
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            return false;
        switch (u) {
        case u'"':
        case u'*':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'|':
        case u'/':
        case u'\\':
            return false;
        default:
            break;
        }
        if (c.isSurrogate())
            unusual = true;
    }
    return !unusual || LanPathSafety::isSafeRelativePath(name, nullptr);
}

bool lanRemoteReadable(int dirFd, const QByteArray &name)
{
    return ::faccessat(dirFd, name.constData(), R_OK, AT_EACCESS) == 0;
}

bool lanRemoteWritable(int dirFd, const QByteArray &name)
{
    return ::faccessat(dirFd, name.constData(), W_OK, AT_EACCESS) == 0;
}

QString LanRemoteFs::parentRelative(const QString &relativePath)
{
    const QString path = LanPathSafety::toProtocolPath(relativePath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString LanRemoteFs::leafName(const QString &relativePath)
{
    const QString path = LanPathSafety::toProtocolPath(relativePath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString LanRemoteFs::childRelative(const QString &folderRelativePath, const QString &name)
{
    const QString folder = LanPathSafety::toProtocolPath(folderRelativePath);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool LanRemoteFs::writableShare(const QString &shareId, QString *error)
{
    const LanShare share = LanShareRegistry::instance()->share(shareId);
    if (share.id.isEmpty())
        return lanRemoteFail(error, "share_not_found");
    if (share.permissions != LanSharePermission::ReadWrite)
        return lanRemoteFail(error, "not_writable");
    return true;
}

QString LanRemoteFs::resolveExisting(const QString &shareId, const QString &relativePath, QString *error)
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    const QString resolved = registry->resolvePath(shareId, relativePath, nullptr);
    if (resolved.isEmpty() || LanPathSafety::isSymlinkOrJunction(resolved)
        || !registry->pathStaysInShare(shareId, resolved)) {
        lanRemoteFail(error, "path_unsafe");
        return QString();
    }
    return resolved;
}

QString LanRemoteFs::resolveParent(const QString &shareId, const QString &relativePath, QString *error)
{
    const LanShare share = LanShareRegistry::instance()->share(shareId);
    if (share.id.isEmpty()) {
        lanRemoteFail(error, "share_not_found");
        return QString();
    }
    if (!LanPathSafety::toProtocolPath(relativePath).isEmpty())
        return resolveExisting(shareId, relativePath, error);
    const QString root = QDir::cleanPath(share.localPath);
    if (LanPathSafety::isSymlinkOrJunction(root)) {
        lanRemoteFail(error, "path_unsafe");
        return QString();
    }
    return root;
}

namespace {
enum class LanRemoteCreateKind { Folder, File };

bool lanRemoteCreate(const QString &shareId, const QString &parentRelativePath, const QString &name, QString *error,
                     LanRemoteCreateKind kind, bool (*writable)(const QString &, QString *),
                     QString (*resolveParent)(const QString &, const QString &, QString *))
{
    if (!writable(shareId, error))
        return false;
    if (!LanPathSafety::isSafeFileName(name, nullptr))
        return lanRemoteFail(error, "invalid_name");
    // The name is created as it was checked: without blanks around it.
    const QString leaf = name.trimmed();
    const QString parent = resolveParent(shareId, parentRelativePath, error);
    if (parent.isEmpty())
        return false;
    const QString target = QDir(parent).filePath(leaf);
    if (!LanShareRegistry::instance()->pathStaysInShare(shareId, target))
        return lanRemoteFail(error, "path_unsafe");
    if (lanRemoteStatPath(target).exists)
        return lanRemoteFail(error, "already_exists");

    const QString root = lanRemoteShareRoot(shareId);
    const QString parentRelative = LanPathSafety::toProtocolPath(parentRelativePath);
    int errorNumber = 0;
    if (kind == LanRemoteCreateKind::Folder) {
        BeneathOpen::Fd made =
            BeneathOpen::makeFolder(root, LanRemoteFs::childRelative(parentRelative, leaf), &errorNumber);
        return made.isOpen() || lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    }
    BeneathOpen::Fd folder = BeneathOpen::openFolder(root, parentRelative, &errorNumber);
    if (!folder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    const int fd = ::openat(folder.get(), NativePath::encode(leaf).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return lanRemoteFail(error, "io_error");
    ::close(fd);
    return true;
}
} // namespace

bool LanRemoteFs::createDirectory(const QString &shareId, const QString &parentRelativePath, const QString &name,
                                  QString *error)
{
    return lanRemoteCreate(shareId, parentRelativePath, name, error, LanRemoteCreateKind::Folder, &writableShare,
                           &resolveParent);
}

bool LanRemoteFs::createFile(const QString &shareId, const QString &parentRelativePath, const QString &name,
                             QString *error)
{
    return lanRemoteCreate(shareId, parentRelativePath, name, error, LanRemoteCreateKind::File, &writableShare,
                           &resolveParent);
}

bool LanRemoteFs::renamePath(const QString &shareId, const QString &relativePath, const QString &newName,
                             QString *error)
{
    if (!writableShare(shareId, error))
        return false;
    if (!LanPathSafety::isSafeFileName(newName, nullptr))
        return lanRemoteFail(error, "invalid_name");
    const QString name = newName.trimmed();
    const QString itemRelative = LanPathSafety::toProtocolPath(relativePath);
    // The share root itself has no name to change.
    if (itemRelative.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    const QString item = resolveExisting(shareId, relativePath, error);
    if (item.isEmpty())
        return false;
    const LanRemoteEntryStat itemStat = lanRemoteStatPath(item);
    if (!itemStat.exists)
        return lanRemoteFail(error, "item_not_found");
    LanShareRegistry *registry = LanShareRegistry::instance();
    const QString targetRelative = childRelative(parentRelative(itemRelative), name);
    const QString target = registry->resolvePath(shareId, targetRelative, nullptr);
    if (target.isEmpty() || !registry->pathStaysInShare(shareId, target))
        return lanRemoteFail(error, "path_unsafe");
    const QString leaf = leafName(itemRelative);
    if (leaf == name)
        return lanRemoteFail(error, "already_exists");
    const LanRemoteEntryStat targetStat = lanRemoteStatPath(target);
    // Names are case-sensitive here: an entry under the new name is another
    // item, unless the volume folds case and the entry is the item itself.
    const bool sameItem = targetStat.exists && targetStat.device == itemStat.device
                          && targetStat.inode == itemStat.inode;
    if (targetStat.exists && !sameItem)
        return lanRemoteFail(error, "already_exists");

    int errorNumber = 0;
    BeneathOpen::Fd folder =
        BeneathOpen::openFolder(lanRemoteShareRoot(shareId), parentRelative(itemRelative), &errorNumber);
    if (!folder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    const QByteArray from = NativePath::encode(leaf);
    const QByteArray to = NativePath::encode(name);
    // Never replaces an entry that appeared meanwhile; the case change of
    // one item on a case-folding volume is the only plain rename.
    const int result = sameItem ? (::renameat(folder.get(), from.constData(), folder.get(), to.constData()) == 0
                                       ? 0
                                       : errno)
                                : TransferCommon::renameNoReplaceAt(folder.get(), from, folder.get(), to);
    if (result != 0)
        return lanRemoteFail(error, "io_error");
    return true;
}

bool LanRemoteFs::batchRename(const QString &shareId, const QList<LanRenamePair> &pairs, QString *error)
{
    if (pairs.isEmpty())
        return true;
    LanShareRegistry *registry = LanShareRegistry::instance();
    QSet<QString> targets;
    for (const LanRenamePair &pair : pairs) {
        if (!LanPathSafety::isSafeFileName(pair.newName, nullptr))
            return lanRemoteFail(error, "invalid_name");
        const QString name = pair.newName.trimmed();
        const QString target = childRelative(parentRelative(pair.relativePath), name);
        // Folded, this refuses more than the case-sensitive disk would:
        // two new names differing only in case are never both given.
        const QString folded = target.toLower();
        if (targets.contains(folded))
            return lanRemoteFail(error, "already_exists");
        targets.insert(folded);
        const QString resolved = registry->resolvePath(shareId, target, nullptr);
        if (!resolved.isEmpty() && lanRemoteStatPath(resolved).exists
            && leafName(pair.relativePath).compare(name, Qt::CaseInsensitive) != 0)
            return lanRemoteFail(error, "already_exists");
    }
    for (const LanRenamePair &pair : pairs) {
        if (leafName(pair.relativePath) == pair.newName.trimmed())
            continue;
        if (!renamePath(shareId, pair.relativePath, pair.newName, error))
            return false;
    }
    return true;
}

bool LanRemoteFs::deletePathIfMetadataMatches(const QString &shareId, const QString &relativePath,
                                              qint64 expectedSize, qint64 expectedModifiedMs, QString *error)
{
    if (!writableShare(shareId, error))
        return false;
    LanShareRegistry *registry = LanShareRegistry::instance();
    const QString resolved = registry->resolvePath(shareId, relativePath, nullptr);
    if (resolved.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    const QString itemRelative = LanPathSafety::toProtocolPath(relativePath);
    if (itemRelative.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    if (LanPathSafety::isSymlinkOrJunction(resolved))
        return lanRemoteFail(error, "path_unsafe");
    if (!lanRemoteStatPath(resolved).exists)
        return lanRemoteFail(error, "item_not_found");

    int errorNumber = 0;
    BeneathOpen::Fd folder =
        BeneathOpen::openFolder(lanRemoteShareRoot(shareId), parentRelative(itemRelative), &errorNumber);
    if (!folder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "item_not_found"));
    const QByteArray leaf = NativePath::encode(leafName(itemRelative));
    // The entry that will be deleted, seen through the opened folder.
    const LanRemoteEntryStat entry = lanRemoteStatAt(folder.get(), leaf);
    if (!entry.exists)
        return lanRemoteFail(error, "item_not_found");
    if (entry.link)
        return lanRemoteFail(error, "path_unsafe");
    const bool expects = expectedSize >= 0 || expectedModifiedMs >= 0;
    if (expects) {
        // An expectation describes a file: a folder or anything else in its
        // place is not the item the peer saw.
        if (!entry.regular)
            return lanRemoteFail(error, "source_changed");
        if (expectedSize >= 0 && expectedSize != entry.size)
            return lanRemoteFail(error, "source_changed");
        if (expectedModifiedMs >= 0
            && !SourceMetadataGuard::timestampsMatch(expectedModifiedMs, entry.modifiedMs, MetadataToleranceMs))
            return lanRemoteFail(error, "source_changed");
    }
    struct stat sent {};
    const auto sentAsExpected = [&] {
        const SourceMetadataSnapshot asSent = SourceMetadataGuard::fromStat(sent);
        return (expectedSize < 0 || expectedSize == asSent.size)
               && (expectedModifiedMs < 0
                   || SourceMetadataGuard::timestampsMatch(expectedModifiedMs, asSent.mtimeMsUtc, MetadataToleranceMs));
    };
    if (expects && entry.regular && LanSentFiles::find(resolved, &sent) && sentAsExpected()) {
        // The peer received this file from here (what it expects is what
        // was sent): it goes only when it is still the very file sent, as it
        // was when its bytes were read.
        SourceMetadataSnapshot current;
        // The copy is the peer's: where the file's share shows no change
        // time of its own, nothing proves it and the file stays.
        switch (SourceMetadataGuard::lookBeforeRemovalAt(folder.get(), leaf, ShareCallGuard::shareOf(resolved), sent, {},
                                                         &current)) {
        case SourceMetadataGuard::AtRemoval::Unchanged:
            break;
        case SourceMetadataGuard::AtRemoval::Missing:
            return lanRemoteFail(error, "item_not_found");
        case SourceMetadataGuard::AtRemoval::Changed:
            return lanRemoteFail(error, "source_changed");
        case SourceMetadataGuard::AtRemoval::Unknown:
            return lanRemoteFail(error, "operation_failed");
        }
    }
    const bool removed = entry.directory ? lanRemoteRemoveTreeAt(folder.get(), leaf)
                                         : ::unlinkat(folder.get(), leaf.constData(), 0) == 0;
    return removed || lanRemoteFail(error, "io_error");
}

bool LanRemoteFs::deletePath(const QString &shareId, const QString &relativePath, QString *error)
{
    return deletePathIfMetadataMatches(shareId, relativePath, -1, -1, error);
}

bool LanRemoteFs::deleteDirectoryIfEmpty(const QString &shareId, const QString &relativePath, QString *error,
                                         const QString &mustBeUnderRelativeRoot)
{
    if (!writableShare(shareId, error))
        return false;
    const QString itemRelative = LanPathSafety::toProtocolPath(relativePath);
    if (itemRelative.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    const QString limit = LanPathSafety::toProtocolPath(mustBeUnderRelativeRoot);
    // Exact: "A/B" and "a/b" are different folders on Linux.
    if (!limit.isEmpty() && !itemRelative.startsWith(limit + QLatin1Char('/')))
        return lanRemoteFail(error, "path_unsafe");
    LanShareRegistry *registry = LanShareRegistry::instance();
    const QString resolved = registry->resolvePath(shareId, relativePath, nullptr);
    if (resolved.isEmpty() || LanPathSafety::isSymlinkOrJunction(resolved)
        || !registry->pathStaysInShare(shareId, resolved))
        return lanRemoteFail(error, "path_unsafe");

    int errorNumber = 0;
    BeneathOpen::Fd parent =
        BeneathOpen::openFolder(lanRemoteShareRoot(shareId), parentRelative(itemRelative), &errorNumber);
    if (!parent.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "item_not_found"));
    const QByteArray leaf = NativePath::encode(leafName(itemRelative));
    const LanRemoteEntryStat entry = lanRemoteStatAt(parent.get(), leaf);
    if (!entry.exists)
        return lanRemoteFail(error, "item_not_found");
    if (entry.link)
        return lanRemoteFail(error, "path_unsafe");
    if (!entry.directory)
        return lanRemoteFail(error, "io_error");
    BeneathOpen::Fd folder(::openat(parent.get(), leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    QList<TransferCommon::ListedEntry> entries;
    if (!folder.isOpen() || !TransferCommon::listFolder(folder.get(), true, &entries))
        return lanRemoteFail(error, "io_error");
    if (!entries.isEmpty())
        return lanRemoteFail(error, "not_empty");
    if (::unlinkat(parent.get(), leaf.constData(), AT_REMOVEDIR) != 0)
        return lanRemoteFail(error, errno == ENOTEMPTY || errno == EEXIST ? "not_empty" : "io_error");
    return true;
}

namespace {
// Who this process is, asked once per listing: readability and
// writability of each entry then come from the one statx of the entry.
// Where the mode bits refuse, access(2) has the last word (ACLs).
struct LanRemoteAccess
{
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    QList<gid_t> groups;
    bool readOnlyMount = false;

    explicit LanRemoteAccess(int folderFd)
    {
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            groups.resize(count);
            if (::getgroups(count, groups.data()) != count)
                groups.clear();
        }
        struct statvfs vfs {};
        readOnlyMount = ::fstatvfs(folderFd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    }

    bool allows(const NativeStat &st, unsigned ownerBit, unsigned groupBit, unsigned otherBit) const
    {
        if (uid == 0)
            return true;
        if (st.uid == uid)
            return st.mode & ownerBit;
        if (st.gid == gid || groups.contains(gid_t(st.gid)))
            return st.mode & groupBit;
        return st.mode & otherBit;
    }

    bool readable(int dirFd, const QByteArray &name, const NativeStat &st) const
    {
        if (st.hasAccess && allows(st, S_IRUSR, S_IRGRP, S_IROTH))
            return true;
        return lanRemoteReadable(dirFd, name);
    }

    bool writable(int dirFd, const QByteArray &name, const NativeStat &st) const
    {
        if (readOnlyMount)
            return false;
        if (st.hasAccess && allows(st, S_IWUSR, S_IWGRP, S_IWOTH))
            return true;
        return lanRemoteWritable(dirFd, name);
    }
};

RemoteFileEntry lanRemoteEntry(int dirFd, const QByteArray &encoded, const QString &name, const QString &relativePath,
                               const QString &shareId, bool shareWritable, const LanRemoteAccess &access, bool *ok)
{
    RemoteFileEntry entry;
    const NativeStat st = NativeStat::query(dirFd, encoded.constData(),
                                            NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime
                                                | NativeStat::BirthTime | NativeStat::Access,
                                            false);
    *ok = st.ok;
    entry.name = name;
    entry.relativePath = relativePath;
    entry.shareId = shareId;
    entry.type = st.directory ? RemoteEntryType::Directory : RemoteEntryType::File;
    entry.size = st.directory ? 0 : st.size;
    entry.modifiedTime = st.hasModifiedTime ? st.modifiedMs : 0;
    entry.createdTime = st.hasBirthTime ? st.birthMs : 0;
    entry.readable = access.readable(dirFd, encoded, st);
    entry.writable = shareWritable && access.writable(dirFd, encoded, st);
    entry.freeBytes = -1;
    return entry;
}
} // namespace

bool LanRemoteFs::listDirectory(const QString &shareId, const QString &relativePath, QList<RemoteFileEntry> *entries,
                                qint64 *freeBytes, bool *writable, QString *error)
{
    if (!entries)
        return false;
    entries->clear();
    LanShareRegistry *registry = LanShareRegistry::instance();
    const LanShare share = registry->share(shareId);
    if (share.id.isEmpty())
        return lanRemoteFail(error, "share_not_found");
    const QString resolved = registry->resolvePath(shareId, relativePath, nullptr);
    // Only wire codes reach the peer, never the path rules' own reasons.
    if (resolved.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    const QString folderRelative = LanPathSafety::toProtocolPath(relativePath);
    int errorNumber = 0;
    BeneathOpen::Fd folder = BeneathOpen::openFolder(QDir::cleanPath(share.localPath), folderRelative, &errorNumber);
    if (!folder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "share_unavailable"));
    const bool shareWritable = share.permissions == LanSharePermission::ReadWrite;
    if (writable)
        *writable = shareWritable;
    if (freeBytes) {
        const QStorageInfo storage(resolved);
        *freeBytes = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
    }
    QList<TransferCommon::ListedEntry> listed;
    if (!TransferCommon::listFolder(folder.get(), true, &listed))
        return lanRemoteFail(error, "share_unavailable");
    const LanRemoteAccess access(folder.get());
    std::sort(listed.begin(), listed.end(),
              [](const TransferCommon::ListedEntry &a, const TransferCommon::ListedEntry &b) {
                  const bool aFolder = a.kind == TransferCommon::EntryKind::Directory;
                  const bool bFolder = b.kind == TransferCommon::EntryKind::Directory;
                  if (aFolder != bFolder)
                      return aFolder;
                  return a.name < b.name;
              });
    // Entries are direct children of a folder reached below the share root
    // without links; a child that is no link cannot lie outside the share.
    // A listable name holds no separator, so each child's path is the
    // folder's (already in protocol form) and the name.
    const QString childPrefix = folderRelative.isEmpty() ? QString() : folderRelative + QLatin1Char('/');
    entries->reserve(listed.size());
    for (const TransferCommon::ListedEntry &item : std::as_const(listed)) {
        if (item.kind == TransferCommon::EntryKind::Link)
            continue;
        if (!lanRemoteListableName(item.name))
            continue;
        bool ok = false;
        RemoteFileEntry entry = lanRemoteEntry(folder.get(), NativePath::encode(item.name), item.name,
                                               childPrefix + item.name, share.id, shareWritable, access, &ok);
        if (ok)
            entries->append(std::move(entry));
    }
    return true;
}

namespace {

// Walks an open folder: readable regular files only, hidden entries and
// links left out, pipes, sockets and devices skipped (never opened).
bool lanRemoteWalk(int folderFd, const QString &folderRelative, const QString &shareId, bool shareWritable,
                   const LanRemoteAccess &access, const std::atomic_bool *cancel, QList<RemoteFileEntry> *entries,
                   QString *error)
{
    if (lanRemoteCancelled(cancel))
        return lanRemoteFail(error, "cancelled");
    // The folder's names as bytes: each is decoded once for the entry and
    // used as it is for the calls on it.
    struct RawEntry
    {
        QByteArray bytes;
        unsigned char type;
    };
    QList<RawEntry> listed;
    {
        const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            return true; // an unreadable folder yields nothing
        }
        while (const dirent *d = ::readdir(dir)) {
            if (d->d_name[0] == '.')
                continue; // ".", ".." and hidden entries
            listed.append(RawEntry{QByteArray(d->d_name), d->d_type});
        }
        ::closedir(dir);
    }
    for (const RawEntry &item : std::as_const(listed)) {
        if (lanRemoteCancelled(cancel))
            return lanRemoteFail(error, "cancelled");
        unsigned char type = item.type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(folderFd, item.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type != DT_DIR && type != DT_REG)
            continue; // links, pipes, sockets, devices
        const QString name = NativePath::decode(item.bytes);
        if (!lanRemoteListableName(name))
            continue; // a folder of such a name is not entered either
        const QString childPath = folderRelative.isEmpty() ? name : folderRelative + QLatin1Char('/') + name;
        if (type == DT_DIR) {
            BeneathOpen::Fd child(
                ::openat(folderFd, item.bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.isOpen())
                continue;
            if (!lanRemoteWalk(child.get(), childPath, shareId, shareWritable, access, cancel, entries, error))
                return false;
            continue;
        }
        bool ok = false;
        const RemoteFileEntry entry =
            lanRemoteEntry(folderFd, item.bytes, name, childPath, shareId, shareWritable, access, &ok);
        // Readable regular files only (the entry's own type, not the listing's guess).
        if (ok && entry.type == RemoteEntryType::File && entry.readable)
            entries->append(entry);
    }
    return true;
}
} // namespace

bool LanRemoteFs::enumerateFiles(const QString &shareId, const QStringList &folders, QList<RemoteFileEntry> *entries,
                                 const std::atomic_bool *cancel, QString *error)
{
    if (!entries)
        return false;
    entries->clear();
    LanShareRegistry *registry = LanShareRegistry::instance();
    const LanShare share = registry->share(shareId);
    if (share.id.isEmpty())
        return lanRemoteFail(error, "share_not_found");
    const QString root = QDir::cleanPath(share.localPath);
    const bool shareWritable = share.permissions == LanSharePermission::ReadWrite;
    for (const QString &folderPath : folders) {
        if (lanRemoteCancelled(cancel))
            return lanRemoteFail(error, "cancelled");
        const QString resolved = registry->resolvePath(shareId, folderPath, nullptr);
        if (resolved.isEmpty() || !registry->pathStaysInShare(shareId, resolved)
            || LanPathSafety::isSymlinkOrJunction(resolved))
            return lanRemoteFail(error, "path_unsafe");
        const QString folderRelative = LanPathSafety::toProtocolPath(folderPath);
        int errorNumber = 0;
        BeneathOpen::Fd folder = BeneathOpen::openFolder(root, folderRelative, &errorNumber);
        if (!folder.isOpen())
            return lanRemoteFail(error, "path_unsafe");
        const LanRemoteAccess access(folder.get());
        if (!lanRemoteWalk(folder.get(), folderRelative, share.id, shareWritable, access, cancel, entries, error))
            return false;
    }
    return true;
}

bool lanRemoteCancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load();
}

