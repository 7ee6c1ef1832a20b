#pragma once

#include "search/DuplicateFileScanner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <algorithm>

namespace PelmoraBench {

// One duplicate-file scan of the root: the groups as sorted path lists in
// sorted order, and the scan's own time (without the sorting) in *ms.
inline QList<QStringList> scanDuplicateGroups(const QString &root, double *ms)
{
    DuplicateFileScanner scanner;
    QList<DuplicateGroup> groups;
    QObject::connect(&scanner, &DuplicateFileScanner::groupsReady, [&](const QList<DuplicateGroup> &g) { groups = g; });
    DuplicateScanCriteria criteria;
    criteria.roots = {root};
    QElapsedTimer timer;
    timer.start();
    scanner.scan(criteria);
    *ms = timer.nsecsElapsed() / 1e6;
    QList<QStringList> result;
    for (const DuplicateGroup &g : groups) {
        QStringList paths;
        for (const DuplicateFileEntry &e : g.files)
            paths << e.absoluteFilePath;
        paths.sort();
        result << paths;
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace PelmoraBench
