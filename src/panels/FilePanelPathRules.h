#pragma once

#include <QString>

// The path questions a file panel answers without any widget: the key by
// which a shown folder and a changed path are compared, and whether a change
// at a path concerns the folder a panel shows.
class FilePanelPathRules
{
public:
    // Trimmed, cleaned, "/"-separated comparison key (exact to the letter on
    // Linux, see PathKey); empty for a blank path.
    static QString normalizedComparePath(const QString &path);
    // True when a change at changedPath concerns the folder shownFolder: the
    // path is that folder, or (when it is no existing folder, a deleted entry
    // included) an entry directly inside it.
    static bool affectsFolder(const QString &shownFolder, const QString &changedPath);
    // The folder that holds the entry; "/" for a top-level entry, empty for a
    // blank or relative path.
    static QString parentFolder(const QString &path);
};
