#include "panels/PanelIconMetrics.h"

#include <algorithm>

int PanelIconMetrics::rowMinHeight(int listIconSize)
{
    return std::max(listIconSize + 8, 25);
}

int PanelIconMetrics::listSpacing(int listIconSize)
{
    return listIconSize < 70 ? std::max(listIconSize / 10, 1) : 6;
}

int PanelIconMetrics::iconSpacing(int gridIconSize)
{
    return gridIconSize < 90 ? std::max(gridIconSize / 6, 6) : 14;
}

QString PanelIconMetrics::rowStyleSheet(int listIconSize)
{
    return QStringLiteral("QTreeView#FileTreeView::item, QListView#FileTreeView::item { min-height: %1px; }")
        .arg(rowMinHeight(listIconSize));
}
