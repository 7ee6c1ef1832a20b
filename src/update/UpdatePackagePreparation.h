#pragma once

#include "update/PreparedPackage.h"
#include "update/UpdateReleaseInfo.h"

#include <QString>

// Turning a downloaded package into the folder the updater switches in. The
// folder lies beside the program folder (the switch is one rename within
// their parent), is made new for every attempt and carries a marker file from
// its first moment, so that only the updater's own folders are ever removed.
// Nothing here runs a file of the package.
namespace UpdatePackagePreparation {

// "." + program folder name + ".pelmora-unpacked-" + version, beside the
// program folder; a name that would not fit NAME_MAX uses a short stable
// stand-in for the folder name. Empty for a version that is not plain.
QString unpackedFolder(const QString &programFolder, const QString &version);
QString unpackedMarkerName();
// The name of such a folder without the version: what every unpacked folder
// of this program folder starts with.
QString unpackedPrefix(const QString &programFolder);
// Removes a package folder the updater refused: only an unpacked folder of
// this program folder (by name) that carries the marker, is a plain folder
// and is not the program folder itself. True when it was removed.
bool removeRefusedPackage(const QString &programFolder, const QString &folder);
// Removes unpacked folders of earlier attempts beside the program folder:
// only folders of this program folder's pattern that carry the marker, never
// the program folder itself, and nothing while an updater holds the folder's
// switch lock. Returns how many were removed.
int removeEarlierUnpacked(const QString &programFolder);

// On a worker thread: digest check, then unpacking into `folder`, which must
// not exist yet; a package that carries a signature file is refused (no key
// is configured), and so is one whose digest is not the listed one; such a
// package file is deleted at once. After any failure the folder is gone.
PreparedPackage prepare(const QString &packageFile, const QString &folder, const UpdateReleaseInfo &release);

} // namespace UpdatePackagePreparation
