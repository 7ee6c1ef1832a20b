#pragma once

#include "cloud/ShortcutResolution.h"

#include <QByteArray>
#include <QString>

// Follows shortcuts without running anything. A Windows shortcut (".lnk") is
// read from its own bytes (the published shell-link format: the local base
// path of its link information, else its stored relative or environment
// path); a symbolic link resolves natively. No shell object is created and no
// target is ever executed or opened by this code.
namespace WindowsShortcutResolver {

// Navigation kinds of navigationKindFor.
enum NavigationKind { Folder = 0, File = 1, ShellItemOnly = 2, Nothing = 3 };

ShortcutResolution resolve(const QString &path);
// Parses the bytes of a shortcut file kept in shortcutFolder (relative
// targets resolve against it). Malformed or truncated data gives an empty
// resolution.
ShortcutResolution resolveBytes(const QByteArray &bytes, const QString &shortcutFolder);
int navigationKindFor(const ShortcutResolution &resolution);
// The folder "open in the file manager" shows for a path: a folder itself,
// else the folder that contains the entry. Empty for a blank path.
QString folderToOpen(const QString &path);
// Shows folderToOpen(path) in the desktop's file manager; false for a blank
// path or when the desktop refused. A file is never opened or run.
bool openInExplorer(const QString &path);

} // namespace WindowsShortcutResolver
