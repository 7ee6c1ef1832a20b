#pragma once

#include <QString>

// The outcome of matching one text against one dictionary set.
struct DictionaryMatchResult
{
    bool matched = false;
    QString folderName; // of the winning entry, as stored
    QString keyword;    // the winning keyword, as stored
    QString entryId;
    QString setId;      // filled whenever the set was found
    QString setName;
};
