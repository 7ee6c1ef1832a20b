#pragma once

#include "search/FolderDuplicateTargetMode.h"

#include <QDate>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTime>

// What a file search or a duplicate-folder search looks for.
struct SearchCriteria
{
    QString text;              // case-insensitive substring of the name; empty: no name test
    QStringList extensions;    // lower case with leading dot (".mp4"); empty: no extension test
    bool useDateFilter = false;
    QDate dateFrom;            // null: open at the start
    QDate dateTo;              // null: open at the end
    QTime timeFrom;            // null: 00:00:00.000
    QTime timeTo;              // null: 23:59:59.999
    QStringList roots;         // search locations, "/" separators, walked in this order
    int maxDepth = -1;         // folder levels entered below a location; -1 unlimited
    bool includeFolders = false;
    // Duplicate-folder search only.
    FolderDuplicateTargetMode folderTargetMode = DirectChildren;
    bool excludeSubfolders = true;
    bool treatCopySuffixAsSame = false;
    bool showFuzzyCandidates = true;
};

Q_DECLARE_METATYPE(SearchCriteria)
