#pragma once

#include "app/JsonFileIO.h"

#include <QString>

// Loads the rule file or the dictionary file through JsonFileIO. A file that
// failed to load is remembered by size and modification time, so that the
// many reloads of a run (every repository, every snapshot) report the same
// failure without keeping yet another ".broken" copy of the same file.
class RuleFileLoader
{
public:
    static JsonFileIO::LoadResult load(const QString &path);
    // The reason of a failed load, with where the unreadable file was kept.
    static QString failureText(const JsonFileIO::LoadResult &result);
};
