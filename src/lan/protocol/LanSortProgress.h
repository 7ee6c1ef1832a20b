#pragma once

#include <QString>
#include <QtGlobal>

// Progress of a distribution run on the share host, once per planned file.
struct LanSortProgress
{
    int completed = 0;         // files handled so far, this one included (1 first)
    int total = 0;             // planned files
    qint64 completedBytes = 0; // planned sizes of the handled files, skipped ones included
    qint64 totalBytes = 0;
    int skipped = 0;           // 1 when this file was skipped; not sent on the wire
    QString currentFile;       // the source file's name
};
