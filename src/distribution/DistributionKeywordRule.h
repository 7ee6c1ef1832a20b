#pragma once

#include "distribution/SubfolderMode.h"
#include "sortrules/SortRuleEnums.h"

#include <QString>
#include <QStringList>

// One usable file-name pattern of a rule set, flattened for matching: the
// keyword, the target folder and the subfolder choice already resolved.
struct DistributionKeywordRule
{
    QString setName;
    QString keyword;
    QString targetFolder;
    bool subFolderEnabled = false;
    QStringList subFolders;
    QString noMatchFolder;
    // The pattern's own unmatched choice is "leave it where it is": a file
    // that has the keyword but none of the fixed subfolders is not moved.
    bool leaveNoMatchInPlace = false;
    bool isFixedGroup = false;
    QStringList matchTexts;
    FileNameMatchMode matchMode = FileNameMatchMode::Or;
    SubfolderMode subfolderMode = SubfolderMode::None;
    QString dictionaryId;

    bool operator==(const DistributionKeywordRule &other) const = default;
};
