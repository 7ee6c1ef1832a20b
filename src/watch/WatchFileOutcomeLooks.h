#pragma once

#include "platform/NativeStat.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What folding a run's results back needs from the file system, looked up
// apart from the folding (watchLookAtFileOutcomes) so that on a share it is
// asked on the share's own thread and the folding itself touches no file.
struct WatchFileOutcomeLooks
{
    QList<QString> outcomeKeys; // the canonical path of each result, in order
    QList<QString> paths;       // the canonical form of each path the run was given, in order
    // By canonical path, for each file the run did: size, time and file
    // system; nullopt where its share did not answer.
    QHash<QString, std::optional<NativeStat>> doneStats;
    // By the folder's absolute path (the profile's watch folder and
    // destination): what a look at it found, 0 for a folder there, else the
    // error; missing where it was not looked at beside the other looks.
    QHash<QString, int> folderErrors;
};
