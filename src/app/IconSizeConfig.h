#pragma once

// The seven pixel sizes of toolbars, sidebar and file views.
struct IconSizeConfig
{
    int mainToolbarIcon = 32;
    int mainToolbarButton = 36;
    int fileToolbarIcon = 26;
    int fileToolbarButton = 36;
    int sidebarIcon = 20;
    int fileListIcon = 20;
    int fileGridIcon = 36;

    friend bool operator==(const IconSizeConfig &, const IconSizeConfig &) = default;
};
