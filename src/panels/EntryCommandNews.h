#pragma once

#include "panels/EntryCommand.h"

#include <QString>

class QWidget;

// What the user is told of a command on a share that was withdrawn while its
// change was under way (the user cancelled, or the share stopped answering):
// undone, not made after all, or left as it is and why, naming the entry and
// what it is called now. The rename dialog says it while it is open; once it
// has been closed, the same words come in a message box over the main
// window. Texts of the rename dialog, which shows them.
class EntryCommandNews
{
public:
    // `path`: the folder of a new entry, or the entry renamed as it was
    // called before; `name`: the name the command was to give.
    static QString text(EntryCommand::Kind kind, const QString &path, const QString &name,
                        const EntryCommand::Result &result);
    // Why a change withdrawn while under way was not undone, by the entry's
    // name and what it is called now.
    static QString keptText(const EntryCommand::Result &result);
    // The news in a box of its own over the window of `near` (the main
    // window of the panel that gave the command), not waited for.
    static void tellOver(QWidget *near, EntryCommand::Kind kind, const QString &path, const QString &name,
                         const EntryCommand::Result &result);
};
