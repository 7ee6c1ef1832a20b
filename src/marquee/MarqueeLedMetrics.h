#pragma once

// Geometry of the dot matrix: raster rows, lit dot side and gap in pixels.
struct MarqueeLedMetrics
{
    int rows = 12;
    int dotSize = 3;
    int dotGap = 1;

    int pitch() const { return dotSize + dotGap < 1 ? 1 : dotSize + dotGap; }
};
