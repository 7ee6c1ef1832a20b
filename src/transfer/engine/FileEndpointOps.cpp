#include "transfer/engine/FileEndpointOps.h"

#include "platform/PathText.h"
#include "transfer/LanPathSafety.h"
#include "transfer/engine/EndpointErrorText.h"
#include "transfer/engine/RemoteEndpointLink.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kIoError = QStringLiteral("io_error");
const QString kInvalidName = QStringLiteral("invalid_name");
const QString kOperationFailed = QStringLiteral("operation_failed");
const QString kSourceChanged = QStringLiteral("source_changed");

QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A local endpoint the local branch may touch: a real absolute file-system
// path already in clean form. A relative path would resolve against the
// working directory, and a Qt resource path (":/x") would reach into the
// program's own resources.
bool isUsableLocal(const FileEndpointId &endpoint)
{
    return endpoint.isFileSystemPath();
}

bool isUsableLan(const FileEndpointId &endpoint)
{
    return endpoint.kind == FileEndpointId::Kind::Lan && endpoint.isValid();
}

// Every endpoint is a valid LAN endpoint on `deviceId` (and on `shareId` when given).
bool allOnLanDevice(const QList<FileEndpointId> &endpoints, const QString &deviceId,
                    const QString *shareId = nullptr)
{
    for (const FileEndpointId &endpoint : endpoints) {
        if (!isUsableLan(endpoint) || endpoint.deviceId != deviceId)
            return false;
        if (shareId && endpoint.shareId != *shareId)
            return false;
    }
    return true;
}

QJsonObject locationObject(const FileEndpointId &endpoint)
{
    return QJsonObject{{QStringLiteral("shareId"), endpoint.shareId},
                       {QStringLiteral("relativePath"), LanPathSafety::toProtocolPath(endpoint.path)}};
}

// The local work below talks to the file system by bytes (NativePath), so a
// name that is not valid UTF-8 (an old Shift_JIS recording) can be renamed
// and deleted like any other; Qt's own file classes would mangle it.

// The folder part and the last name of a clean absolute path ("/" has none).
bool splitParent(const QString &path, QString *parent, QString *name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 >= path.size())
        return false;
    *parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    *name = path.mid(slash + 1);
    return true;
}

// Removes the entry `name` inside the open folder parentFd: a link or file is
// unlinked, a folder emptied through its own descriptor and removed. Links are
// never followed, so nothing outside the tree is touched. `mustExist` makes a
// missing entry a failure (only for the item the caller named).
bool removeAt(int parentFd, const QByteArray &name, bool mustExist)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !mustExist;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || (errno == ENOENT && !mustExist);
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // List first, then remove: the listing is not disturbed by the removals.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            names.append(child);
    }
    bool ok = true;
    for (const QByteArray &child : std::as_const(names)) {
        if (!removeAt(::dirfd(dir), child, false))
            ok = false; // keep going: remove what can be removed
    }
    ::closedir(dir);
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ok = false;
    return ok;
}

