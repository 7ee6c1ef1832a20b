#include "transfer/engine/TransferConflictResolver.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/TransferCommon.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPartialSuffix = QStringLiteral(".pelmora-partial");
const QString kBackupSuffix = QStringLiteral(".pelmora-replace-bak");

// One set for the whole process, shared by local and LAN transfers.
struct ClaimSet
{
    QMutex mutex;
    QSet<QString> paths;
};

ClaimSet &claims()
{
    static ClaimSet set;
    return set;
}

bool isClaimedLocked(const QString &path)
{
    return claims().paths.contains(TransferConflictResolver::foldedPathKey(path));
}

bool renameNative(const QString &from, const QString &to)
{
    return ::rename(NativePath::encode(from).constData(), NativePath::encode(to).constData()) == 0;
}

// Length in UTF-16 units of the longest head of text whose encoded form
// fits maxBytes, never ending inside a character: a surrogate pair and an
// escaped byte (NativePath) are kept whole.
qsizetype headFittingBytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step =
            QChar::isHighSurrogate(text.at(i).unicode()) && i + 1 < text.size()
                    && QChar::isLowSurrogate(text.at(i + 1).unicode())
                ? 2
                : 1;
        const qsizetype charBytes = NativePath::encodedLength(text.mid(i, step));
        if (bytes + charBytes > maxBytes)
            break;
        bytes += charBytes;
        i += step;
    }
    return i;
}

// 64-bit FNV-1a: a stable tag of a full name (not a security measure), so
// two long names that share their head still get different derived names.
QString nameDigest(const QString &name)
{
    const QByteArray bytes = NativePath::encode(name);
    quint64 h = 14695981039346656037ULL;
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return QStringLiteral("%1").arg(h & 0xFFFFFFFFFFFFULL, 12, 16, QLatin1Char('0'));
}

// A sibling of path whose name is path's name followed by suffix. When that
// would pass NAME_MAX bytes, the name is cut on a character boundary and
// tagged with "~" and a digest of the full name, so the result still fits
// and still ends in suffix. Short names keep the plain form.
QString boundedSibling(const QString &path, const QString &suffix)
{
    // A UTF-16 unit never takes more than three bytes: most names are
    // settled without encoding them (or even cutting them out).
    const qsizetype nameLength = path.size() - path.lastIndexOf(QLatin1Char('/')) - 1;
    if ((nameLength + suffix.size()) * 3 <= TransferConflictResolver::kMaxNameLength)
        return path + suffix;
    const QString name = PathText::fileName(path);
    const qsizetype suffixBytes = NativePath::encodedLength(suffix);
    if (NativePath::encodedLength(name) + suffixBytes <= TransferConflictResolver::kMaxNameLength)
        return path + suffix;
    const QString tag = QLatin1Char('~') + nameDigest(name);
    const qsizetype room = TransferConflictResolver::kMaxNameLength - suffixBytes - tag.size();
    if (room <= 0)
        return path + suffix; // an absurd suffix: the system call reports the length
    return path.left(path.size() - name.size()) + name.left(headFittingBytes(name, room)) + tag + suffix;
}

// True when path is absolute and QDir::cleanPath would return it unchanged:
// no empty, "." or ".." segment and no trailing "/" (the root aside).
bool isCleanAbsolutePath(const QString &path)
{
    const qsizetype n = path.size();
    if (n == 0 || path.at(0) != QLatin1Char('/'))
        return false;
    if (n == 1)
        return true;
    const QChar *c = path.constData();
    // Each segment starts after a '/': look at its first one or two characters.
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i] != QLatin1Char('/'))
            continue;
        if (i + 1 == n || c[i + 1] == QLatin1Char('/'))
            return false; // trailing "/" or "//"
        if (c[i + 1] == QLatin1Char('.')) {
            if (i + 2 == n || c[i + 2] == QLatin1Char('/'))
                return false; // "/."
            if (c[i + 2] == QLatin1Char('.') && (i + 3 == n || c[i + 3] == QLatin1Char('/')))
                return false; // "/.."
        }
    }
    return true;
}

} // namespace

QString TransferConflictResolver::foldedPathKey(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // Linux paths are case-sensitive: the key is exact (PathKey, which
    // cleans the path itself).
    return PathKey::key(path);
}

bool TransferConflictResolver::isClaimed(const QString &path)
{
    QMutexLocker lock(&claims().mutex);
    return isClaimedLocked(path);
}

