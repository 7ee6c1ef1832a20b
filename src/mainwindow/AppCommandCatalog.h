#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The main window's commands in their fixed order: the 46 ids it turns into
// actions (the nine View-menu ids are made by the menus), which of them are
// carried out by a slot of the active file panel, and which keep their keys
// for a focused text input. Also the one list of pending commands and menu
// entries: they exist, are bound and stay disabled (none today). Headless.
class AppCommandCatalog
{
public:
    struct Command
    {
        QString id;
        // The active panel's slot, or empty when the window handles it.
        QByteArray panelSlot;
        // Does nothing while a text input has the keyboard focus.
        bool textEditingGuard = false;
    };

    static const QList<Command> &commands();
    static const Command *find(const QString &id);
    static QStringList commandIds();
    static QStringList viewMenuIds();

    // Commands and menu-only entries (ids beginning with "menu.") that are
    // shown disabled.
    static QStringList pendingIds();
    static bool isPending(const QString &id);
};
