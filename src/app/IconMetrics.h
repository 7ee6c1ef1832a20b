#pragma once

#include <QImage>
#include <QRect>

// Pixel checks of raster icon files, used by the icon diagnostics.
class IconMetrics
{
public:
    // Smallest rectangle holding every pixel with alpha 17 or more; an empty
    // rectangle (0, 0, -1 × -1 edges) for a null or fully transparent image.
    static QRect rasterOpaqueBounds(const QImage &image);
};
