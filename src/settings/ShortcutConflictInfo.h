#pragma once

#include <QString>
#include <QStringList>

// One key sequence shared by two or more proposed commands.
struct ShortcutConflictInfo
{
    QString sequenceText;   // portable text, trimmed
    QStringList commandIds; // two or more
    QStringList labels;     // element for element with commandIds
};
