#include "lan/protocol/LanShareRegistry.h"

#include "app/JsonFileIO.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanSettings.h"
#include "platform/BeneathPath.h"
#include "platform/NativeFileStatus.h"
#include "platform/PathKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {
void lanShareRegistrySetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString lanShareRegistryAbsolute(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}
} // namespace

LanShareRegistry *LanShareRegistry::instance()
{
    static LanShareRegistry *registry = new LanShareRegistry;
    return registry;
}

int LanShareRegistry::indexOfLocked(const QString &id) const
{
    for (int i = 0; i < m_shares.size(); ++i) {
        if (m_shares.at(i).id.compare(id, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString LanShareRegistry::ownSpellingLocked(const QString &id) const
{
    const int i = indexOfLocked(id);
    return i < 0 ? id : m_shares.at(i).id;
}

void LanShareRegistry::load()
{
    const JsonFileIO::LoadResult result = JsonFileIO::load(LanSettings::sharesFilePath(), JsonFileIO::Root::Object);
    QList<LanShare> loaded;
    if (result.ok()) {
        const QJsonArray array = result.object().value(QStringLiteral("shares")).toArray();
        for (const QJsonValue &value : array) {
            const LanShare share = LanShare::fromJson(value.toObject());
            if (!share.id.isEmpty() && !share.localPath.isEmpty())
                loaded.append(share);
        }
    }
    QMutexLocker lock(&m_mutex);
    m_shares = loaded;
}

bool LanShareRegistry::save() const
{
    QMutexLocker lock(&m_mutex);
    QJsonArray array;
    for (const LanShare &share : m_shares)
        array.append(share.toJson());
    QJsonObject root;
    root.insert(QStringLiteral("shares"), array);
    return JsonFileIO::save(LanSettings::sharesFilePath(), QJsonDocument(root), nullptr, QJsonDocument::Indented);
}

QList<LanShare> LanShareRegistry::shares() const
{
    QMutexLocker lock(&m_mutex);
    return m_shares;
}

LanShare LanShareRegistry::share(const QString &id) const
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOfLocked(id);
    return i < 0 ? LanShare() : m_shares.at(i);
}

bool LanShareRegistry::isShareBusy(const QString &id) const
{
    QMutexLocker lock(&m_mutex);
    return m_busy.contains(id);
}

bool LanShareRegistry::pathStaysInShare(const QString &shareId, const QString &localPath) const
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOfLocked(shareId);
    if (i < 0 || localPath.isEmpty())
        return false;
    const QString folder = lanShareRegistryAbsolute(m_shares.at(i).localPath);
    const QString target = lanShareRegistryAbsolute(localPath);
    // The path may name the folder as stored or as it lies on disk (a share
    // folder may itself be a link); either way the walk starts there.
    QString base = folder;
    if (!PathKey::isSameOrInside(target, folder)) {
        const QString realFolder = BeneathPath::resolved(folder);
        if (!PathKey::isSameOrInside(target, realFolder))
            return false;
        base = realFolder;
    }
    return BeneathPath::check(base, target) == BeneathPath::Verdict::Inside;
}

QString LanShareRegistry::resolvePath(const QString &shareId, const QString &relativePath, QString *error) const
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOfLocked(shareId);
    if (i < 0) {
        lanShareRegistrySetError(error, QStringLiteral("share_not_found"));
        return QString();
    }
    const QString root = QDir::cleanPath(m_shares.at(i).localPath);
    const QString relative = LanPathSafety::toProtocolPath(relativePath);
    QString candidate;
    if (relative.isEmpty()) {
        candidate = root;
    } else {
        QString reason;
        candidate = LanPathSafety::resolveUnderRoot(root, relative, &reason);
        if (candidate.isEmpty()) {
            // A link on the way is this registry's refusal; the text rules
            // keep their own reasons.
            lanShareRegistrySetError(error, reason == QLatin1String("path crosses a symbolic link")
                                                    || reason == QLatin1String("resolved path escaped destination root")
                                                ? QStringLiteral("path_unsafe")
                                                : reason);
            return QString();
        }
    }
    if (LanPathSafety::isSymlinkOrJunction(candidate) && !PathKey::equal(candidate, root)) {
        lanShareRegistrySetError(error, QStringLiteral("path_unsafe"));
        return QString();
    }
    if (!pathStaysInShare(m_shares.at(i).id, candidate)) {
        lanShareRegistrySetError(error, QStringLiteral("path_unsafe"));
        return QString();
    }
    return candidate;
}

void LanShareRegistry::beginTransfer(const QString &shareId)
{
    if (shareId.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_busy.insert(ownSpellingLocked(shareId));
}

void LanShareRegistry::endTransfer(const QString &shareId)
{
    QMutexLocker lock(&m_mutex);
    m_busy.remove(ownSpellingLocked(shareId));
    m_busy.remove(shareId);
}

bool LanShareRegistry::upsert(const LanShare &share, QString *error)
{
    const QString name = share.displayName.trimmed();
    const QString path = share.localPath.trimmed();
    if (name.isEmpty() || path.isEmpty()) {
        lanShareRegistrySetError(error, QCoreApplication::translate("QObject", "共有名とフォルダーを指定してください。"));
        return false;
    }
    // Linux has no UNC paths: a network folder is a mount and is checked
    // like every other folder.
    const QString absolute = lanShareRegistryAbsolute(path);
    if (!NativeFileStatus::isDirectory(absolute)) {
        lanShareRegistrySetError(error, QCoreApplication::translate("QObject", "フォルダーが存在しません。"));
        return false;
    }
    if (LanPathSafety::isSymlinkOrJunction(absolute)) {
        lanShareRegistrySetError(
            error, QCoreApplication::translate("QObject", "シンボリックリンクやジャンクションは共有ルートにできません。"));
        return false;
    }

    QMutexLocker lock(&m_mutex);
    LanShare stored;
    stored.displayName = name;
    stored.localPath = absolute;
    stored.permissions = share.permissions;
    if (share.id.trimmed().isEmpty()) {
        QStringList used;
        for (const LanShare &existing : std::as_const(m_shares))
            used.append(existing.id);
        stored.id = makeLanShareId(name, used);
    } else {
        stored.id = share.id;
    }
    const int i = indexOfLocked(stored.id);
    if (i >= 0) {
        if (m_busy.contains(m_shares.at(i).id)) {
            lanShareRegistrySetError(error, QCoreApplication::translate("QObject", "転送中の共有フォルダは変更できません。"));
            return false;
        }
        m_shares[i] = stored;
    } else {
        m_shares.append(stored);
    }
    save();
    emit sharesChanged();
    return true;
}

bool LanShareRegistry::remove(const QString &id, QString *error)
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOfLocked(id);
    if (m_busy.contains(id) || (i >= 0 && m_busy.contains(m_shares.at(i).id))) {
        lanShareRegistrySetError(
            error, QCoreApplication::translate("QObject", "転送中の共有フォルダは削除できません。完了後に削除してください。"));
        return false;
    }
    if (i < 0)
        return false;
    m_shares.removeAt(i);
    save();
    emit sharesChanged();
    return true;
}
