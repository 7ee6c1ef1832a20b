#include "lan/protocol/LanRemoteFs.h"

#include "lan/protocol/LanPathSafety.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/BeneathOpen.h"
#include "platform/BeneathPath.h"
#include "platform/PathKey.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "transfer/engine/SourceMetadataGuard.h"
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

namespace {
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

struct LanRemoteEntryStat
{
    bool exists = false;
    bool link = false;
    bool directory = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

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
    static const QString forbidden = QStringLiteral("\"*:<>?|/\\");
    bool unusual = name.front().isSpace() || name.back().isSpace();
    const char16_t first = name.front().unicode() | 0x20;
    if (first == u'c' || first == u'p' || first == u'a' || first == u'n' || first == u'l')
        unusual = true; // may be a reserved device name
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return false;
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
} // namespace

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
    for (const TransferCommon::ListedEntry &item : std::as_const(listed)) {
        if (item.kind == TransferCommon::EntryKind::Link)
            continue;
        const QString childPath = childRelative(folderRelative, item.name);
        if (!lanRemoteListableName(item.name))
            continue;
        bool ok = false;
        const RemoteFileEntry entry =
            lanRemoteEntry(folder.get(), NativePath::encode(item.name), item.name, childPath, share.id, shareWritable,
                           access, &ok);
        if (ok)
            entries->append(entry);
    }
    return true;
}

namespace {
bool lanRemoteCancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load();
}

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

namespace {
// What a copy did, for a move that removes only what reached the target.
struct LanRemoteCopyState
{
    TransferConflictPolicy policy = TransferConflictPolicy::Skip;
    const std::atomic_bool *cancel = nullptr;
    QStringList committedFiles; // source paths relative to the copied item's parent
    bool skippedAny = false;
};

// Writes an open regular file into an open folder under the last name of
// finalPath: first as a partial file in that folder, synced, then renamed
// onto the name (replacing only with mayReplace: an entry that appeared
// under a name decided free is never replaced). stillValid, when given, is
// asked between the complete partial file and the commit; false removes
// the partial file, leaves the destination as it was and sets changed.
bool lanRemoteWriteViaPartial(int in, const struct stat &st, int destinationFolder, const QString &finalPath,
                              bool mayReplace, const std::function<bool()> &stillValid, bool *changed,
                              QString *error)
{
    *changed = false;
    const QByteArray finalName = NativePath::encode(finalPath.section(QLatin1Char('/'), -1));
    const QByteArray partialName =
        NativePath::encode(TransferConflictResolver::partialFilePath(finalPath, QString()).section(QLatin1Char('/'), -1));
    ::unlinkat(destinationFolder, partialName.constData(), 0);
    BeneathOpen::Fd out(::openat(destinationFolder, partialName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!out.isOpen())
        return lanRemoteFail(error, "io_error");
    QString reason;
    const bool written = TransferCommon::copyContents(in, out.get(), qint64(st.st_size), &reason) >= 0
                         && ::fsync(out.get()) == 0;
    out.reset();
    if (!written) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        return lanRemoteFail(error, "io_error");
    }
    if (stillValid && !stillValid()) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        *changed = true;
        return true;
    }
    const int committed =
        mayReplace ? (::renameat(destinationFolder, partialName.constData(), destinationFolder, finalName.constData()) == 0
                          ? 0
                          : errno)
                   : TransferCommon::renameNoReplaceAt(destinationFolder, partialName, destinationFolder, finalName);
    if (committed != 0) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        return lanRemoteFail(error, "io_error");
    }
    ::fsync(destinationFolder);
    return true;
}

