#pragma once

// Internal to the folder tools (FolderMergeUtils.cpp, FolderMergeSearch.cpp):
// a folder's entries as the searches and the moves both read them.

#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

#include <QList>
#include <QString>

namespace FolderMergeDetail {

struct FolderMergeEntry
{
    QString name;
    NativeDirectoryReader::Kind kind = NativeDirectoryReader::Kind::Other;
};

// Every entry of a folder ("." and ".." never), as bytes decoded exactly. A
// link is reported as a link, never as what it points to. followLastLink
// opens a folder given as a link (a root the caller named).
inline bool folderMergeList(const QString &folder, QList<FolderMergeEntry> *out, bool followLastLink = false)
{
    out->clear();
    NativeDirectoryReader reader(folder, followLastLink);
    if (!reader.isOpen())
        return false;
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry))
        out->append(FolderMergeEntry{NativePath::decode(entry.name), entry.kind});
    return true;
}

} // namespace FolderMergeDetail
