#pragma once

#include "update/UpdateAsset.h"
#include "update/UpdateCheckResult.h"
#include "update/UpdateReleaseInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVersionNumber>

// Releases documents (one release object, or an array of them) to release
// records, the release to offer, its package and the check result.
namespace UpdateReleaseParser {

bool parseDocument(const QByteArray &document, QList<UpdateReleaseInfo> *releases, QString *error = nullptr);
bool parseReleaseObject(const QJsonObject &object, UpdateReleaseInfo *release, QString *error = nullptr);
UpdateReleaseInfo selectRelease(const QList<UpdateReleaseInfo> &releases, bool includePrerelease);
bool selectWindowsAsset(const QList<UpdateAsset> &assets, const QVersionNumber &version, UpdateAsset *asset);
// An AutoUpdateBlockReason.
int autoUpdateBlockReason(const UpdateReleaseInfo &release, bool allowFileUrls);
UpdateCheckResult inspectDocument(const QByteArray &document, bool includePrerelease,
                                  const QVersionNumber &currentVersion);

} // namespace UpdateReleaseParser
