#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QObject;

// The file panels' process-wide cut/copy state and its mirror on the system
// clipboard (file URLs, the paths as text and the copy-or-cut flag), and the
// three small operations of the rename and new-item dialog. Failures come
// back as false with a user text (translation context "QObject").
// GUI thread only.
class FilePanelFileOperations
{
public:
    // Stores the paths and operation ("copy" or "cut") with the panel they
    // came from, puts them on the system clipboard and hands the file
    // clipboard an equivalent local payload. `listed` (optional, one per
    // path) gives each item's kind and size as the panel listed them
    // (folder, bytes): items on a share are described from it rather than
    // asked of a share that may not answer.
    static void setClipboardData(const QStringList &paths, const QString &operation, QObject *sourcePanel,
                                 const QList<QPair<bool, qint64>> &listed = {});
    // Forgets the stored state; the system clipboard is left alone. Also run
    // whenever the file clipboard stores a payload of LAN items.
    static void clearClipboardState();

    // The stored paths, or else the local files on the system clipboard.
    static QStringList clipboardPaths();
    // The stored operation, or else the one on the system clipboard ("copy"
    // when it carries none); empty when the system clipboard is empty.
    static QString clipboardOperation();
    static bool hasClipboardData();
    // True while this process's own copy or cut is stored (not merely
    // something on the system clipboard).
    static bool hasStoredState();
    // The panel the stored state came from, while it exists.
    static QObject *clipboardSourcePanel();

    // After a move that came from a cut: refreshes the panel the items were
    // cut from (its "refresh" slot), if it still exists, and forgets the state.
    static void completeCutTransfer();

    // Creates the sub-folder name in folder.
    static bool createFolderAt(const QString &folder, const QString &name, QString *createdPath, QString *error);
    // Creates the empty file name in folder; an entry of that name, even one
    // that appeared a moment ago, is never opened or truncated.
    static bool createFileAt(const QString &folder, const QString &name, QString *createdPath, QString *error);
    // Renames the entry within its folder; never replaces another entry.
    static bool renamePath(const QString &sourcePath, const QString &newName, QString *error);
};