bool TransferConflictResolver::DestinationClaim::tryAcquire(const QString &path, bool allowExisting)
{
    release();
    if (path.isEmpty())
        return false;
    return acquireKey(foldedPathKey(path), path, allowExisting);
}

bool TransferConflictResolver::DestinationClaim::tryAcquireCleaned(const QString &cleanPath, bool allowExisting)
{
    release();
    if (cleanPath.isEmpty())
        return false;
    // A cleaned path is its own key (keys are exact on Linux).
    return acquireKey(cleanPath, cleanPath, allowExisting);
}

bool TransferConflictResolver::DestinationClaim::acquireKey(const QString &key, const QString &path, bool allowExisting)
{
    ClaimSet &set = claims();
    QMutexLocker lock(&set.mutex);
    if (set.paths.contains(key))
        return false;
    if (!allowExisting && TransferCommon::entryExists(path))
        return false;
    set.paths.insert(key);
    // The key is the cleaned path itself (exact on Linux): cleaned once.
    m_path = key;
    m_key = key;
    m_active = true;
    return true;
}

void TransferConflictResolver::DestinationClaim::release()
{
    if (m_active) {
        ClaimSet &set = claims();
        QMutexLocker lock(&set.mutex);
        set.paths.remove(m_key);
        m_active = false;
    }
    m_path.clear();
    m_key.clear();
}

bool TransferConflictResolver::acquireClaim(DestinationClaim *claim, const QString &path, bool allowExisting)
{
    if (claim)
        return claim->tryAcquire(path, allowExisting);
    QMutexLocker lock(&claims().mutex);
    if (allowExisting)
        return true;
    return !TransferCommon::entryExists(path) && !isClaimedLocked(path);
}

QString TransferConflictResolver::uniqueSiblingPath(const QString &path, QString *error, bool decideOnly)
{
    const QString clean = QDir::cleanPath(path);
    if (!decideOnly)
        TransferCommon::makePath(PathText::parentPathOrDot(TransferCommon::absoluteClean(clean)));
    {
        QMutexLocker lock(&claims().mutex);
        if (!TransferCommon::entryExists(clean) && !isClaimedLocked(clean))
            return clean;
    }
    const QString fileName = PathText::fileName(clean);
    // Split at the last dot, so "show.part1.ts" becomes "show.part1 (2).ts";
    // a name that starts with its only dot (".profile") has no extension.
    QString base = fileName;
    QString extension;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        base = fileName.left(dot);
        extension = fileName.mid(dot + 1);
    }
    const QString extensionPart = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const QString parent = PathText::parentPathOrDot(clean);
    // NAME_MAX counts bytes: a Japanese character takes three of them.
    const qsizetype extensionBytes = NativePath::encodedLength(extensionPart);
    for (int n = 2; n <= kMaxAutoRenameNumber; ++n) {
        const QString marker = QStringLiteral(" (%1)").arg(n);
        const qsizetype room = kMaxNameLength - extensionBytes - marker.size();
        if (room <= 0) {
            TransferCommon::setError(error, tr("自動リネーム後のファイル名が長すぎます: %1").arg(PathText::shown(fileName)));
            return QString();
        }
        const QString candidate =
            QDir::cleanPath(parent + QLatin1Char('/') + base.left(headFittingBytes(base, room)) + marker + extensionPart);
        QMutexLocker lock(&claims().mutex);
        if (!TransferCommon::entryExists(candidate) && !isClaimedLocked(candidate))
            return candidate;
    }
    TransferCommon::setError(error, tr("自動リネームできる空きファイル名がありません: %1").arg(PathText::shown(path)));
    return QString();
}