// Copies one regular file from an open source folder into an open
// destination folder under a claimed name; the partial file lives in the
// destination folder and is committed there. skipped is set when the
// policy leaves the file out or the source is not a regular file.
bool lanRemoteCopyFileAt(int sourceFolder, const QByteArray &sourceName, int destinationFolder,
                         const QString &destinationPath, LanRemoteCopyState *state, bool *skipped, QString *error)
{
    *skipped = false;
    // Never opened when it is a pipe or a device: a read could block the worker.
    BeneathOpen::Fd in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "item_not_found");
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return lanRemoteFail(error, "io_error");
    if (!S_ISREG(st.st_mode)) {
        *skipped = true;
        return true;
    }
    TransferConflictResolver::DestinationClaim claim;
    const TransferConflictDecision decision =
        TransferConflictResolver::resolveFileDestination(destinationPath, state->policy, &claim);
    if (decision.failed)
        return lanRemoteFail(error, "io_error");
    if (decision.skip) {
        *skipped = true;
        return true;
    }
    // Auto-rename picks a sibling: the same folder, another name.
    const QString finalPath = decision.finalPath.isEmpty() ? destinationPath : decision.finalPath;
    bool changed = false;
    return lanRemoteWriteViaPartial(in.get(), st, destinationFolder, finalPath, decision.replacing, {}, &changed,
                                    error);
}

// copyRecursive through descriptors: the source entry sourceName of an
// open folder to the entry destinationName of another (destinationPath is
// its full path, for claims). relative names the entry for the move.
bool lanRemoteCopyTreeAt(int sourceFolder, const QString &sourceName, int destinationFolder,
                         const QString &destinationPath, const QString &relative, LanRemoteCopyState *state,
                         QString *error)
{
    if (lanRemoteCancelled(state->cancel))
        return lanRemoteFail(error, "cancelled");
    const QByteArray source = NativePath::encode(sourceName);
    const LanRemoteEntryStat entry = lanRemoteStatAt(sourceFolder, source);
    if (!entry.exists)
        return lanRemoteFail(error, "item_not_found");
    if (entry.link)
        return lanRemoteFail(error, "path_unsafe");
    const QByteArray destinationName = NativePath::encode(destinationPath.section(QLatin1Char('/'), -1));
    if (entry.directory) {
        if (::mkdirat(destinationFolder, destinationName.constData(), 0777) != 0 && errno != EEXIST)
            return lanRemoteFail(error, "io_error");
        BeneathOpen::Fd from(::openat(sourceFolder, source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        BeneathOpen::Fd to(::openat(destinationFolder, destinationName.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.isOpen())
            return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "io_error");
        if (!to.isOpen())
            return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "io_error");
        QList<TransferCommon::ListedEntry> children;
        if (!TransferCommon::listFolder(from.get(), true, &children))
            return lanRemoteFail(error, "io_error");
        for (const TransferCommon::ListedEntry &child : std::as_const(children)) {
            if (!lanRemoteCopyTreeAt(from.get(), child.name, to.get(),
                                     destinationPath + QLatin1Char('/') + child.name,
                                     relative + QLatin1Char('/') + child.name, state, error))
                return false;
        }
        return true;
    }
    bool skipped = false;
    if (!lanRemoteCopyFileAt(sourceFolder, source, destinationFolder, destinationPath, state, &skipped, error))
        return false;
    if (skipped)
        state->skippedAny = true;
    else
        state->committedFiles.append(relative);
    return true;
}

// After a move by copy: removes the committed files from the source, then
// the folders that are left empty, deepest first. True when the source is gone.
bool lanRemoteRemoveMoved(int parentFolder, const QString &itemName, const QStringList &committed)
{
    for (const QString &relative : committed) {
        const QString parentPart = relative.section(QLatin1Char('/'), 0, -2);
        const QByteArray leaf = NativePath::encode(relative.section(QLatin1Char('/'), -1));
        BeneathOpen::Fd folder = BeneathOpen::openFolderAt(parentFolder, parentPart);
        if (!folder.isOpen() || ::unlinkat(folder.get(), leaf.constData(), 0) != 0)
            return false;
    }
    // Folders, deepest first; one still holding a skipped file stays.
    std::function<bool(int, const QByteArray &)> prune = [&prune](int parent, const QByteArray &name) -> bool {
        BeneathOpen::Fd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen())
            return false;
        QList<TransferCommon::ListedEntry> children;
        TransferCommon::listFolder(folder.get(), true, &children);
        for (const TransferCommon::ListedEntry &child : std::as_const(children)) {
            if (child.kind == TransferCommon::EntryKind::Directory)
                prune(folder.get(), NativePath::encode(child.name));
        }
        return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    };
    const QByteArray item = NativePath::encode(itemName);
    const LanRemoteEntryStat entry = lanRemoteStatAt(parentFolder, item);
    if (!entry.exists)
        return true;
    if (!entry.directory)
        return false;
    prune(parentFolder, item);
    return !lanRemoteStatAt(parentFolder, item).exists;
}

