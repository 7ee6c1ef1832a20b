#pragma once

#include <QMetaType>

// The named places a board can be moved to on its screen.
enum MarqueePlacement : int {
    BottomCenter = 0,
    ScreenCenter = 1,
    TopCenter = 2,
    LeftCenter = 3,
    RightCenter = 4,
    TopLeft = 5,
    TopRight = 6,
    BottomLeft = 7,
    BottomRight = 8,
    LeftHalf = 9,
    RightHalf = 10,
    TopHalf = 11,
    BottomHalf = 12,
    UpperThird = 13,
    LowerThird = 14,
};

Q_DECLARE_METATYPE(MarqueePlacement)
