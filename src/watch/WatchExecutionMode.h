#pragma once

#include <QString>

// How a watch profile distributes its ready recordings. Stored as "preview",
// "copyTest" or "move"; any other stored value reads as preview, the mode that
// touches no file.
enum class WatchExecutionMode : int {
    Preview = 0,
    CopyTest = 1,
    Move = 2,
};

QString watchExecutionModeId(WatchExecutionMode mode);
QString watchExecutionModeLabel(WatchExecutionMode mode);
WatchExecutionMode watchExecutionModeFromId(const QString &id);
