#pragma once

#include <QString>

// Decides whether a double-clicked file may be handed to the desktop's
// "open" service. Opening a desktop launcher (a ".desktop" entry) would run
// the program it names, so a double click on one, on a link to one or on a
// shortcut that leads to one never opens it.
class FileOpenGuard
{
public:
    // True for a desktop launcher: a name ending in ".desktop" (any case),
    // or a file whose first meaningful line is "[Desktop Entry]". Links are
    // followed to their final target.
    static bool isDesktopLauncher(const QString &path);
    static bool mayOpen(const QString &path) { return !isDesktopLauncher(path); }
};
