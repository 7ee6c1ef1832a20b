#pragma once

#include <QString>
#include <QUrl>
#include <QVersionNumber>

// Build-time facts every part of the updater consults: the release
// repository, the running version, this platform's package and program names
// and the limits of the network requests. Nothing here is read from settings
// or the environment; tests replace values only through UpdateTestOverride.
namespace UpdateConfig {

QString githubOwner();
QString githubRepository();
QString applicationVersion();
QVersionNumber applicationVersionNumber();
// Whether the automatic update path (download, verify, hand-off) is built in.
bool autoUpdateCompiledIn();
// Whether package addresses with the scheme "file" are accepted. Never in
// the program; only https package addresses pass.
bool endpointOverrideAllowed();
// A local releases document read instead of asking the service; empty in the
// program.
QString fixtureOverridePath();

bool isPlaceholderGitHubOwner(const QString &owner);
bool isRepositoryConfigured();
QString userAgent();

// This build's platform: "linux-<arch>", the package asset
// "Pelmora-<version>-linux-<arch>.zip" and the two programs of the package.
QString platformId();
QString windowsPackageAssetName(const QVersionNumber &version);
// Releases for Linux carry no launcher; the name is the one a release would
// give it.
QString windowsLauncherAssetName(const QVersionNumber &version);
QString programFileName();
QString updaterProgramFileName();

QUrl apiBaseUrl();
QUrl webBaseUrl();
QUrl latestReleaseApiUrl();
QUrl releasesApiUrl();
QUrl repositoryUrl();
QUrl releasesPageUrl();
QUrl releaseTagUrl(const QVersionNumber &version);

// Pure rule: whether a build may accept "file" package addresses.
bool allowsEndpointOverride(bool releaseBuild, bool explicitlyAllowed, bool developerBuild);

// Request limits.
int checkerTransferTimeoutMs();
int checkerMaximumRedirects();
qint64 checkerResponseLimit();
int downloadTransferTimeoutMs();
int downloadStartWatchdogMs();
int downloadMaximumRedirects();
qint64 downloadSizeLimit();

} // namespace UpdateConfig
