#include "mainwindow/AppCommandCatalog.h"

namespace {
AppCommandCatalog::Command panelCommand(const char *id, const char *slot, bool guard = false)
{
    return {QString::fromLatin1(id), QByteArray(slot), guard};
}

AppCommandCatalog::Command windowCommand(const char *id, bool guard = false)
{
    return {QString::fromLatin1(id), QByteArray(), guard};
}
} // namespace

const QList<AppCommandCatalog::Command> &AppCommandCatalog::commands()
{
    static const QList<Command> list = {
        panelCommand("file.copy", "copySelectedItems", true),
        panelCommand("file.cut", "cutSelectedItems", true),
        panelCommand("file.paste", "pasteClipboardContents", true),
        panelCommand("file.delete", "deleteSelectedItems", true),
        panelCommand("file.rename", "renameSelectedItem", true),
        panelCommand("file.newFolder", "createNewFolder"),
        panelCommand("file.newFile", "createNewFile"),
        panelCommand("file.properties", "showSelectedProperties"),
        windowCommand("file.selectAll", true),
        panelCommand("file.copyPath", "copySelectedPath"),
        panelCommand("file.copyName", "copySelectedPath"),
        panelCommand("archive.compress", "compressSelectedItems"),
        panelCommand("archive.extract", "decompressSelectedItemsHere"),
        panelCommand("archive.extractToFolder", "decompressSelectedItemsToFolder"),
        panelCommand("archive.openAssociated", "openSelectedArchiveWithAssociatedApp"),
        panelCommand("navigation.back", "goBack"),
        panelCommand("navigation.forward", "goForward"),
        panelCommand("navigation.up", "goUp"),
        panelCommand("navigation.refresh", "refresh", true),
        panelCommand("navigation.showDrives", "navigateToPc"),
        // No text-field guard: a focused read-only log must not swallow "+".
        windowCommand("panel.add"),
        windowCommand("panel.close"),
        windowCommand("panel.next"),
        windowCommand("panel.previous"),
        windowCommand("view.cycleLayout"),
        windowCommand("tool.search"),
        windowCommand("tool.clipboard"),
        windowCommand("tool.transferReservation"),
        windowCommand("transfer.togglePasteMode"),
        windowCommand("transfer.showProgress"),
        windowCommand("transfer.showReservation"),
        windowCommand("transfer.emergencyStop"),
        windowCommand("network.send"),
        windowCommand("network.peers"),
        windowCommand("network.openPeer"),
        windowCommand("network.refreshRemote"),
        windowCommand("network.copyToRemote"),
        windowCommand("network.collection"),
        windowCommand("network.settings"),
        windowCommand("file.batchRename"),
        windowCommand("sort.ruleSettings"),
        windowCommand("sort.dictionarySettings"),
        panelCommand("sort.execute", "sortFilesInSelectedFolders"),
        windowCommand("app.settings"),
        windowCommand("app.help"),
        windowCommand("app.quit"),
    };
    return list;
}

const AppCommandCatalog::Command *AppCommandCatalog::find(const QString &id)
{
    for (const Command &command : commands()) {
        if (command.id == id)
            return &command;
    }
    return nullptr;
}

QStringList AppCommandCatalog::commandIds()
{
    QStringList ids;
    for (const Command &command : commands())
        ids << command.id;
    return ids;
}

QStringList AppCommandCatalog::viewMenuIds()
{
    return {QStringLiteral("view.sidebar"),    QStringLiteral("view.toolbar"),
            QStringLiteral("view.log"),        QStringLiteral("view.details"),
            QStringLiteral("view.icons"),      QStringLiteral("view.list"),
            QStringLiteral("view.layoutAuto"), QStringLiteral("view.layoutHorizontal"),
            QStringLiteral("view.layoutVertical")};
}

QStringList AppCommandCatalog::pendingIds()
{
    static const QStringList ids = {
        // Tool pages.
        // LAN and collection.
    };
    return ids;
}

bool AppCommandCatalog::isPending(const QString &id)
{
    return pendingIds().contains(id);
}
