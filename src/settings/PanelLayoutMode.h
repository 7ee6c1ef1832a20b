#pragma once

#include <QMetaType>

// How several file panels are arranged. The integer is what
// "ui/panelLayoutMode" stores.
enum class PanelLayoutMode : int {
    Automatic = 0,
    Horizontal = 1, // side by side
    Vertical = 2,   // stacked
    // The names the panel manager and the main window use.
    SideBySide = Horizontal,
    Stacked = Vertical,
};

// Carried in QVariant (test tables, queued signals).
Q_DECLARE_METATYPE(PanelLayoutMode)
