#pragma once

#include <QString>

// The sizes a file panel derives from the user's icon sizes for its three
// item views. Plain arithmetic, shared by the panel and its tests.
class PanelIconMetrics
{
public:
    // Minimum row height of the details and list views: list icon + 8, at least 25.
    static int rowMinHeight(int listIconSize);
    // Spacing of the list view: a tenth of the icon (at least 1), 6 from 70 px.
    static int listSpacing(int listIconSize);
    // Spacing of the icon view: a sixth of the icon (at least 6), 14 from 90 px.
    static int iconSpacing(int gridIconSize);
    // The style rule that gives the rows their minimum height.
    static QString rowStyleSheet(int listIconSize);
};
