#pragma once

#include <QColor>
#include <QString>

// One folder that files of the manual distribution can be assigned to.
struct FolderDistributeDestination
{
    QString path;  // where files assigned here are moved
    QString label; // shown in the choice boxes, cards and preview
    QColor color;  // its pastel colour
};

// The destinations' pastel palette: index i gets colour i modulo 8; -1 (no
// destination) the neutral #f5f5f5.
QColor pastelColorForIndex(int index);
