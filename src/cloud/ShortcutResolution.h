#pragma once

#include <QString>

// What a shortcut points to, as WindowsShortcutResolver found it.
struct ShortcutResolution
{
    // Something usable was found: a target path or a shell parsing name.
    bool resolved = false;
    // targetPath holds a file-system path.
    bool hasTargetPath = false;
    bool targetIsDirectory = false;
    // The shortcut leads to an item the shell can open (set with resolved).
    bool shellItemKnown = false;
    // The target with "/" separators, cleaned.
    QString targetPath;
    // A file-system path or a shell namespace name such as "::{GUID}".
    QString parsingName;
    QString displayName;
};