struct LanRemoteCopyPlan
{
    QString sourcePath;
    QString targetPath;
    QString sourceRoot;
    QString sourceParentRelative;
    QString itemName;
    QString destinationRoot;
    QString destinationRelative;
};

bool lanRemotePlanCopy(const LanCopySpec &spec, LanRemoteCopyPlan *plan, QString *error,
                       QString (*resolveExisting)(const QString &, const QString &, QString *),
                       QString (*resolveParent)(const QString &, const QString &, QString *))
{
    const QString sourceRelative = LanPathSafety::toProtocolPath(spec.sourceRelativePath);
    // The share root itself is no item: a move of it would remove the share.
    if (sourceRelative.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    plan->sourcePath = resolveExisting(spec.sourceShareId, spec.sourceRelativePath, error);
    if (plan->sourcePath.isEmpty())
        return false;
    const QString folder = resolveParent(spec.destinationShareId, spec.destinationRelativePath, error);
    if (folder.isEmpty())
        return false;
    plan->itemName = LanRemoteFs::leafName(sourceRelative);
    plan->targetPath = QDir(folder).filePath(plan->itemName);
    LanShareRegistry *registry = LanShareRegistry::instance();
    if (!registry->pathStaysInShare(spec.destinationShareId, plan->targetPath))
        return lanRemoteFail(error, "path_unsafe");
    // Into the item itself or below it: the copy would feed on its own
    // output. A folder onto itself would merge into itself, and a move would
    // then remove what it "copied". Two shares may name one folder by
    // different paths, so compare on disk too.
    const QString realSource = BeneathPath::resolved(plan->sourcePath);
    const QString realFolder = BeneathPath::resolved(folder);
    if (PathKey::isSameOrInside(folder, plan->sourcePath) || PathKey::isSameOrInside(realFolder, realSource))
        return lanRemoteFail(error, "path_unsafe");
    const bool sourceIsFolder = lanRemoteStatPath(plan->sourcePath).directory;
    if (sourceIsFolder
        && (PathKey::equal(plan->targetPath, plan->sourcePath)
            || PathKey::equal(BeneathPath::resolved(plan->targetPath), realSource)))
        return lanRemoteFail(error, "path_unsafe");
    plan->sourceRoot = lanRemoteShareRoot(spec.sourceShareId);
    plan->sourceParentRelative = LanRemoteFs::parentRelative(sourceRelative);
    plan->destinationRoot = lanRemoteShareRoot(spec.destinationShareId);
    plan->destinationRelative = LanPathSafety::toProtocolPath(spec.destinationRelativePath);
    return true;
}
} // namespace

bool LanRemoteFs::copyItem(const LanCopySpec &spec, QString *error, const std::atomic_bool *cancel)
{
    if (!writableShare(spec.destinationShareId, error))
        return false;
    LanRemoteCopyPlan plan;
    if (!lanRemotePlanCopy(spec, &plan, error, &resolveExisting, &resolveParent))
        return false;
    if (lanRemoteCancelled(cancel))
        return lanRemoteFail(error, "cancelled");
    int errorNumber = 0;
    BeneathOpen::Fd sourceFolder = BeneathOpen::openFolder(plan.sourceRoot, plan.sourceParentRelative, &errorNumber);
    if (!sourceFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "item_not_found"));
    BeneathOpen::Fd destinationFolder =
        BeneathOpen::makeFolder(plan.destinationRoot, plan.destinationRelative, &errorNumber);
    if (!destinationFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    LanRemoteCopyState state;
    state.policy = spec.conflictPolicy;
    state.cancel = cancel;
    return lanRemoteCopyTreeAt(sourceFolder.get(), plan.itemName, destinationFolder.get(), plan.targetPath,
                               plan.itemName, &state, error);
}

