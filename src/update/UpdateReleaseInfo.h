#pragma once

#include "update/UpdateAsset.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// One release of the repository as the releases service describes it.
struct UpdateReleaseInfo
{
    QVersionNumber version; // never null in a parsed release
    QString tagName;
    QString name;
    QString body; // release notes, Markdown that may hold HTML
    QUrl htmlUrl; // always https: replaced by the tag page otherwise
    QDateTime publishedAt; // UTC, invalid when unknown
    bool draft = false;
    bool prerelease = false;
    UpdateAsset packageAsset; // this platform's package
    bool hasPackageAsset = false;
    UpdateAsset launcherAsset;
    bool hasLauncherAsset = false;
};
