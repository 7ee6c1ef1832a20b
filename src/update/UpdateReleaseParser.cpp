#include "update/UpdateReleaseParser.h"

#include "update/AutoUpdateBlockReason.h"
#include "update/UpdateConfig.h"
#include "update/UpdateVersion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace {
void updateReleaseParserSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString updateReleaseParserText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

qint64 updateReleaseParserSize(const QJsonValue &value)
{
    bool ok = false;
    const qint64 size = value.toVariant().toLongLong(&ok);
    return ok ? size : 0;
}

UpdateAsset updateReleaseParserAsset(const QJsonObject &object)
{
    UpdateAsset asset;
    asset.name = updateReleaseParserText(object, QStringLiteral("name"));
    asset.downloadUrl = QUrl(updateReleaseParserText(object, QStringLiteral("browser_download_url")), QUrl::TolerantMode);
    asset.size = updateReleaseParserSize(object.value(QStringLiteral("size")));
    asset.contentType = updateReleaseParserText(object, QStringLiteral("content_type"));
    asset.digest = updateReleaseParserText(object, QStringLiteral("digest"));
    return asset;
}
} // namespace

bool UpdateReleaseParser::parseReleaseObject(const QJsonObject &object, UpdateReleaseInfo *release, QString *error)
{
    if (!release)
        return false;
    *release = UpdateReleaseInfo();
    if (object.isEmpty()) {
        updateReleaseParserSetError(error, QStringLiteral("empty release"));
        return false;
    }
    if (object.contains(QStringLiteral("message")) && !object.contains(QStringLiteral("tag_name"))) {
        updateReleaseParserSetError(error, updateReleaseParserText(object, QStringLiteral("message")).left(180));
        return false;
    }
    release->tagName = updateReleaseParserText(object, QStringLiteral("tag_name"));
    bool ok = false;
    const QVersionNumber version = UpdateVersion::fromReleaseTag(release->tagName, &ok);
    if (!ok) {
        updateReleaseParserSetError(error, QStringLiteral("invalid release tag"));
        return false;
    }
    release->version = version;
    release->name = updateReleaseParserText(object, QStringLiteral("name"));
    release->body = updateReleaseParserText(object, QStringLiteral("body"));
    const QUrl html(updateReleaseParserText(object, QStringLiteral("html_url")), QUrl::TolerantMode);
    release->htmlUrl = html.scheme() == QLatin1String("https") ? html : UpdateConfig::releaseTagUrl(version);
    release->draft = object.value(QStringLiteral("draft")).isBool() && object.value(QStringLiteral("draft")).toBool();
    release->prerelease =
        object.value(QStringLiteral("prerelease")).isBool() && object.value(QStringLiteral("prerelease")).toBool();
    const QDateTime published =
        QDateTime::fromString(updateReleaseParserText(object, QStringLiteral("published_at")), Qt::ISODate);
    if (published.isValid())
        release->publishedAt = published.toUTC();

    QList<UpdateAsset> assets;
    const QJsonValue assetsValue = object.value(QStringLiteral("assets"));
    if (assetsValue.isArray()) {
        const QJsonArray array = assetsValue.toArray();
        for (const QJsonValue &element : array) {
            if (!element.isObject())
                continue;
            UpdateAsset asset = updateReleaseParserAsset(element.toObject());
            if (!asset.name.isEmpty())
                assets.append(asset);
        }
    }
    release->hasPackageAsset = selectWindowsAsset(assets, version, &release->packageAsset);
    const QString launcherName = UpdateConfig::windowsLauncherAssetName(version);
    for (const UpdateAsset &asset : std::as_const(assets)) {
        if (asset.name == launcherName) {
            release->launcherAsset = asset;
            release->hasLauncherAsset = true;
            break;
        }
    }
    return true;
}

bool UpdateReleaseParser::parseDocument(const QByteArray &document, QList<UpdateReleaseInfo> *releases, QString *error)
{
    if (!releases)
        return false;
    releases->clear();
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || json.isNull()) {
        updateReleaseParserSetError(error, QStringLiteral("invalid json"));
        return false;
    }
    QList<QJsonObject> candidates;
    if (json.isObject()) {
        candidates.append(json.object());
    } else if (json.isArray()) {
        const QJsonArray array = json.array();
        for (const QJsonValue &element : array) {
            if (element.isObject())
                candidates.append(element.toObject());
        }
    } else {
        updateReleaseParserSetError(error, QStringLiteral("invalid json"));
        return false;
    }
    QString remembered;
    for (const QJsonObject &candidate : std::as_const(candidates)) {
        UpdateReleaseInfo release;
        QString failure;
        if (parseReleaseObject(candidate, &release, &failure))
            releases->append(release);
        else
            remembered = failure;
    }
    if (!releases->isEmpty())
        return true;
    updateReleaseParserSetError(error, remembered.isEmpty() ? QStringLiteral("no release") : remembered);
    return false;
}

UpdateReleaseInfo UpdateReleaseParser::selectRelease(const QList<UpdateReleaseInfo> &releases, bool includePrerelease)
{
    UpdateReleaseInfo selected;
    for (const UpdateReleaseInfo &release : releases) {
        if (release.draft || release.version.isNull() || (release.prerelease && !includePrerelease))
            continue;
        if (selected.version.isNull() || QVersionNumber::compare(release.version, selected.version) > 0)
            selected = release;
    }
    return selected;
}

bool UpdateReleaseParser::selectWindowsAsset(const QList<UpdateAsset> &assets, const QVersionNumber &version,
                                             UpdateAsset *asset)
{
    if (!asset || version.isNull())
        return false;
    const QString expected = UpdateConfig::windowsPackageAssetName(version);
    for (const UpdateAsset &candidate : assets) {
        if (candidate.name == expected) {
            *asset = candidate;
            return true;
        }
    }
    return false;
}

int UpdateReleaseParser::autoUpdateBlockReason(const UpdateReleaseInfo &release, bool allowFileUrls)
{
    if (!release.hasPackageAsset || release.packageAsset.name.isEmpty())
        return NoPackageAsset;
    if (release.packageAsset.digest.trimmed().isEmpty())
        return NoDigest;
    const QString scheme = release.packageAsset.downloadUrl.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return NotBlocked;
    if (scheme == QLatin1String("file") && allowFileUrls)
        return NotBlocked;
    return InsecureUrl;
}

UpdateCheckResult UpdateReleaseParser::inspectDocument(const QByteArray &document, bool includePrerelease,
                                                       const QVersionNumber &currentVersion)
{
    UpdateCheckResult result;
    result.status = UpdateCheckStatus::CheckFailed;
    result.currentVersion = currentVersion.toString();
    QList<UpdateReleaseInfo> releases;
    QString error;
    if (!parseDocument(document, &releases, &error)) {
        result.error = error;
        return result;
    }
    const UpdateReleaseInfo selected = selectRelease(releases, includePrerelease);
    if (selected.version.isNull()) {
        result.status = UpdateCheckStatus::UpToDate;
        return result;
    }
    result.release = selected;
    if (currentVersion.isNull() || QVersionNumber::compare(selected.version, currentVersion) <= 0)
        result.status = UpdateCheckStatus::UpToDate;
    else
        result.status = selected.hasPackageAsset ? UpdateCheckStatus::UpdateAvailable
                                                 : UpdateCheckStatus::WindowsAssetMissing;
    return result;
}
