#pragma once

#include "sortrules/SortRuleEnums.h"

#include <QString>
#include <QStringList>

// What the first pattern of a set that matched a file as a whole yields.
// The planner's set gate reads extensionMatched and dateMatched.
struct SortRuleEvaluationContext
{
    QStringList fileNameCandidates;
    QString fileNameGroupResult;
    QString extensionName;
    QString extensionGroupName;
    QString dateParentFolder;
    bool fileNameMatched = false;
    bool extensionMatched = false;
    bool dateMatched = false;
    bool patternMatched = false;
    QString parentFolderName;
    bool useParentUnmatchedFolder = false;
    UnmatchedFileAction parentUnmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
    QString parentUnmatchedSubfolder;
};
