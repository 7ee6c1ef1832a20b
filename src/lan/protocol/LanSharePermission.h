#pragma once

#include <QString>

// What peers may do in a shared folder.
enum class LanSharePermission : int {
    Read = 0,
    ReadWrite = 1,
};

// "read" or "readwrite".
QString lanSharePermissionId(LanSharePermission permission);
// Exactly "readwrite", "read-write" and "write" give ReadWrite (case-sensitive);
// every other text, the empty one included, gives Read.
LanSharePermission lanSharePermissionFromId(const QString &id);
