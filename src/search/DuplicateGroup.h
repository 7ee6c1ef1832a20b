#pragma once

#include "search/DuplicateFileEntry.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Files with identical content: two or more, in the order the walk found them.
struct DuplicateGroup
{
    QString hash; // SHA-256, 64 lower-case hexadecimal digits
    qint64 size = 0;
    QList<DuplicateFileEntry> files;

    // Bytes freed by keeping one file: (files - 1) x size.
    qint64 reclaimableBytes() const
    {
        const int count = static_cast<int>(files.size());
        return count >= 2 ? static_cast<qint64>(count - 1) * size : 0;
    }
};

Q_DECLARE_METATYPE(DuplicateGroup)
