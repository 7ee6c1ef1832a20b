#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One file kept by a folder scan, as its metadata reported it (the file
// itself is never read). Delivered in a list from the scan thread.
struct WatchScanFile
{
    QString path;     // canonical form (watchCanonicalPath)
    qint64 size = 0;  // bytes
    qint64 mtimeMs = 0; // last modification, milliseconds since the Unix epoch
    quint64 device = 0; // the file system it lies on (st_dev); 0: not known

    bool operator==(const WatchScanFile &other) const = default;
};

Q_DECLARE_METATYPE(WatchScanFile)
Q_DECLARE_METATYPE(QList<WatchScanFile>)
