#pragma once

#include <QDateTime>
#include <QString>

// One file listed by the caller (possibly on another PC) for planFromEntries.
struct SortInputEntry
{
    QString name;       // file name; may be empty (then taken from path)
    QString path;       // path as the lister knows it, "/"-separated
    QString localPath;  // local path when the file is local, else empty
    qint64 size = 0;
    QDateTime modified;
    QDateTime created;
};
