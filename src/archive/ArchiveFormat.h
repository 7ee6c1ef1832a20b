#pragma once

#include <QString>
#include <QStringList>

// One archive format the program knows by name and suffix.
struct ArchiveFormat
{
    QString id;           // "zip", "7z", "tar.gz"...
    QString displayName;  // "ZIP", "7Z", "TAR.GZ"...
    QStringList suffixes; // without the dot, the preferred first ("tar.gz", "tgz")
    bool canHoldFolders = true;
    bool canHoldMultipleFiles = true;
    // 7-Zip's type for -t ("zip", "7z", "gzip"...); for a compressed tar the
    // outer type, whose single member is the tar.
    QString sevenZipType;
    bool compressedTar = false; // tar.gz, tar.bz2, tar.xz: two layers

    bool isValid() const { return !id.isEmpty(); }
};
