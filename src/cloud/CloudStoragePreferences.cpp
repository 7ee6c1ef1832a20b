#include "cloud/CloudStoragePreferences.h"

#include "app/AppSettingsStore.h"
#include "cloud/CloudStoragePreferencesNotifier.h"

#include <QHash>
#include <QStringList>
#include <QtDebug>

#include <openssl/evp.h>

namespace {

const QLatin1String kSidebarKey("cloud/sidebarVisible");
const QLatin1String kIndexKey("cloud/rootIndex");
const QLatin1String kReferencePrefix("cloud-token:");

QString rootKey(const QString &token, const char *field)
{
    return QStringLiteral("cloud/root/%1/%2").arg(token, QLatin1String(field));
}

QString sha256Hex(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

bool isTokenText(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QStringList readIndex()
{
    return AppSettingsStore::value(kIndexKey, QStringList()).toStringList();
}

// Writes the record of one root; the raw id stays out of the settings.
void storeRecord(const QString &token, const CloudStorageRoot &root)
{
    AppSettingsStore::remove(rootKey(token, "id"));
    AppSettingsStore::setValue(rootKey(token, "displayName"), root.displayName);
    AppSettingsStore::setValue(rootKey(token, "providerName"), root.providerName);
    AppSettingsStore::setValue(rootKey(token, "rootPath"), root.rootPath);
    AppSettingsStore::setValue(rootKey(token, "provider"), int(root.provider));
    AppSettingsStore::setValue(rootKey(token, "status"), int(root.status));
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString CloudStoragePreferences::tokenForId(const QString &id)
{
    if (id.trimmed().isEmpty())
        return QString();
    if (id.startsWith(kReferencePrefix) && isTokenText(QStringView(id).mid(kReferencePrefix.size())))
        return id.mid(kReferencePrefix.size());
    // The id is hashed as it is, blanks included.
    return sha256Hex(id.toUtf8());
}

QString CloudStoragePreferences::tokenReference(const QString &token)
{
    return kReferencePrefix + token;
}

bool CloudStoragePreferences::sidebarVisible()
{
    return AppSettingsStore::value(kSidebarKey, true).toBool();
}

bool CloudStoragePreferences::rootVisible(const QString &id)
{
    const QString token = tokenForId(id);
    if (token.isEmpty())
        return false;
    return AppSettingsStore::value(rootKey(token, "visible"), true).toBool();
}

void CloudStoragePreferences::rememberDetected(const QList<CloudStorageRoot> &roots)
{
    QStringList index = readIndex();
    for (const CloudStorageRoot &root : roots) {
        const QString token = tokenForId(root.id);
        if (token.isEmpty())
            continue;
        if (!AppSettingsStore::value(rootKey(token, "known"), false).toBool()) {
            AppSettingsStore::setValue(rootKey(token, "visible"), true);
            AppSettingsStore::setValue(rootKey(token, "known"), true);
        }
        storeRecord(token, root);
        if (!index.contains(token))
            index.append(token);
    }
    AppSettingsStore::setValue(kIndexKey, index);
    AppSettingsStore::save();
}

void CloudStoragePreferences::saveVisibility(bool sidebar, const QList<VisibilityChoice> &choices)
{
    const bool previousSidebar = sidebarVisible();
    AppSettingsStore::setValue(kSidebarKey, sidebar);
    bool anyChanged = false;
    for (const VisibilityChoice &choice : choices) {
        const QString token = tokenForId(choice.first);
        if (token.isEmpty())
            continue;
        const bool previous = AppSettingsStore::value(rootKey(token, "visible"), true).toBool();
        AppSettingsStore::setValue(rootKey(token, "known"), true);
        AppSettingsStore::setValue(rootKey(token, "visible"), choice.second);
        AppSettingsStore::remove(rootKey(token, "id"));
        QStringList index = readIndex();
        if (!index.contains(token)) {
            index.append(token);
            AppSettingsStore::setValue(kIndexKey, index);
        }
        if (previous != choice.second) {
            qInfo().noquote() << QStringLiteral("[Cloud] Visibility changed id=%1 visible=%2")
                                     .arg(token.left(12), flagText(choice.second));
            anyChanged = true;
        }
    }
    AppSettingsStore::save();
    if (previousSidebar != sidebar)
        qInfo().noquote() << QStringLiteral("[Cloud] Sidebar visible=%1").arg(flagText(sidebar));
    if (previousSidebar != sidebar || anyChanged)
        emit CloudStoragePreferencesNotifier::instance()->changed();
}

QList<CloudStorageRoot> CloudStoragePreferences::catalog(const QList<CloudStorageRoot> &detected, bool afterSearch)
{
    const QStringList index = readIndex();
    QHash<QString, CloudStorageRoot> byToken;
    for (const QString &token : index) {
        CloudStorageRoot root;
        root.displayName = AppSettingsStore::value(rootKey(token, "displayName"), QString()).toString();
        root.providerName = AppSettingsStore::value(rootKey(token, "providerName"), QString()).toString();
        root.rootPath = AppSettingsStore::value(rootKey(token, "rootPath"), QString()).toString();
        root.provider = CloudProviderType(AppSettingsStore::value(rootKey(token, "provider"), 0).toInt());
        root.status = CloudStorageStatus(AppSettingsStore::value(rootKey(token, "status"), 2).toInt());
        // A token without a stored record (only a saved visibility) lists nothing.
        const bool stored = AppSettingsStore::contains(rootKey(token, "displayName"))
                            || AppSettingsStore::contains(rootKey(token, "id"));
        if (!stored)
            continue;
        if (!isTokenText(token))
            continue;
        root.id = tokenReference(token);
        if (afterSearch) {
            root.status = CloudStorageStatus::Missing;
            root.exists = false;
            root.accessible = false;
        }
        byToken.insert(token, root);
    }
    QStringList detectedOrder;
    for (const CloudStorageRoot &root : detected) {
        const QString token = tokenForId(root.id);
        if (token.isEmpty())
            continue;
        if (!byToken.contains(token) && !detectedOrder.contains(token))
            detectedOrder.append(token);
        byToken.insert(token, root);
    }
    QList<CloudStorageRoot> result;
    for (const QString &token : index) {
        const auto it = byToken.find(token);
        if (it != byToken.end()) {
            result.append(*it);
            byToken.erase(it);
        }
    }
    for (const QString &token : std::as_const(detectedOrder)) {
        const auto it = byToken.find(token);
        if (it != byToken.end()) {
            result.append(*it);
            byToken.erase(it);
        }
    }
    return result;
}

QList<CloudStorageRoot> CloudStoragePreferences::sidebarRoots(const QList<CloudStorageRoot> &roots)
{
    QList<CloudStorageRoot> result;
    if (!sidebarVisible())
        return result;
    for (const CloudStorageRoot &root : roots) {
        if (root.status == CloudStorageStatus::Missing || root.id.trimmed().isEmpty() || !rootVisible(root.id))
            continue;
        result.append(root);
    }
    return result;
}
