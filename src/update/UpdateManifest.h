#pragma once

#include "update/PackageManifest.h"

#include <QString>

// Reads, validates and writes a package manifest.
namespace UpdateManifest {

bool validateFiles(const PackageManifest &manifest, QString *error = nullptr);
bool loadFromFile(const QString &path, PackageManifest *manifest, QString *error = nullptr);
// Validated first; written whole through an atomic save.
bool saveToFile(const QString &path, const PackageManifest &manifest, QString *error = nullptr);

} // namespace UpdateManifest
