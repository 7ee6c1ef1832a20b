#pragma once

#include <QDateTime>
#include <QString>

// One file found by a duplicate-file scan.
struct DuplicateFileEntry
{
    QString fileName;
    QString nativePath;       // shown and copied
    QString absoluteFilePath; // "/" separators; the file's identity
    QString folderPath;       // containing folder, native separators
    qint64 size = 0;          // when the walk saw it
    QDateTime modified;
};
