#pragma once

#include <QMetaType>
#include <QStringList>

// What a duplicate-file scan takes.
struct DuplicateScanCriteria
{
    QStringList roots;      // folders to scan, in this order
    QStringList extensions; // lower case with leading dot; empty accepts every file
    qint64 minSize = 1;     // smaller files are ignored
    int maxDepth = -1;      // negative: unlimited; 0: only what lies directly in a root
};

Q_DECLARE_METATYPE(DuplicateScanCriteria)