TransferConflictDecision TransferConflictResolver::resolveFileDestination(const QString &path,
                                                                          TransferConflictPolicy policy,
                                                                          DestinationClaim *claim, bool knownAbsent,
                                                                          bool decideOnly)
{
    TransferConflictDecision d;
    // A walk's paths are clean already: kept as they are, without a copy.
    d.finalPath = isCleanAbsolutePath(path) ? path : QDir::cleanPath(path);
    if (knownAbsent) {
        // The caller made the folder in this run: nothing is there but what
        // another transfer claims, and the commit never replaces an entry
        // that appears meanwhile. No lookup needed.
        if (claim ? claim->tryAcquireCleaned(d.finalPath, true) : !isClaimed(d.finalPath))
            return d;
    } else {
        // One existence test (under the claim mutex) for the usual free name.
        if (acquireClaim(claim, d.finalPath, false)) {
            if (decideOnly || !restoreOrphanedBackupOfMissing(d.finalPath))
                return d;
            if (claim)
                claim->release();
        }
        struct stat st;
        const QByteArray encoded = NativePath::encode(d.finalPath);
        if (::lstat(encoded.constData(), &st) == 0
            && (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode)))) {
            d.failed = true;
            d.error = tr("ファイルのコピー先に同名フォルダが存在します: %1").arg(PathText::shown(d.finalPath));
            return d;
        }
    }

    switch (policy) {
    case TransferConflictPolicy::AutoRename: {
        QString renameError;
        QString candidate;
        bool held = false;
        for (int attempt = 0; attempt < 32; ++attempt) {
            candidate = uniqueSiblingPath(d.finalPath, &renameError, decideOnly);
            if (candidate.isEmpty())
                break;
            if (acquireClaim(claim, candidate, false)) {
                held = true;
                break;
            }
        }
        if (!held) {
            d.failed = true;
            d.error = !renameError.isEmpty() ? renameError
                                             : tr("自動リネームに失敗しました: %1").arg(PathText::shown(d.finalPath));
            return d;
        }
        d.renamed = candidate.compare(d.finalPath, PathKey::caseSensitivity()) != 0;
        d.finalPath = candidate;
        if (d.renamed)
            d.message = tr("名前を変更して転送: %1").arg(PathText::fileName(candidate));
        return d;
    }
    case TransferConflictPolicy::Overwrite:
        if (!acquireClaim(claim, d.finalPath, true)) {
            d.failed = true;
            d.error = tr("別の転送が同じ転送先を使用中です: %1").arg(PathText::shown(d.finalPath));
            return d;
        }
        d.replacing = TransferCommon::entryExists(d.finalPath);
        if (d.replacing)
            d.message = tr("既存ファイルを置き換えています");
        return d;
    case TransferConflictPolicy::Skip:
        d.skip = true;
        d.skipReason = TransferSkipReason::DestinationExists;
        d.message = SourceMetadataGuard::userMessage(TransferSkipReason::DestinationExists);
        return d;
    }
    d.failed = true;
    d.error = tr("既に存在するためコピーできません: %1").arg(PathText::shown(d.finalPath));
    return d;
}

QString TransferConflictResolver::partialFilePath(const QString &destination, const QString &executionId)
{
    return partialFilePathWithSuffix(destination, partialSuffix(executionId));
}

QString TransferConflictResolver::partialSuffix(const QString &executionId)
{
    const QString id = executionId.trimmed();
    return id.isEmpty() ? kPartialSuffix : kPartialSuffix + QLatin1Char('.') + id;
}

QString TransferConflictResolver::partialFilePathWithSuffix(const QString &destination, const QString &suffix)
{
    return boundedSibling(destination, suffix);
}

bool TransferConflictResolver::isOwnedPartialPath(const QString &path, const QString &executionId)
{
    const QString id = executionId.trimmed();
    if (id.isEmpty() || path.trimmed().isEmpty())
        return false;
    return path.endsWith(kPartialSuffix + QLatin1Char('.') + id, Qt::CaseInsensitive);
}

bool TransferConflictResolver::isPartialPath(const QString &path)
{
    const QString name = PathText::fileName(path);
    return name.endsWith(kPartialSuffix) || name.contains(kPartialSuffix + QLatin1Char('.'));
}

QString TransferConflictResolver::backupPath(const QString &destination)
{
    return boundedSibling(destination, kBackupSuffix);
}

bool TransferConflictResolver::restoreOrphanedBackup(const QString &destination)
{
    if (destination.isEmpty() || TransferCommon::entryExists(destination))
        return false;
    return restoreOrphanedBackupOfMissing(destination);
}

bool TransferConflictResolver::restoreOrphanedBackupOfMissing(const QString &destination)
{
    const QString backup = backupPath(destination);
    if (TransferCommon::entryKind(backup) != TransferCommon::EntryKind::File)
        return false;
    // The replace stopped after the old file was set aside: the backup is
    // the only copy of the user's file, so it goes back under its name.
    return renameNative(backup, destination);
}

