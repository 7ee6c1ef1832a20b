#pragma once

// The icon area of a request; selects the category folder of an icon set.
enum class IconLocation {
    MainWindowTopToolbar = 0,
    MainWindowLeftSidebar = 1,
    FilePanelToolbar = 2,
    AuxiliaryPanel = 3,
    Common = 4, // and any other value
};
