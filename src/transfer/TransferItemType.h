#pragma once

#include <QString>

// Kind of one item of a transfer or a clipboard list.
enum class TransferItemType : int {
    File = 0,
    Directory = 1,
};

// "directory" for Directory, "file" for every other value.
QString transferItemTypeId(TransferItemType type);

// Directory for exactly "directory", "dir" or "folder" (case-sensitive),
// File for anything else, the empty text included.
TransferItemType transferItemTypeFromId(const QString &id);
