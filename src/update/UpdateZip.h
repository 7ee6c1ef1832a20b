#pragma once

#include <QString>

// Unpacks a verified package and checks that its root is a package of this
// product: the program, the updater and a valid manifest listing both.
namespace UpdateZip {

bool safeExtract(const QString &archivePath, const QString &destination, QString *error = nullptr);
bool packageRootLooksValid(const QString &root, QString *error = nullptr);
// Nothing extracted remains after a failure.
bool extractUpdatePackage(const QString &archivePath, const QString &destination, QString *error = nullptr);

} // namespace UpdateZip
