#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One hit of a file search. Paths are NativePath text: a name that is not
// valid UTF-8 is carried by its escaped bytes and still names the same entry.
struct SearchResult
{
    QString fileName;
    QString nativePath;       // shown to the user
    QString absoluteFilePath; // "/" separators; the identity of the hit
    QString extension;        // lower case, without the dot; empty for folders
    qint64 size = 0;          // 0 for folders
    QDateTime modified;
    bool isDir = false;
};

Q_DECLARE_METATYPE(SearchResult)
