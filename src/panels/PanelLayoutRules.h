#pragma once

#include "settings/PanelLayoutMode.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <Qt>

// The decisions behind the panel manager's splitter trees, kept free of
// widgets so they can be checked on their own.
//
// Structures: 0 the main panel alone; 1 all side by side; 2 all stacked;
// 3 one left, two stacked on the right ("right"); 4 one on top, two side by
// side below ("bottom"); 5 two over two ("top", "bottom"); 6 the first half
// (rounded up) over the rest ("top", "bottom"); 7 three rows or more
// ("row1", "row2", …), the first rows one panel longer where the count does
// not divide evenly.
class PanelLayoutRules
{
public:
    static constexpr int RowsStructure = 7;

    struct Choice
    {
        int structure = 0;
        // The available area is too small to decide: leave an existing tree
        // alone (a first build still builds `structure`).
        bool keepExistingTree = false;
    };

    // The structure for n panels in the mode with the available size, given
    // the structure in place now (the two-panel case has a hysteresis band).
    static Choice chooseStructure(int panelCount, PanelLayoutMode mode, const QSize &available,
                                  int currentStructure);

    // The structure for n panels by count and shape alone, whatever the size
    // of the area (a two-panel tree keeps its orientation within the band).
    // Used when the area is too small to judge by and a tree must still be
    // built so that every panel is placed.
    static int structureForCount(int panelCount, const QSize &available, int currentStructure);

    // Number of panels in the "top" row of structure 6: ceil(n / 2).
    static int topRowCount(int panelCount) { return (panelCount + 1) / 2; }
    // Panels per row when n panels wrap into `rows` rows: the first
    // n mod rows rows hold one more (two rows: topRowCount and the rest).
    static QList<int> rowCounts(int panelCount, int rows);

    // What the panels of a structure need and the most the panel area may
    // take on the screen.
    struct Room
    {
        // The most the panel area may take; a non-positive extent is no limit.
        QSize room;
        // A panel's least width as usual, and the least its toolbar needs
        // (a "⋮" beside a short address bar); its least height.
        int leastWidth = 180;
        int narrowWidth = 180;
        int leastHeight = 120;
        int handle = 0;
    };
    struct Fit
    {
        int structure = 0;
        // Rows of structure 7; 0 for every other structure.
        int rows = 0;
        // The panels give up width down to what their toolbar needs.
        bool narrow = false;
        // Every panel has its least size within the room.
        bool fits = true;
    };
    // The least size of the panel area holding n panels in a structure
    // (rows: for structure 7) with panels of the given least size.
    static QSize leastAreaSize(int structure, int panelCount, int rows, const QSize &panel, int handle);
    // Where a structure does not fit the room, the panels first give up
    // width down to what their toolbar needs; where even that does not fit,
    // they wrap into the fewest rows that fit (two rows as structure 6, more
    // as structure 7), at their usual least width if that fits. When no
    // number of rows fits, the most rows the height holds are taken, narrow,
    // and the fit says it does not fit.
    static Fit fitToRoom(int structure, int panelCount, const Room &room);

    // Default child sizes of one splitter of a structure: the outer splitter
    // has the name "outer"; `extent` is its width (horizontal) or height.
    static QList<int> defaultSizes(int structure, const QString &splitterName, int childCount, int extent);
    static QList<int> defaultStretchFactors(int structure, const QString &splitterName, int childCount);

    // The smallest acceptable child of a splitter with k children: 180 px
    // across, 120 px down, lowered to max(20, extent / k) when the available
    // extent cannot hold k of them.
    static int minimumChildSize(Qt::Orientation orientation, int childCount, const QSize &available);
    static bool childSizesAcceptable(Qt::Orientation orientation, const QList<int> &sizes, const QSize &available);

    // Child sizes of a splitter that give every child at least its need,
    // taking the room from the children above their need in proportion to
    // what they have to spare; the total stays the same. When the total
    // cannot hold every need, or every child already has its need, the
    // sizes come back unchanged.
    static QList<int> sizesMeetingNeeds(const QList<int> &sizes, const QList<int> &needs);

    // Structure 7 keeps its sizes per row count as well.
    static QString settingsPrefix(int structure, int panelCount, int rows = 0);
    // How many sizes a stored splitter state (QSplitter::saveState) holds;
    // -1 when the bytes are no splitter state.
    static int splitterStateSizeCount(const QByteArray &state);
};
