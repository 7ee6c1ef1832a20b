#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One regular file found under a profile's local destination root.
struct CollectionLocalFile
{
    QString relativePath; // below the root, normalised; never empty
    QString absolutePath; // as the walk produced it, "/" separators
    qint64 size = 0;
    qint64 modifiedMs = 0; // UTC epoch milliseconds
};

Q_DECLARE_METATYPE(CollectionLocalFile)
