#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Hands a local file to the desktop's handler for its type: the file URL goes
// to QDesktopServices, which on Linux asks the desktop (xdg-open / the portal)
// to open it with the application associated with the file's MIME type. The
// URL carries the name's bytes (NativeFileUrl), so a name that is not UTF-8
// still reaches the handler. Tests put their own opener in place, so nothing
// is launched. GUI thread.
class DesktopOpener
{
public:
    using Opener = std::function<bool(const QUrl &url)>;

    // False when the desktop refused or no handler exists.
    static bool openLocalFile(const QString &path);
    // An empty function restores the desktop's opener.
    static void setOpenerForTesting(Opener opener);
};