bool LanRemoteFs::moveItem(const LanCopySpec &spec, QString *error, const std::atomic_bool *cancel)
{
    if (!writableShare(spec.sourceShareId, error) || !writableShare(spec.destinationShareId, error))
        return false;
    LanRemoteCopyPlan plan;
    if (!lanRemotePlanCopy(spec, &plan, error, &resolveExisting, &resolveParent))
        return false;
    int errorNumber = 0;
    BeneathOpen::Fd sourceFolder = BeneathOpen::openFolder(plan.sourceRoot, plan.sourceParentRelative, &errorNumber);
    if (!sourceFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "item_not_found"));
    BeneathOpen::Fd destinationFolder =
        BeneathOpen::makeFolder(plan.destinationRoot, plan.destinationRelative, &errorNumber);
    if (!destinationFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    const QByteArray itemName = NativePath::encode(plan.itemName);
    const LanRemoteEntryStat entry = lanRemoteStatAt(sourceFolder.get(), itemName);
    if (entry.link)
        return lanRemoteFail(error, "path_unsafe");
    QString targetPath = plan.targetPath;
    if (entry.exists && !entry.directory) {
        TransferConflictResolver::DestinationClaim claim;
        const TransferConflictDecision decision =
            TransferConflictResolver::resolveFileDestination(targetPath, spec.conflictPolicy, &claim);
        if (decision.failed)
            return lanRemoteFail(error, "io_error");
        if (decision.skip)
            return true; // the source stays where it is
        if (!decision.finalPath.isEmpty())
            targetPath = decision.finalPath;
        const QByteArray targetName = NativePath::encode(targetPath.section(QLatin1Char('/'), -1));
        const int renamed =
            decision.replacing
                ? (::renameat(sourceFolder.get(), itemName.constData(), destinationFolder.get(), targetName.constData()) == 0
                       ? 0
                       : errno)
                : TransferCommon::renameNoReplaceAt(sourceFolder.get(), itemName, destinationFolder.get(), targetName);
        if (renamed == 0)
            return true;
        claim.release();
    } else if (entry.directory) {
        // A folder moves by one rename when it can; no cancel check then.
        const QByteArray targetName = NativePath::encode(plan.itemName);
        if (TransferCommon::renameNoReplaceAt(sourceFolder.get(), itemName, destinationFolder.get(), targetName) == 0)
            return true;
    } else {
        return lanRemoteFail(error, "item_not_found");
    }
    LanRemoteCopyState state;
    state.policy = spec.conflictPolicy;
    state.cancel = cancel;
    if (!lanRemoteCopyTreeAt(sourceFolder.get(), plan.itemName, destinationFolder.get(), targetPath, plan.itemName,
                             &state, error))
        return false;
    if (!entry.directory) {
        // A single file: gone from the source only when it was committed.
        if (state.committedFiles.isEmpty())
            return true;
        return ::unlinkat(sourceFolder.get(), itemName.constData(), 0) == 0 || lanRemoteFail(error, "io_error");
    }
    QStringList committedBelow;
    for (const QString &relative : std::as_const(state.committedFiles))
        committedBelow.append(relative);
    if (!lanRemoteRemoveMoved(sourceFolder.get(), plan.itemName, committedBelow) && !state.skippedAny)
        return lanRemoteFail(error, "io_error");
    return true;
}

namespace {
QMutex g_lanRemoteHookMutex;
std::function<void(const QString &)> g_lanRemoteBeforeCommit;

void lanRemoteRunBeforeCommit(const QString &destination)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&g_lanRemoteHookMutex);
        hook = g_lanRemoteBeforeCommit;
    }
    if (hook)
        hook(destination);
}

// The objects of a peer's JSON text: a bare array, or the array under key.
QJsonArray lanRemoteJsonArray(const QString &text, const QString &key)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isArray())
        return document.array();
    return document.object().value(key).toArray();
}

// The path below a share root, by text: the planner's paths are built from
// the resolved folders, so they begin with the root as written.
bool lanRemoteBelowRoot(const QString &root, const QString &path, QString *relative)
{
    const QString cleaned = QDir::cleanPath(path);
    if (!PathKey::isInside(cleaned, root))
        return false;
    *relative = cleaned.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    return true;
}

