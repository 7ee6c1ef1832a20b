#pragma once

#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeLedMetrics.h"
#include "marquee/MarqueeLedSegment.h"
#include "marquee/MarqueeMessage.h"

#include <QImage>
#include <QList>
#include <QPixmap>

// Dot-matrix text: a bold bitmap raster of the text, then one rounded lit
// dot (with a soft glow from dot size 3) per set raster pixel. Rendered
// lines stay in a 32-entry most-recently-used cache, so a scrolling board
// and a progress line whose numbers change re-render next to nothing.
class MarqueeLedRenderer
{
public:
    struct CacheEntry
    {
        QString text;
        QRgb rgb = 0;
        int rows = 0;
        int dotSize = 0;
        int dotGap = 0;
        int scalePercent = 100;
        QString fontFamily;
        QPixmap pixmap;
    };

    static constexpr int kCacheCapacity = 32;

    static QString pickUiFontFamily();
    static QString resolveFontFamily(const QString &requested);

    QImage rasterize(const QString &text, int rows, const QString &fontFamily) const;
    QPixmap buildLedPixmap(const QImage &raster, const QColor &color, const MarqueeLedMetrics &metrics) const;
    QPixmap renderLine(const QString &text, const QColor &color, const MarqueeLedMetrics &metrics, int scalePercent,
                       const QString &fontFamily);
    QPixmap renderSegments(const QList<MarqueeLedSegment> &segments, const MarqueeLedMetrics &metrics,
                           int scalePercent, const QString &fontFamily);
    void clear() { m_cache.clear(); }

    const QList<CacheEntry> &cache() const { return m_cache; }

private:
    QList<CacheEntry> m_cache; // most recently used first
};

// The colour of a span: warnings and errors all in the warning colour when
// highlighted, else by role and its highlight switch; always opaque.
QColor marqueeSpanColor(const MarqueeConfig &config, MarqueeMessageType messageType, MarqueeSpanRole role);

// A line in the normal font (antialiased bold, shadowed over see-through or
// image boards); null when there is nothing to draw.
QPixmap marqueeRenderFontLine(const QList<MarqueeTextSpan> &spans, const MarqueeConfig &config,
                              MarqueeMessageType messageType, int slotHeight);

// Pixel size of the normal font for a slot height.
int marqueeFontLinePixelSize(int slotHeight);

// Rounds halves away from zero, as every size derived on the board does.
int marqueeRound(double value);
// A config colour, or its fallback when invalid, made opaque.
QColor marqueeOpaqueColor(const QColor &color, const QColor &fallback);
