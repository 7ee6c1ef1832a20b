#include "marquee/MarqueeBoardGeometry.h"

#include "marquee/MarqueeLedRenderer.h"
#include "marquee/MarqueeSettings.h"

#include <algorithm>
#include <limits>

namespace MarqueeBoardGeometry {

namespace {
// A coordinate or size that fits an int with room for the other edge.
int mbgClampInt(qint64 value)
{
    constexpr qint64 limit = std::numeric_limits<int>::max() / 4;
    return int(std::clamp<qint64>(value, -limit, limit));
}
} // namespace

int lineMinimumHeight(const MarqueeConfig &config)
{
    return config.lineCount <= 1 ? 40 : (config.lineCount == 2 ? 70 : 100);
}

int presetWidth(const MarqueeConfig &config)
{
    return marqueePresetWidth(config);
}

bool automaticHeight(const MarqueeConfig &config)
{
    return config.heightMode != 1;
}

int effectiveHeight(const MarqueeConfig &config, double devicePixelRatio)
{
    const int lineMinimum = lineMinimumHeight(config);
    if (!automaticHeight(config))
        return std::max(config.height, lineMinimum);
    const int n = std::clamp(config.lineCount, 1, 3);
    const int margins = 16 + (config.showBorder ? 2 * std::clamp(config.borderThickness, 0, 10) : 0);
    const int gaps = config.lineCount > 1 ? 4 * (n - 1) : 0;
    const int p = std::min(config.fontScalePercent, 200);
    int lineHeight = 0;
    if (config.textMode == 1) {
        const double s = std::max(p, 50) / 100.0;
        lineHeight = std::clamp(marqueeRound(22 * s), 16, 44);
    } else {
        const double s = std::max(p, 90) / 100.0;
        // The board enlarges its dots on dense screens; the window must grow
        // with them or the bottom line is cut.
        const double f = devicePixelRatio >= 1.75 ? 1.15 : 1.0;
        const int rows = std::clamp(marqueeRound(12 * s), 10, 24);
        const int dot = std::clamp(marqueeRound(3 * s * f), 3, 8);
        const int gap = s >= 1.45 ? 2 : 1;
        lineHeight = rows * (dot + gap);
    }
    return std::max(n * lineHeight + gaps + margins, lineMinimum);
}

int heightFloor(const MarqueeConfig &config, double devicePixelRatio)
{
    return automaticHeight(config) ? effectiveHeight(config, devicePixelRatio) : lineMinimumHeight(config);
}

QRect fitIntoArea(qint64 left, qint64 top, qint64 width, qint64 height, const QRect &area, int floor)
{
    if (!area.isEmpty()) {
        width = std::max<qint64>(std::min<qint64>(width, area.width()), kMinimumWidth);
        height = std::max<qint64>(std::min<qint64>(height, area.height()), floor);
        const qint64 areaRight = qint64(area.left()) + area.width() - 1;
        const qint64 areaBottom = qint64(area.top()) + area.height() - 1;
        if (left + width - 1 > areaRight)
            left = areaRight - width + 1;
        if (top + height - 1 > areaBottom)
            top = areaBottom - height + 1;
        if (left < area.left())
            left = area.left();
        if (top < area.top())
            top = area.top();
    }
    return QRect(mbgClampInt(left), mbgClampInt(top), mbgClampInt(std::max<qint64>(width, 1)),
                 mbgClampInt(std::max<qint64>(height, 1)));
}

QRect applyFit(const QRect &rect, const QRect &area, const MarqueeConfig &config, double devicePixelRatio)
{
    const qint64 height = automaticHeight(config) ? effectiveHeight(config, devicePixelRatio) : rect.height();
    return fitIntoArea(rect.left(), rect.top(), rect.width(), height, area, heightFloor(config, devicePixelRatio));
}

namespace {
int mbgDefaultWidth(const MarqueeConfig &config, const QRect &area)
{
    const int w = std::min({std::max(area.width(), kMinimumWidth), kMaximumPresetWidth, presetWidth(config)});
    return std::max(w, kMinimumWidth);
}
} // namespace

QRect defaultRect(const MarqueeConfig &config, const QRect &area, double devicePixelRatio)
{
    int w = mbgDefaultWidth(config, area);
    const int h = effectiveHeight(config, devicePixelRatio);
    if (area.isEmpty())
        return QRect(0, 0, w, h);
    const int inner = area.width() - 2 * kAreaMargin;
    w = inner <= kMinimumWidth ? kMinimumWidth : std::min(w, inner);
    const qint64 left = qint64(area.left()) + kAreaMargin + (inner - w) / 2;
    const qint64 bottom = qint64(area.top()) + area.height() - 1 - kAreaMargin;
    // The height is kept: the floor is the height itself.
    return fitIntoArea(left, bottom - h + 1, w, h, area, h);
}

QRect savedRect(const MarqueeConfig &config, const QRect &area, double devicePixelRatio)
{
    return fitIntoArea(config.posX, config.posY, std::max(config.width, kMinimumWidth),
                       effectiveHeight(config, devicePixelRatio), area, heightFloor(config, devicePixelRatio));
}

QRect placementRect(const MarqueeConfig &config, int placement, const QSize &current, const QRect &area,
                    double devicePixelRatio)
{
    int W = current.width();
    int H = current.height();
    if (W < 0 || H < 0 || W < kMinimumWidth) {
        W = mbgDefaultWidth(config, area);
        H = effectiveHeight(config, devicePixelRatio);
    }
    if (automaticHeight(config))
        H = effectiveHeight(config, devicePixelRatio);
    QRect rect;
    if (area.isEmpty()) {
        rect = QRect(0, 0, W, H);
    } else {
        const qint64 IW = area.width() - 16;
        const qint64 IH = area.height() - 16;
        const qint64 w = IW <= kMinimumWidth ? kMinimumWidth : std::min<qint64>(W, IW);
        const qint64 h = std::max(H, 1);
        const qint64 hOff = (IW - w) / 2;
        const qint64 vOff = (IH - h) / 2;
        const qint64 halfW = std::min(std::max(w, IW / 2), IW);
        const qint64 halfH = std::min(std::max(h, IH / 2), IH);
        const qint64 thirdH = std::min(std::max(h, IH / 3), IH);
        const qint64 ax = area.left();
        const qint64 ay = area.top();
        const qint64 ar = qint64(area.left()) + area.width() - 1;
        const qint64 ab = qint64(area.top()) + area.height() - 1;
        qint64 l = ax + 8 + hOff;
        qint64 t = ab - 7 - h;
        qint64 rw = w;
        qint64 rh = h;
        switch (placement) {
        case ScreenCenter:
            t = ay + 8 + vOff;
            break;
        case TopCenter:
            t = ay + 8;
            break;
        case LeftCenter:
            l = ax + 8;
            t = ay + 8 + vOff;
            break;
        case RightCenter:
            l = ar - 7 - w;
            t = ay + 8 + vOff;
            break;
        case TopLeft:
            l = ax + 8;
            t = ay + 8;
            break;
        case TopRight:
            l = ar - 7 - w;
            t = ay + 8;
            break;
        case BottomLeft:
            l = ax + 8;
            break;
        case BottomRight:
            l = ar - 7 - w;
            break;
        case LeftHalf:
            l = ax + 8;
            t = ay + 8 + vOff;
            rw = halfW;
            break;
        case RightHalf:
            l = ar - 7 - halfW;
            t = ay + 8 + vOff;
            rw = halfW;
            break;
        case TopHalf:
            t = ay + 8;
            rh = halfH;
            break;
        case BottomHalf:
            t = ab - 7 - halfH;
            rh = halfH;
            break;
        case UpperThird:
            t = ay + 8;
            rh = thirdH;
            break;
        case LowerThird:
            t = ab - 7 - thirdH;
            rh = thirdH;
            break;
        default: // BottomCenter and every other value
            break;
        }
        rect = QRect(mbgClampInt(l), mbgClampInt(t), mbgClampInt(rw), mbgClampInt(rh));
    }
    return applyFit(rect, area, config, devicePixelRatio);
}

} // namespace MarqueeBoardGeometry
