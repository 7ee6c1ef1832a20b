#include "app/IconMetrics.h"

QRect IconMetrics::rasterOpaqueBounds(const QImage &image)
{
    const QRect empty(QPoint(0, 0), QPoint(-1, -1));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return empty;
    const QImage argb = (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    int left = argb.width();
    int top = argb.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) >= 17) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    if (right < 0)
        return empty;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