bool TransferConflictResolver::commitPartialReplace(const QString &partial, const QString &destination, QString *error,
                                                    bool mayReplace)
{
    if (partial.isEmpty() || destination.isEmpty()) {
        TransferCommon::setError(error, tr("置き換え対象のパスが空です。"));
        return false;
    }
    if (!TransferCommon::isRegularFileOrLink(partial)) {
        TransferCommon::setError(error, tr("転送一時ファイルが見つかりません: %1").arg(PathText::shown(partial)));
        return false;
    }
    if (TransferCommon::isRealDirectory(destination)) {
        TransferCommon::deletePath(partial);
        TransferCommon::setError(error, tr("既存ファイルを退避できません: %1").arg(PathText::shown(destination)));
        return false;
    }
    if (!mayReplace) {
        const int err = TransferCommon::renameNoReplace(partial, destination);
        if (err == 0)
            return true;
        TransferCommon::deletePath(partial);
        TransferCommon::setError(error, err == EEXIST
                                            ? tr("コピー中に同じ名前の項目が作成されたため上書きしませんでした: %1").arg(PathText::shown(destination))
                                            : tr("コピー完了後のファイル名変更に失敗しました: %1").arg(PathText::shown(destination)));
        return false;
    }
    // rename(2) replaces an existing file atomically: at every moment the
    // destination is either the old file or the complete new one.
    if (!renameNative(partial, destination)) {
        TransferCommon::deletePath(partial);
        TransferCommon::setError(error, tr("コピー完了後のファイル名変更に失敗しました: %1").arg(PathText::shown(destination)));
        return false;
    }
    return true;
}

bool TransferConflictResolver::commitOwnPartial(const QString &partial, const QString &destination, QString *error,
                                                bool mayReplace, int folderFd)
{
    static_assert(AT_FDCWD == -100, "the header's default stands for AT_FDCWD");
    const bool relative = folderFd != AT_FDCWD;
    const QByteArray from = NativePath::encode(relative ? PathText::fileName(partial) : partial);
    const QByteArray to = NativePath::encode(relative ? PathText::fileName(destination) : destination);
    return commitOwnPartialAt(folderFd, from, to, partial, destination, error, mayReplace);
}

bool TransferConflictResolver::commitOwnPartialAt(int folderFd, const QByteArray &from, const QByteArray &to,
                                                  const QString &partial, const QString &destination, QString *error,
                                                  bool mayReplace)
{
    int err = 0;
    if (mayReplace)
        err = ::renameat(folderFd, from.constData(), folderFd, to.constData()) == 0 ? 0 : errno;
    else
        err = TransferCommon::renameNoReplaceAt(folderFd, from, folderFd, to);
    if (err == 0)
        return true;
    if (err == ENOENT && !TransferCommon::entryExists(partial)) {
        TransferCommon::setError(error, tr("転送一時ファイルが見つかりません: %1").arg(PathText::shown(partial)));
        return false;
    }
    // A folder that stopped answering keeps it: recorded for later.
    StrandedPartialStore::removeOrKeep(partial, destination, QString());
    if (err == EISDIR || err == ENOTEMPTY || (err == EEXIST && TransferCommon::isRealDirectory(destination)))
        TransferCommon::setError(error, tr("既存ファイルを退避できません: %1").arg(PathText::shown(destination)));
    else if (err == EEXIST)
        TransferCommon::setError(error, tr("コピー中に同じ名前の項目が作成されたため上書きしませんでした: %1").arg(PathText::shown(destination)));
    else
        TransferCommon::setError(error, tr("コピー完了後のファイル名変更に失敗しました: %1").arg(PathText::shown(destination)));
    return false;
}

bool TransferConflictResolver::copyFileViaPartial(const QString &source, const QString &destination, QString *error)
{
    const QString partial = partialFilePath(destination, QString());
    TransferCommon::deletePath(partial);
    TransferCommon::makePath(PathText::parentPathOrDot(TransferCommon::absoluteClean(destination)));
    // Never opened when it is a pipe or a device: a read could block forever.
    const int in = ::open(NativePath::encode(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    bool copied = false;
    if (in >= 0 && ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
        const int out = ::open(NativePath::encode(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               st.st_mode & 07777);
        if (out >= 0) {
            QString reason;
            copied = TransferCommon::copyContents(in, out, qint64(st.st_size), &reason) == qint64(st.st_size);
            copied = ::close(out) == 0 && copied;
        }
    }
    if (in >= 0)
        ::close(in);
    if (copied)
        return commitPartialReplace(partial, destination, error);
    TransferCommon::deletePath(partial);
    TransferCommon::setError(error, tr("ファイルのコピーに失敗しました: %1").arg(PathText::shown(source)));
    return false;
}
