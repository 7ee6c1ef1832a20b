#pragma once

#include <QString>
#include <QStringList>

class QObject;

// The file panels' process-wide cut/copy state and its mirror on the system
// clipboard (file URLs, the paths as text and the copy-or-cut flag).
// GUI thread only.
class FilePanelFileOperations
{
public:
    // Stores the paths and operation ("copy" or "cut") with the panel they
    // came from, puts them on the system clipboard and hands the file
    // clipboard an equivalent local payload.
    static void setClipboardData(const QStringList &paths, const QString &operation, QObject *sourcePanel);
    // Forgets the stored state; the system clipboard is left alone.
    static void clearClipboardState();

    // The stored paths, or else the local files on the system clipboard.
    static QStringList clipboardPaths();
    // The stored operation, or else the one on the system clipboard ("copy"
    // when it carries none); empty when the system clipboard is empty.
    static QString clipboardOperation();
    static bool hasClipboardData();
    // The panel the stored state came from, while it exists.
    static QObject *clipboardSourcePanel();
};
