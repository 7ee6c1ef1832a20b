#pragma once

#include <QString>

// Where the subfolder of a keyword pattern comes from.
enum class SubfolderMode : int {
    None = 0,       // no subfolder
    Fixed = 1,      // the pattern's fixed subfolder list
    Dictionary = 2, // a subfolder dictionary chosen by id
};

// "none", "fixed" or "dictionary".
QString subfolderModeToString(SubfolderMode mode);
// Trimmed and case-insensitive; any other text gives None.
SubfolderMode subfolderModeFromString(const QString &text);
