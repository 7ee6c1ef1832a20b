#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One row of the batch rename tool: a local file or folder, or an item on a
// share of a paired LAN device. Local texts are NativePath-decoded, so a name
// that is not valid UTF-8 is held by its exact bytes.
struct BatchRenameEntry
{
    QString folder;     // local: absolute folder path; LAN: share-relative folder
    QString sourcePath; // local: absolute path; LAN: the "lan:" text as loaded
    QString currentName;
    QString baseName;
    QString extension; // without the dot
    bool isDir = false;
    QString newName;
    qint32 status = 0;
    QString message;
    QList<QPair<int, int>> matchRanges; // (start, length), ascending

    bool operator==(const BatchRenameEntry &other) const = default;
};