// Removes one local item. A link (to a folder or anything else, dangling or
// not) is removed itself; its target is never entered.
bool removeLocalItem(const QString &path)
{
    QString parent;
    QString name;
    if (!splitParent(path, &parent, &name))
        return false; // never the root
    const int parentFd = ::open(NativePath::encode(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool ok = removeAt(parentFd, NativePath::encode(name), true);
    ::close(parentFd);
    return ok;
}

// A file still of the expected size and time (within the tolerance); a
// folder, a missing item and an expectation of nothing pass, as on a peer.
bool localItemStillAsExpected(const QString &path, const FileEndpointExpectation &expected)
{
    if (!expected.checksSomething())
        return true;
    const NativeStat st =
        NativeStat::query(path, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime, false);
    if (!st.ok || st.directory)
        return true;
    if (expected.size >= 0 && st.size != expected.size)
        return false;
    if (expected.modifiedMs >= 0
        && qAbs(st.modifiedMs - expected.modifiedMs) > FileEndpointExpectation::kTimeToleranceMs)
        return false;
    return true;
}

// rename(2) that never replaces an existing entry. Where RENAME_NOREPLACE is
// missing it renames only when the target is known to be absent.
bool renameNoReplaceOrRefuse(const QString &from, const QString &to)
{
    const QByteArray source = NativePath::encode(from);
    const QByteArray target = NativePath::encode(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

// Creates the folder and every missing folder above it; an existing folder
// (or a link to one) counts as success, anything else in the way fails.
bool makeFolders(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray encoded = NativePath::encode(current);
        if (::mkdir(encoded.constData(), 0777) == 0)
            continue;
        if (errno != EEXIST)
            return false;
        struct stat st;
        if (::stat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// Creates an empty file; fails when anything (a link included) has the name.
bool createNewFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
} // namespace

FileEndpointOps *FileEndpointOps::instance()
{
    static FileEndpointOps ops;
    return &ops;
}

FileEndpointOps::FileEndpointOps()
{
    qRegisterMetaType<LanFsOpResult>("LanFsOpResult");
    RemoteEndpointLink *link = RemoteEndpointLink::instance();
    connect(link, &RemoteEndpointLink::fsOpFinished, this, &FileEndpointOps::onLanResult);
    connect(link, &RemoteEndpointLink::remoteOpProgress, this, &FileEndpointOps::progress);
}

QString FileEndpointOps::conflictPolicyWireId(TransferConflictPolicy policy)
{
    return transferConflictPolicyId(policy);
}

QString FileEndpointOps::rename(const FileEndpointId &item, const QString &newName)
{
    const QString requestId = newRequestId();
    if (!LanPathSafety::isSafeFileName(newName, nullptr)) {
        fail(requestId, kInvalidName, item.deviceId, item.shareId, item.path);
        return requestId;
    }
    if (item.kind == FileEndpointId::Kind::Lan) {
        sendLocationRequest(requestId, QStringLiteral("rename"), item, QStringLiteral("newName"), newName);
        return requestId;
    }
    if (!isUsableLocal(item)) {
        fail(requestId, kOperationFailed, QString(), QString(), item.path);
        return requestId;
    }
    QString parent;
    QString oldName;
    if (!splitParent(item.path, &parent, &oldName)) {
        fail(requestId, kIoError, QString(), QString(), item.path);
        return requestId;
    }
    const QString target = PathText::childPath(parent, newName);
    if (!renameNoReplaceOrRefuse(item.path, target)) {
        fail(requestId, kIoError, QString(), QString(), item.path);
        return requestId;
    }
    succeed(requestId, target);
    return requestId;
}

QString FileEndpointOps::createDirectory(const FileEndpointId &parent, const QString &name)
{
    return createItem(QStringLiteral("createDirectory"), parent, name);
}

QString FileEndpointOps::createFile(const FileEndpointId &parent, const QString &name)
{
    return createItem(QStringLiteral("createFile"), parent, name);
}

QString FileEndpointOps::createItem(const QString &op, const FileEndpointId &parent, const QString &name)
{
    const QString requestId = newRequestId();
    if (parent.kind == FileEndpointId::Kind::Lan) {
        sendLocationRequest(requestId, op, parent, QStringLiteral("name"), name);
        return requestId;
    }
    if (!isUsableLocal(parent)) {
        fail(requestId, kOperationFailed, QString(), QString(), parent.path);
        return requestId;
    }
    if (!LanPathSafety::isSafeFileName(name, nullptr)) {
        fail(requestId, kInvalidName, QString(), QString(), parent.path);
        return requestId;
    }
    const QString target = PathText::childPath(parent.path, name);
    // A folder: an existing folder is fine; an existing file of that name is
    // not. A file: new-only, so an existing file (or a link planted under that
    // name) fails.
    const bool created = op == QLatin1String("createDirectory") ? makeFolders(target) : createNewFile(target);
    if (!created) {
        fail(requestId, kIoError, QString(), QString(), target);
        return requestId;
    }
    succeed(requestId, target);
    return requestId;
}

QString FileEndpointOps::removeItems(const QList<FileEndpointId> &items)
{
    return removeItems(items, {});
}

QString FileEndpointOps::removeItems(const QList<FileEndpointId> &items, const QList<FileEndpointExpectation> &expected)
{
    const QString requestId = newRequestId();
    if (items.isEmpty()) {
        succeed(requestId, QString());
        return requestId;
    }
    const FileEndpointId &first = items.first();
    if (first.kind == FileEndpointId::Kind::Lan) {
        if (!allOnLanDevice(items, first.deviceId)) {
            fail(requestId, kOperationFailed);
            return requestId;
        }
        QJsonArray entries;
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject entry = locationObject(items.at(i));
            const FileEndpointExpectation expectation = expected.value(i);
            if (expectation.size >= 0)
                entry.insert(QStringLiteral("expectedSize"), expectation.size);
            if (expectation.modifiedMs >= 0)
                entry.insert(QStringLiteral("expectedModifiedTime"), expectation.modifiedMs);
            entries.append(entry);
        }
        const QJsonObject payload{{QStringLiteral("requestId"), requestId}, {QStringLiteral("items"), entries}};
        sendLanRequest(requestId, first.deviceId, QStringLiteral("delete"), payload);
        return requestId;
    }
    for (const FileEndpointId &item : items) {
        if (!isUsableLocal(item)) {
            fail(requestId, kOperationFailed);
            return requestId;
        }
    }
    bool allRemoved = true;
    bool changed = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileEndpointId &item = items.at(i);
        if (!localItemStillAsExpected(item.path, expected.value(i))) {
            changed = true;
            continue;
        }
        if (!removeLocalItem(item.path))
            allRemoved = false;
    }
    if (changed) {
        fail(requestId, kSourceChanged);
        return requestId;
    }
    if (!allRemoved) {
        fail(requestId, kIoError);
        return requestId;
    }
    succeed(requestId, QString());
    return requestId;
}

QString FileEndpointOps::copyItems(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                   TransferConflictPolicy policy)
{
    return transferItems(QStringLiteral("copy"), sources, destination, policy);
}

QString FileEndpointOps::moveItems(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                   TransferConflictPolicy policy)
{
    return transferItems(QStringLiteral("move"), sources, destination, policy);
}

QString FileEndpointOps::transferItems(const QString &op, const QList<FileEndpointId> &sources,
                                       const FileEndpointId &destination, TransferConflictPolicy policy)
{
    const QString requestId = newRequestId();
    if (!isUsableLan(destination) || sources.isEmpty() || !allOnLanDevice(sources, destination.deviceId)) {
        fail(requestId, kOperationFailed, destination.deviceId, destination.shareId, destination.path);
        return requestId;
    }
    const QString destinationPath = LanPathSafety::toProtocolPath(destination.path);
    QJsonArray entries;
    for (const FileEndpointId &source : sources) {
        entries.append(QJsonObject{{QStringLiteral("sourceShareId"), source.shareId},
                                   {QStringLiteral("sourceRelativePath"), LanPathSafety::toProtocolPath(source.path)},
                                   {QStringLiteral("destinationShareId"), destination.shareId},
                                   {QStringLiteral("destinationRelativePath"), destinationPath}});
    }
    const QJsonObject payload{{QStringLiteral("requestId"), requestId},
                              {QStringLiteral("items"), entries},
                              {QStringLiteral("conflictPolicy"), conflictPolicyWireId(policy)}};
    sendLanRequest(requestId, destination.deviceId, op, payload);
    return requestId;
}

QString FileEndpointOps::sortDistribute(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                        bool move, const QJsonArray &ruleSets, const QJsonArray &dictionaries,
                                        TransferConflictPolicy policy)
{
    const QString requestId = newRequestId();
    if (!isUsableLan(destination) || sources.isEmpty()) {
        fail(requestId, kOperationFailed, destination.deviceId, destination.shareId, destination.path);
        return requestId;
    }
    if (!allOnLanDevice(sources, destination.deviceId)) {
        emit finished(requestId, false, kOperationFailed,
                      tr("同一LAN端末内の振り分けだけをサーバー側で実行できます。"), destination.deviceId,
                      destination.shareId, destination.path);
        return requestId;
    }
    // The request names one source share, so every source must lie in it.
    const QString sourceShareId = sources.first().shareId;
    if (!allOnLanDevice(sources, destination.deviceId, &sourceShareId)) {
        fail(requestId, kOperationFailed, destination.deviceId, destination.shareId, destination.path);
        return requestId;
    }
    QJsonArray sourceFolders;
    for (const FileEndpointId &source : sources)
        sourceFolders.append(LanPathSafety::toProtocolPath(source.path));
    const QJsonObject payload{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("sourceShareId"), sourceShareId},
        {QStringLiteral("sourceFolders"), sourceFolders},
        {QStringLiteral("destinationShareId"), destination.shareId},
        {QStringLiteral("destinationRelativePath"), LanPathSafety::toProtocolPath(destination.path)},
        {QStringLiteral("move"), move},
        {QStringLiteral("ruleSets"), ruleSets},
        {QStringLiteral("dictionaries"), dictionaries},
        {QStringLiteral("conflictPolicy"), conflictPolicyWireId(policy)},
    };
    sendLanRequest(requestId, destination.deviceId, QStringLiteral("sortDistribute"), payload);
    return requestId;
}

QString FileEndpointOps::batchRename(const QList<FileEndpointId> &items, const QStringList &newNames)
{
    const QString requestId = newRequestId();
    // The request names one share, so every item must lie in the first item's share.
    if (items.isEmpty() || !isUsableLan(items.first())
        || !allOnLanDevice(items, items.first().deviceId, &items.first().shareId)) {
        fail(requestId, kOperationFailed);
        return requestId;
    }
    const FileEndpointId &first = items.first();
    QJsonArray entries;
    const qsizetype count = qMin(items.size(), newNames.size());
    for (qsizetype i = 0; i < count; ++i) {
        entries.append(QJsonObject{{QStringLiteral("relativePath"), LanPathSafety::toProtocolPath(items.at(i).path)},
                                   {QStringLiteral("newName"), newNames.at(i)}});
    }
    const QJsonObject payload{{QStringLiteral("requestId"), requestId},
                              {QStringLiteral("shareId"), first.shareId},
                              {QStringLiteral("items"), entries}};
    sendLanRequest(requestId, first.deviceId, QStringLiteral("batchRename"), payload);
    return requestId;
}

void FileEndpointOps::sendLocationRequest(const QString &requestId, const QString &op,
                                          const FileEndpointId &endpoint, const QString &key, const QString &value)
{
    if (!isUsableLan(endpoint)) {
        fail(requestId, kOperationFailed, endpoint.deviceId, endpoint.shareId, endpoint.path);
        return;
    }
    QJsonObject payload = locationObject(endpoint);
    payload.insert(QStringLiteral("requestId"), requestId);
    payload.insert(key, value);
    sendLanRequest(requestId, endpoint.deviceId, op, payload);
}

void FileEndpointOps::sendLanRequest(const QString &requestId, const QString &deviceId, const QString &op,
                                     const QJsonObject &payload)
{
    if (!RemoteEndpointLink::instance()->requestFsOp(deviceId, op, payload))
        fail(requestId, QStringLiteral("disconnected"), deviceId);
}

void FileEndpointOps::onLanResult(const LanFsOpResult &result)
{
    QString message = result.errorMessage;
    if (message.isEmpty() && !result.errorCode.isEmpty())
        message = EndpointErrorText::userMessage(result.errorCode);
    emit finished(result.requestId, result.ok, result.errorCode, message, result.deviceId, result.shareId,
                  result.relativePath);
}

void FileEndpointOps::fail(const QString &requestId, const QString &errorCode, const QString &deviceId,
                           const QString &shareId, const QString &relativePath)
{
    emit finished(requestId, false, errorCode, EndpointErrorText::userMessage(errorCode), deviceId, shareId,
                  relativePath);
}

void FileEndpointOps::succeed(const QString &requestId, const QString &relativePath)
{
    emit finished(requestId, true, QString(), QString(), QString(), QString(), relativePath);
}
