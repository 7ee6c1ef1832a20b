#pragma once

#include "sortrules/SortRuleEnums.h"

#include <QMetaType>
#include <QString>

// Options of one distribution run, handed to the distribution engine inside
// its input.
struct SortOptions
{
    // When set, the engine files unmatched files as the first rule set's
    // unmatched-file choice says (leave out, into the root, into a named
    // folder, or stop with an error); fields 2 and 3 carry that set's values.
    bool unmatchedFromRuleSets = false;
    QString unmatchedFolderName;
    UnmatchedFileAction unmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
    // Files no rule claims are left out instead of going to the unmatched folder.
    bool skipUnmatched = false;
    bool groupByDestinationFolder = true;
    bool localBeforeNetwork = true;
    bool largerFirst = true;
};

Q_DECLARE_METATYPE(SortOptions)
