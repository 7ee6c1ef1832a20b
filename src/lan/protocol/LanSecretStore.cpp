#include "lan/protocol/LanSecretStore.h"

#include "app/JsonFileIO.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanSettings.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

namespace {
// Guards the session-only secrets; held only for single lookups and changes.
QMutex g_secretMutex;
QHash<QString, QByteArray> g_sessionSecrets;

// Serialises every read-change-write of the file (taken before
// g_secretMutex, never the other way round).
QMutex g_secretFileMutex;

constexpr qint64 kLanSecretFileMaxBytes = 16LL * 1024 * 1024;

struct LanSecretRoot
{
    QJsonObject object;
    // False when a file exists that could not be read and was not kept
    // aside: rewriting it would lose every other peer's secret.
    bool writable = true;
};

LanSecretRoot lanSecretLoadRoot()
{
    LanSecretRoot root;
    const JsonFileIO::LoadResult result =
        JsonFileIO::load(LanSettings::secretsFilePath(), JsonFileIO::Root::Object, kLanSecretFileMaxBytes);
    if (result.ok()) {
        root.object = result.object();
    } else if (result.failedOnExistingFile()) {
        const bool keptAside = (result.status == JsonFileIO::LoadStatus::ParseError
                                || result.status == JsonFileIO::LoadStatus::WrongRoot)
                               && !result.preservedCopyPath.isEmpty();
        root.writable = keptAside;
    }
    return root;
}

bool lanSecretSaveRoot(const QJsonObject &root)
{
    return JsonFileIO::saveOwnerOnly(LanSettings::secretsFilePath(), QJsonDocument(root), nullptr,
                                     QJsonDocument::Compact);
}
} // namespace

bool LanSecretStore::loadSecret(const QString &deviceId, QByteArray *secret)
{
    if (!secret || deviceId.isEmpty())
        return false;
    {
        QMutexLocker lock(&g_secretMutex);
        const auto it = g_sessionSecrets.constFind(deviceId);
        if (it != g_sessionSecrets.constEnd() && !it->isEmpty()) {
            *secret = *it;
            return true;
        }
    }
    const QString text = lanSecretLoadRoot().object.value(deviceId).toString();
    if (text.isEmpty())
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QByteArray plain;
    if (!LanCrypto::unprotectData(*decoded, &plain) || plain.isEmpty())
        return false;
    *secret = plain;
    LanCrypto::wipe(&plain);
    return true;
}

bool LanSecretStore::saveSecret(const QString &deviceId, const QByteArray &secret, bool persistent)
{
    if (deviceId.isEmpty() || secret.isEmpty())
        return false;
    if (persistent) {
        QByteArray blob;
        if (!LanCrypto::protectData(secret, &blob))
            return false;
        QMutexLocker fileLock(&g_secretFileMutex);
        LanSecretRoot root = lanSecretLoadRoot();
        if (!root.writable)
            return false;
        root.object.insert(deviceId, QString::fromLatin1(blob.toBase64()));
        if (!lanSecretSaveRoot(root.object))
            return false; // the session copy, if any, stays usable
        QMutexLocker lock(&g_secretMutex);
        g_sessionSecrets.remove(deviceId);
        return true;
    }
    QMutexLocker fileLock(&g_secretFileMutex);
    {
        QMutexLocker lock(&g_secretMutex);
        g_sessionSecrets.insert(deviceId, secret);
    }
    LanSecretRoot root = lanSecretLoadRoot();
    if (root.writable && root.object.contains(deviceId)) {
        root.object.remove(deviceId);
        lanSecretSaveRoot(root.object); // the outcome is not reported
    }
    return true;
}

bool LanSecretStore::removeSecret(const QString &deviceId)
{
    QMutexLocker fileLock(&g_secretFileMutex);
    {
        QMutexLocker lock(&g_secretMutex);
        g_sessionSecrets.remove(deviceId);
    }
    LanSecretRoot root = lanSecretLoadRoot();
    if (!root.object.contains(deviceId))
        return root.writable;
    if (!root.writable)
        return false;
    root.object.remove(deviceId);
    return lanSecretSaveRoot(root.object);
}

bool LanSecretStore::hasPersistentSecret(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return false;
    return !lanSecretLoadRoot().object.value(deviceId).toString().isEmpty();
}

void LanSecretStore::clearSessionSecrets()
{
    QMutexLocker lock(&g_secretMutex);
    g_sessionSecrets.clear();
}
