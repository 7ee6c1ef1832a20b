#pragma once

#include <QString>
#include <QStringList>

// "package_manifest.json" at the root of every update package: the product,
// the package format and every file the package installs.
struct PackageManifest
{
    int format = 0; // only 1 is accepted
    QString product; // "Pelmora"
    QString version;
    QString platform; // e.g. "linux-x86_64"; written as this build's platform when empty
    QStringList files; // relative paths
};
