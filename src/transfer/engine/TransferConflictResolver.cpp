#include "transfer/engine/TransferConflictResolver.h"

#include "platform/PathKey.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>

#include <cstdio>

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

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool isClaimedLocked(const QString &path)
{
    return claims().paths.contains(TransferConflictResolver::foldedPathKey(path));
}

bool renameNative(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

QString TransferConflictResolver::foldedPathKey(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // Linux paths are case-sensitive: the key is exact (PathKey).
    return PathKey::key(QDir::cleanPath(path));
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
    ClaimSet &set = claims();
    QMutexLocker lock(&set.mutex);
    const QString key = foldedPathKey(path);
    if (set.paths.contains(key))
        return false;
    if (!allowExisting && TransferCommon::entryExists(path))
        return false;
    set.paths.insert(key);
    m_path = QDir::cleanPath(path);
    m_active = true;
    return true;
}

void TransferConflictResolver::DestinationClaim::release()
{
    if (m_active) {
        ClaimSet &set = claims();
        QMutexLocker lock(&set.mutex);
        set.paths.remove(foldedPathKey(m_path));
        m_active = false;
    }
    m_path.clear();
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

QString TransferConflictResolver::uniqueSiblingPath(const QString &path, QString *error)
{
    const QString clean = QDir::cleanPath(path);
    const QFileInfo cleanInfo(clean);
    QDir().mkpath(cleanInfo.absolutePath());
    {
        QMutexLocker lock(&claims().mutex);
        if (!TransferCommon::entryExists(clean) && !isClaimedLocked(clean))
            return clean;
    }
    const QString fileName = cleanInfo.fileName();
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
    const QString parent = QFileInfo(clean).path();
    for (int n = 2; n <= kMaxAutoRenameNumber; ++n) {
        const QString marker = QStringLiteral(" (%1)").arg(n);
        const qsizetype room = kMaxNameLength - extensionPart.size() - marker.size();
        if (room <= 0) {
            TransferCommon::setError(error, tr("自動リネーム後のファイル名が長すぎます: %1").arg(native(fileName)));
            return QString();
        }
        const QString candidate = QDir::cleanPath(parent + QLatin1Char('/') + base.left(room) + marker + extensionPart);
        QMutexLocker lock(&claims().mutex);
        if (!TransferCommon::entryExists(candidate) && !isClaimedLocked(candidate))
            return candidate;
    }
    TransferCommon::setError(error, tr("自動リネームできる空きファイル名がありません: %1").arg(native(path)));
    return QString();
}

TransferConflictDecision TransferConflictResolver::resolveFileDestination(const QString &path,
                                                                          TransferConflictPolicy policy,
                                                                          DestinationClaim *claim)
{
    TransferConflictDecision d;
    d.finalPath = QDir::cleanPath(path);
    const bool exists = TransferCommon::entryExists(d.finalPath) || restoreOrphanedBackup(d.finalPath);
    if (exists && QFileInfo(d.finalPath).isDir()) {
        d.failed = true;
        d.error = tr("ファイルのコピー先に同名フォルダが存在します: %1").arg(native(d.finalPath));
        return d;
    }
    if (!exists && acquireClaim(claim, d.finalPath, false))
        return d;

    switch (policy) {
    case TransferConflictPolicy::AutoRename: {
        QString renameError;
        QString candidate;
        bool held = false;
        for (int attempt = 0; attempt < 32; ++attempt) {
            candidate = uniqueSiblingPath(d.finalPath, &renameError);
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
                                             : tr("自動リネームに失敗しました: %1").arg(native(d.finalPath));
            return d;
        }
        d.renamed = candidate.compare(d.finalPath, PathKey::caseSensitivity()) != 0;
        d.finalPath = candidate;
        if (d.renamed)
            d.message = tr("名前を変更して転送: %1").arg(QFileInfo(candidate).fileName());
        return d;
    }
    case TransferConflictPolicy::Overwrite:
        if (!acquireClaim(claim, d.finalPath, true)) {
            d.failed = true;
            d.error = tr("別の転送が同じ転送先を使用中です: %1").arg(native(d.finalPath));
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
    d.error = tr("既に存在するためコピーできません: %1").arg(native(d.finalPath));
    return d;
}

QString TransferConflictResolver::partialFilePath(const QString &destination, const QString &executionId)
{
    const QString id = executionId.trimmed();
    QString p = destination + kPartialSuffix;
    if (!id.isEmpty())
        p += QLatin1Char('.') + id;
    return p;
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
    const QString name = QFileInfo(path).fileName();
    return name.endsWith(kPartialSuffix) || name.contains(kPartialSuffix + QLatin1Char('.'));
}

QString TransferConflictResolver::backupPath(const QString &destination)
{
    return destination + kBackupSuffix;
}

bool TransferConflictResolver::restoreOrphanedBackup(const QString &destination)
{
    if (destination.isEmpty() || TransferCommon::entryExists(destination))
        return false;
    const QString backup = backupPath(destination);
    if (!QFileInfo(backup).isFile())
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
        TransferCommon::setError(error, tr("転送一時ファイルが見つかりません: %1").arg(native(partial)));
        return false;
    }
    if (TransferCommon::isRealDirectory(destination)) {
        QFile::remove(partial);
        TransferCommon::setError(error, tr("既存ファイルを退避できません: %1").arg(native(destination)));
        return false;
    }
    if (!mayReplace) {
        const int err = TransferCommon::renameNoReplace(partial, destination);
        if (err == 0)
            return true;
        TransferCommon::deletePath(partial);
        TransferCommon::setError(error, err == EEXIST
                                            ? tr("コピー中に同じ名前の項目が作成されたため上書きしませんでした: %1").arg(native(destination))
                                            : tr("コピー完了後のファイル名変更に失敗しました: %1").arg(native(destination)));
        return false;
    }
    // rename(2) replaces an existing file atomically: at every moment the
    // destination is either the old file or the complete new one.
    if (!renameNative(partial, destination)) {
        TransferCommon::deletePath(partial);
        TransferCommon::setError(error, tr("コピー完了後のファイル名変更に失敗しました: %1").arg(native(destination)));
        return false;
    }
    return true;
}

bool TransferConflictResolver::copyFileViaPartial(const QString &source, const QString &destination, QString *error)
{
    const QString partial = partialFilePath(destination, QString());
    TransferCommon::deletePath(partial);
    QDir().mkpath(QFileInfo(destination).absolutePath());
    const qint64 expected = QFileInfo(source).size();
    if (QFile::copy(source, partial) && QFileInfo(partial).size() == expected)
        return commitPartialReplace(partial, destination, error);
    TransferCommon::deletePath(partial);
    TransferCommon::setError(error, tr("ファイルのコピーに失敗しました: %1").arg(native(source)));
    return false;
}
