#include "update/UpdateConfig.h"

#include "UpdateBuildConfig.h"
#include "app/BuildInfo.h"
#include "update/UpdateTestOverride.h"

namespace {
QString updateConfigRepoPath()
{
    return QStringLiteral("/repos/%1/%2").arg(UpdateConfig::githubOwner(), UpdateConfig::githubRepository());
}
} // namespace

QString UpdateConfig::githubOwner()
{
    if (const auto values = UpdateTestOverride::current())
        return values->owner;
    return QStringLiteral(PELMORA_UPDATE_GITHUB_OWNER);
}

QString UpdateConfig::githubRepository()
{
    if (const auto values = UpdateTestOverride::current())
        return values->repository;
    return QStringLiteral(PELMORA_UPDATE_GITHUB_REPOSITORY);
}

QString UpdateConfig::applicationVersion()
{
    return BuildInfo::version();
}

QVersionNumber UpdateConfig::applicationVersionNumber()
{
    return QVersionNumber::fromString(applicationVersion());
}

bool UpdateConfig::autoUpdateCompiledIn()
{
    return PELMORA_AUTO_UPDATE_COMPILED_IN;
}

bool UpdateConfig::endpointOverrideAllowed()
{
    if (const auto values = UpdateTestOverride::current())
        return values->endpointOverrideAllowed;
    return false;
}

QString UpdateConfig::fixtureOverridePath()
{
    if (const auto values = UpdateTestOverride::current())
        return values->fixturePath;
    return QString();
}

bool UpdateConfig::isPlaceholderGitHubOwner(const QString &owner)
{
    const QString trimmed = owner.trimmed();
    if (trimmed.isEmpty())
        return true;
    const QString upper = trimmed.toUpper();
    if (upper == QLatin1String("GITHUB_OWNER_UNSET") || upper == QLatin1String("YOUR_GITHUB_OWNER")
        || upper == QLatin1String("<OWNER>"))
        return true;
    return trimmed.startsWith(QLatin1Char('<')) && trimmed.endsWith(QLatin1Char('>'));
}

bool UpdateConfig::isRepositoryConfigured()
{
    return !githubRepository().trimmed().isEmpty() && !isPlaceholderGitHubOwner(githubOwner());
}

QString UpdateConfig::userAgent()
{
    return QStringLiteral("Pelmora/%1").arg(applicationVersion());
}

QString UpdateConfig::platformId()
{
    return QStringLiteral("linux-") + QStringLiteral(PELMORA_UPDATE_ARCH);
}

QString UpdateConfig::windowsPackageAssetName(const QVersionNumber &version)
{
    return QStringLiteral("Pelmora-%1-%2.zip").arg(version.toString(), platformId());
}

QString UpdateConfig::windowsLauncherAssetName(const QVersionNumber &version)
{
    return QStringLiteral("Pelmora-%1-Updater.exe").arg(version.toString());
}

QString UpdateConfig::programFileName()
{
    return QStringLiteral("pelmora");
}

QString UpdateConfig::updaterProgramFileName()
{
    return QStringLiteral("pelmora-updater");
}

QUrl UpdateConfig::apiBaseUrl()
{
    if (const auto values = UpdateTestOverride::current())
        return QUrl(values->apiBase, QUrl::TolerantMode);
    return QUrl(QStringLiteral(PELMORA_UPDATE_API_BASE), QUrl::TolerantMode);
}

QUrl UpdateConfig::webBaseUrl()
{
    if (const auto values = UpdateTestOverride::current())
        return QUrl(values->webBase, QUrl::TolerantMode);
    return QUrl(QStringLiteral(PELMORA_UPDATE_WEB_BASE), QUrl::TolerantMode);
}

QUrl UpdateConfig::latestReleaseApiUrl()
{
    return QUrl(apiBaseUrl().toString() + updateConfigRepoPath() + QStringLiteral("/releases/latest"),
                QUrl::TolerantMode);
}

QUrl UpdateConfig::releasesApiUrl()
{
    return QUrl(apiBaseUrl().toString() + updateConfigRepoPath() + QStringLiteral("/releases?per_page=30"),
                QUrl::TolerantMode);
}

QUrl UpdateConfig::repositoryUrl()
{
    return QUrl(QStringLiteral("%1/%2/%3").arg(webBaseUrl().toString(), githubOwner(), githubRepository()),
                QUrl::TolerantMode);
}

QUrl UpdateConfig::releasesPageUrl()
{
    return QUrl(repositoryUrl().toString() + QStringLiteral("/releases"), QUrl::TolerantMode);
}

QUrl UpdateConfig::releaseTagUrl(const QVersionNumber &version)
{
    return QUrl(repositoryUrl().toString() + QStringLiteral("/releases/tag/v") + version.toString(),
                QUrl::TolerantMode);
}

bool UpdateConfig::allowsEndpointOverride(bool releaseBuild, bool explicitlyAllowed, bool developerBuild)
{
    if (explicitlyAllowed)
        return true;
    return developerBuild && !releaseBuild;
}

int UpdateConfig::checkerTransferTimeoutMs()
{
    if (const auto values = UpdateTestOverride::current())
        return values->checkerTransferTimeoutMs;
    return 20000;
}

int UpdateConfig::checkerMaximumRedirects()
{
    return 3;
}

qint64 UpdateConfig::checkerResponseLimit()
{
    // A page of 30 releases with their notes is a few hundred KiB.
    return Q_INT64_C(16) * 1024 * 1024;
}

int UpdateConfig::downloadTransferTimeoutMs()
{
    if (const auto values = UpdateTestOverride::current())
        return values->downloadTransferTimeoutMs;
    return 120000;
}

int UpdateConfig::downloadStartWatchdogMs()
{
    if (const auto values = UpdateTestOverride::current())
        return values->downloadStartWatchdogMs;
    return 120000;
}

int UpdateConfig::downloadMaximumRedirects()
{
    return 5;
}

qint64 UpdateConfig::downloadSizeLimit()
{
    if (const auto values = UpdateTestOverride::current())
        return values->downloadSizeLimit;
    return Q_INT64_C(1073741824);
}