// Whether the source still is the file the plan saw: a regular file (no
// link) of the planned size and, when planned, a time within 2000 ms.
bool lanRemoteMatchesPlan(int folder, const QByteArray &name, const TransferTask &task)
{
    const LanRemoteEntryStat now = lanRemoteStatAt(folder, name);
    if (!now.exists || now.link || !now.regular)
        return false;
    if (task.size >= 0 && now.size != task.size)
        return false;
    if (task.modifiedTime.isValid()
        && !SourceMetadataGuard::timestampsMatch(task.modifiedTime.toMSecsSinceEpoch(), now.modifiedMs,
                                                 LanRemoteFs::MetadataToleranceMs))
        return false;
    return true;
}
} // namespace

bool LanRemoteFs::sortDistribute(const QString &sourceShareId, const QStringList &sourceFolders,
                                 const QString &destinationShareId, const QString &destinationRelativePath, bool move,
                                 const QString &ruleSetsJson, const QString &dictionariesJson,
                                 const std::atomic_bool *cancel, const SortProgressCallback &progress, QString *error,
                                 TransferConflictPolicy conflictPolicy)
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    if (!writableShare(destinationShareId, error))
        return false;
    // Moving takes files out of the source share: as for a single move,
    // that share must allow writing too.
    const LanShare sourceShare = registry->share(sourceShareId);
    if (move && !sourceShare.id.isEmpty() && sourceShare.permissions != LanSharePermission::ReadWrite)
        return lanRemoteFail(error, "not_writable");

    const QString destination = registry->resolvePath(destinationShareId, destinationRelativePath, nullptr);
    if (destination.isEmpty() || !registry->pathStaysInShare(destinationShareId, destination))
        return lanRemoteFail(error, "path_unsafe");
    const QString destinationRoot = lanRemoteShareRoot(destinationShareId);
    int errorNumber = 0;
    if (!BeneathOpen::makeFolder(destinationRoot, LanPathSafety::toProtocolPath(destinationRelativePath), &errorNumber)
             .isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));

    QStringList sources;
    for (const QString &folder : sourceFolders) {
        const QString resolved = registry->resolvePath(sourceShareId, folder, nullptr);
        if (resolved.isEmpty() || !lanRemoteStatPath(resolved).directory || LanPathSafety::isSymlinkOrJunction(resolved)
            || !registry->pathStaysInShare(sourceShareId, resolved))
            return lanRemoteFail(error, "path_unsafe");
        sources.append(resolved);
    }
    const QString sourceRoot = lanRemoteShareRoot(sourceShareId);

    QList<SortRuleSet> ruleSets;
    for (const QJsonValue &value : lanRemoteJsonArray(ruleSetsJson, QStringLiteral("ruleSets")))
        ruleSets.append(SortRuleSet::fromJson(value.toObject()));
    if (ruleSets.isEmpty())
        return lanRemoteFail(error, "operation_failed");
    QList<SubfolderDictionarySet> dictionaries;
    for (const QJsonValue &value : lanRemoteJsonArray(dictionariesJson, QStringLiteral("dictionaries")))
        dictionaries.append(SubfolderDictionarySet::fromJson(value.toObject()));

    TransferPlanningContext context;
    context.cancelFlag = const_cast<std::atomic_bool *>(cancel);
    context.minIntervalMs = 150;
    context.lastReportMs = 0;
    DistributionPlanInput input;
    input.sources = sources;
    input.destinationRoot = destination;
    input.operation = move ? TransferOperation::Move : TransferOperation::Copy;
    input.ruleSets = ruleSets;
    input.context = &context;
    input.dictionaries = dictionaries;
    input.createFolders = false; // each folder is made below after its own check
    input.liveDictionariesWhenEmpty = false; // the peer's dictionaries only, never this PC's
    const DistributionPlanResult plan = SortDistributionEngine::plan(input);
    if (!plan.ok)
        return lanRemoteFail(error, lanRemoteCancelled(cancel) ? "cancelled" : "operation_failed");

    for (const QString &folder : plan.targetFolders) {
        QString relative;
        if (!registry->pathStaysInShare(destinationShareId, folder)
            || (!PathKey::equal(folder, destinationRoot) && !lanRemoteBelowRoot(destinationRoot, folder, &relative)))
            return lanRemoteFail(error, "path_unsafe");
        BeneathOpen::makeFolder(destinationRoot, relative, &errorNumber);
    }

    qint64 totalBytes = 0;
    for (const TransferTask &task : plan.tasks)
        totalBytes += qMax<qint64>(0, task.size);
    qint64 completedBytes = 0;
    int counter = 1;
    const int total = int(plan.tasks.size());
    for (const TransferTask &task : plan.tasks) {
        if (lanRemoteCancelled(cancel))
            return lanRemoteFail(error, "cancelled");
        QString sourceRelative;
        QString destinationRelative;
        if (!registry->pathStaysInShare(destinationShareId, task.destinationPath)
            || !registry->pathStaysInShare(sourceShareId, task.sourcePath)
            || !lanRemoteBelowRoot(sourceRoot, task.sourcePath, &sourceRelative)
            || !lanRemoteBelowRoot(destinationRoot, task.destinationPath, &destinationRelative))
            return lanRemoteFail(error, "path_unsafe");

        bool skipped = false;
        TransferConflictResolver::DestinationClaim claim;
        BeneathOpen::Fd sourceFolder = BeneathOpen::openFolder(sourceRoot, parentRelative(sourceRelative), &errorNumber);
        BeneathOpen::Fd destinationFolder =
            BeneathOpen::makeFolder(destinationRoot, parentRelative(destinationRelative), &errorNumber);
        const QByteArray sourceName = NativePath::encode(leafName(sourceRelative));
        if (!sourceFolder.isOpen() || !lanRemoteMatchesPlan(sourceFolder.get(), sourceName, task)) {
            skipped = true; // vanished, no longer a file, or changed since planning
        } else {
            const TransferConflictDecision decision =
                TransferConflictResolver::resolveFileDestination(task.destinationPath, conflictPolicy, &claim);
            if (decision.failed)
                return lanRemoteFail(error, "io_error");
            if (decision.skip) {
                skipped = true;
            } else {
                if (!destinationFolder.isOpen())
                    return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
                const QString finalPath = decision.finalPath.isEmpty() ? task.destinationPath : decision.finalPath;
                const QByteArray finalName = NativePath::encode(finalPath.section(QLatin1Char('/'), -1));
                bool done = false;
                if (move) {
                    const int renamed =
                        decision.replacing
                            ? (::renameat(sourceFolder.get(), sourceName.constData(), destinationFolder.get(),
                                          finalName.constData()) == 0
                                   ? 0
                                   : errno)
                            : TransferCommon::renameNoReplaceAt(sourceFolder.get(), sourceName, destinationFolder.get(),
                                                                finalName);
                    done = renamed == 0;
                }
                if (!done) {
                    BeneathOpen::Fd in(::openat(sourceFolder.get(), sourceName.constData(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                    struct stat st {};
                    if (!in.isOpen() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
                        return lanRemoteFail(error, "io_error");
                    // Checked again before the commit: a source changed while it was
                    // read never replaces what the destination held.
                    const int folderFd = sourceFolder.get();
                    const std::function<bool()> stillValid = [folderFd, &sourceName, &task, &finalPath] {
                        lanRemoteRunBeforeCommit(finalPath);
                        return lanRemoteMatchesPlan(folderFd, sourceName, task);
                    };
                    bool changed = false;
                    if (!lanRemoteWriteViaPartial(in.get(), st, destinationFolder.get(), finalPath, decision.replacing,
                                                  stillValid, &changed, error))
                        return false;
                    if (changed)
                        skipped = true;
                    else if (move && ::unlinkat(sourceFolder.get(), sourceName.constData(), 0) != 0)
                        return lanRemoteFail(error, "io_error");
                }
            }
        }
        completedBytes += qMax<qint64>(0, task.size);
        if (progress) {
            LanSortProgress record;
            record.completed = counter;
            record.total = total;
            record.completedBytes = completedBytes;
            record.totalBytes = totalBytes;
            record.skipped = skipped ? 1 : 0;
            record.currentFile = task.sourcePath.section(QLatin1Char('/'), -1);
            progress(record);
        }
        claim.release();
        ++counter;
    }
    return true;
}

void LanRemoteFs::setBeforeCommitHookForTesting(std::function<void(const QString &destination)> hook)
{
    QMutexLocker lock(&g_lanRemoteHookMutex);
    g_lanRemoteBeforeCommit = std::move(hook);
}
