#pragma once

#include <QDateTime>
#include <QString>

// One file as the planner and the set gate see it.
struct ScannedFileEntry
{
    QString filePath;
    QString fileName;
    QString extension;   // lower-case with its dot; empty when none
    QString listedPath;  // a pre-listed entry's path as listed; empty for scanned files
    qint64 size = 0;
    QDateTime modifiedTime;
    QDateTime createdTime;
    // Whether the date gate may read a time the entry lacks from filePath on
    // this machine. Off for a file listed by a peer without a local path (its
    // path means nothing here and must never be resolved against the working
    // folder) and for a scanned file whose times were already read.
    bool mayReadLocalFile = true;

    // ".ts" for "a.TS", ".gz" for "a.tar.gz", "" for ".profile" and "README".
    static QString extensionOf(const QString &fileName);
};
