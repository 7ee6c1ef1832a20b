#pragma once

#include <QString>

// Outcome of the system part of a post action.
struct PowerActionResult
{
    bool ok = false;      // the action was carried out or requested
    bool skipped = false; // the action needs nothing of the system (none, close window)
    QString message;      // text for the user
    QString logText;      // line for the log; empty when there is nothing to log
    QString commandLine;  // the system call that was made, for the log; empty when none
};
