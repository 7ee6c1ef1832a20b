#pragma once

#include <QString>

// What the updater program hands the apply engine (from its command line).
struct UpdateApplyRequest
{
    QString source; // the unpacked package: a folder beside `target`
    QString target; // the program folder
    QString backup; // root of the backups: a folder beside `target`
    QString version; // version of the package
    QString oldVersion; // version being replaced; names its backup
};
