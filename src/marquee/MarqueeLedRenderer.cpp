#include "marquee/MarqueeLedRenderer.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace {
const QColor kMarqueeDefaultLit(200, 255, 80);

// The installed family equal to name ignoring case, as the database writes it.
QString mlrInstalledFamily(const QString &name)
{
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        if (family.compare(name, Qt::CaseInsensitive) == 0)
            return family;
    }
    return {};
}
} // namespace

int marqueeRound(double value)
{
    return int(std::lround(value));
}

QColor marqueeOpaqueColor(const QColor &color, const QColor &fallback)
{
    QColor c = color.isValid() ? color : fallback;
    c.setAlpha(255);
    return c;
}

QString MarqueeLedRenderer::pickUiFontFamily()
{
    // The usual Japanese UI faces first; on a system with none of them the
    // application's own font (a CJK face where one is installed) is used.
    static const char *const candidates[] = {"Yu Gothic UI", "Meiryo UI", "Meiryo", "Yu Gothic", "Segoe UI",
                                             "MS UI Gothic"};
    for (const char *candidate : candidates) {
        const QString found = mlrInstalledFamily(QString::fromLatin1(candidate));
        if (!found.isEmpty())
            return found;
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString family = QGuiApplication::font().family();
        if (!family.isEmpty())
            return family;
    }
    return QStringLiteral("Sans Serif");
}

QString MarqueeLedRenderer::resolveFontFamily(const QString &requested)
{
    const QString name = requested.trimmed();
    if (name.isEmpty())
        return pickUiFontFamily();
    const QString found = mlrInstalledFamily(name);
    return found.isEmpty() ? pickUiFontFamily() : found;
}

QImage MarqueeLedRenderer::rasterize(const QString &text, int rows, const QString &fontFamily) const
{
    QFont font(resolveFontFamily(fontFamily));
    font.setPixelSize(std::max(rows, 8));
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferBitmap | QFont::NoAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setWeight(QFont::Bold);
    const QFontMetrics fm(font);
    const int width = std::max(fm.horizontalAdvance(text) + 2, 1);
    const int canvasHeight = std::max(fm.height(), rows);
    QImage canvas(width, canvasHeight, QImage::Format_Grayscale8);
    canvas.fill(0);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(1, 0, width, canvasHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    const int outRows = std::max(rows, 1);
    QImage out(width, outRows, QImage::Format_Grayscale8);
    out.fill(0);
    const int diff = canvasHeight - outRows;
    const int skip = diff >= 2 ? diff / 2 : 0;
    for (int y = 0; y < outRows; ++y) {
        const int sy = y + skip;
        if (sy < 0 || sy >= canvasHeight)
            continue;
        const uchar *src = canvas.constScanLine(sy);
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = src[x] > 96 ? 255 : 0;
    }
    return out;
}

QPixmap MarqueeLedRenderer::buildLedPixmap(const QImage &raster, const QColor &color,
                                           const MarqueeLedMetrics &metrics) const
{
    if (raster.isNull() || raster.width() <= 0 || raster.height() <= 0)
        return {};
    const QColor lit = marqueeOpaqueColor(color, kMarqueeDefaultLit);
    QColor glow = lit;
    glow.setAlpha(metrics.dotSize >= 4 ? 70 : 40);
    const int pitch = metrics.pitch();
    // One dot (glow beneath, rounded square on top) is drawn once into a
    // sprite with a pixel of margin for the glow, then stamped at every lit
    // position: the same picture as drawing each dot, at a fraction of the
    // cost for lines of tens of thousands of dots.
    const int ds = metrics.dotSize;
    QImage sprite(ds + 2, ds + 2, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    {
        QPainter sp(&sprite);
        sp.setRenderHint(QPainter::Antialiasing, true);
        sp.setPen(Qt::NoPen);
        if (ds >= 3) {
            sp.setBrush(glow);
            sp.drawEllipse(QRectF(1 - 0.4, 1 - 0.4, ds + 0.8, ds + 0.8));
        }
        sp.setBrush(lit);
        const double radius = 0.35 * ds;
        sp.drawRoundedRect(QRectF(1, 1, ds, ds), radius, radius);
    }
    QImage image(raster.width() * pitch, raster.height() * pitch, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        const QImage gray =
            raster.format() == QImage::Format_Grayscale8 ? raster : raster.convertToFormat(QImage::Format_Grayscale8);
        for (int j = 0; j < gray.height(); ++j) {
            const uchar *row = gray.constScanLine(j);
            for (int i = 0; i < gray.width(); ++i) {
                if (row[i] != 0)
                    p.drawImage(i * pitch - 1, j * pitch - 1, sprite);
            }
        }
    }
    return QPixmap::fromImage(std::move(image));
}

QPixmap MarqueeLedRenderer::renderLine(const QString &text, const QColor &color, const MarqueeLedMetrics &metrics,
                                       int scalePercent, const QString &fontFamily)
{
    if (text.isEmpty())
        return {};
    const QRgb rgb = marqueeOpaqueColor(color, kMarqueeDefaultLit).rgb();
    const int scale = std::clamp(scalePercent, 90, 200);
    const QString family = resolveFontFamily(fontFamily);
    for (int i = 0; i < m_cache.size(); ++i) {
        const CacheEntry &e = m_cache.at(i);
        if (e.text == text && e.rgb == rgb && e.rows == metrics.rows && e.dotSize == metrics.dotSize
            && e.dotGap == metrics.dotGap && e.scalePercent == scale && e.fontFamily == family) {
            if (i != 0)
                m_cache.move(i, 0);
            return m_cache.first().pixmap;
        }
    }
    const QImage raster = rasterize(text, metrics.rows, family);
    CacheEntry entry;
    entry.text = text;
    entry.rgb = rgb;
    entry.rows = metrics.rows;
    entry.dotSize = metrics.dotSize;
    entry.dotGap = metrics.dotGap;
    entry.scalePercent = scale;
    entry.fontFamily = family;
    entry.pixmap = buildLedPixmap(raster, QColor::fromRgb(rgb), metrics);
    m_cache.prepend(entry);
    while (m_cache.size() > kCacheCapacity)
        m_cache.removeLast();
    return entry.pixmap;
}

QPixmap MarqueeLedRenderer::renderSegments(const QList<MarqueeLedSegment> &segments, const MarqueeLedMetrics &metrics,
                                           int scalePercent, const QString &fontFamily)
{
    QList<QPixmap> pieces;
    int totalWidth = 0;
    int tallest = 0;
    for (const MarqueeLedSegment &segment : segments) {
        if (segment.text.isEmpty())
            continue;
        const QPixmap piece = renderLine(segment.text, segment.color, metrics, scalePercent, fontFamily);
        if (piece.isNull())
            continue;
        pieces.append(piece);
        totalWidth += piece.width();
        tallest = std::max(tallest, piece.height());
    }
    if (pieces.isEmpty())
        return {};
    if (pieces.size() == 1)
        return pieces.first();
    QPixmap joined(std::max(totalWidth, 1), std::max(tallest, 1));
    joined.fill(Qt::transparent);
    QPainter p(&joined);
    int x = 0;
    for (const QPixmap &piece : std::as_const(pieces)) {
        const int diff = tallest - piece.height();
        p.drawPixmap(x, diff >= 2 ? diff / 2 : 0, piece);
        x += piece.width();
    }
    return joined;
}

QColor marqueeSpanColor(const MarqueeConfig &config, MarqueeMessageType messageType, MarqueeSpanRole role)
{
    if (config.highlightWarnings
        && (messageType == MarqueeMessageType::Warning || messageType == MarqueeMessageType::Error))
        return marqueeOpaqueColor(config.warningColor, QColor(255, 80, 70));
    switch (role) {
    case MarqueeSpanRole::Number:
        if (config.highlightNumbers)
            return marqueeOpaqueColor(config.numberColor, QColor(80, 220, 255));
        break;
    case MarqueeSpanRole::PcName:
        if (config.highlightPcNames)
            return marqueeOpaqueColor(config.pcNameColor, QColor(255, 220, 80));
        break;
    case MarqueeSpanRole::FileName:
        if (config.highlightFileNames)
            return marqueeOpaqueColor(config.fileNameColor, QColor(240, 255, 240));
        break;
    case MarqueeSpanRole::FolderName:
        if (config.highlightFolderNames)
            return marqueeOpaqueColor(config.folderNameColor, QColor(255, 170, 70));
        break;
    case MarqueeSpanRole::Warning:
        if (config.highlightWarnings)
            return marqueeOpaqueColor(config.warningColor, QColor(255, 80, 70));
        break;
    case MarqueeSpanRole::Plain:
        break;
    }
    return marqueeOpaqueColor(config.textColor, kMarqueeDefaultLit);
}

int marqueeFontLinePixelSize(int slotHeight)
{
    if (slotHeight < 13)
        return 10;
    int pixelSize = marqueeRound(0.72 * slotHeight);
    if (pixelSize < 10)
        pixelSize = 10;
    if (pixelSize > slotHeight - 2)
        pixelSize = slotHeight - 2;
    return pixelSize;
}

QPixmap marqueeRenderFontLine(const QList<MarqueeTextSpan> &spans, const MarqueeConfig &config,
                              MarqueeMessageType messageType, int slotHeight)
{
    const int pixelSize = marqueeFontLinePixelSize(slotHeight);
    QFont font(MarqueeLedRenderer::resolveFontFamily(config.fontFamily));
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setWeight(QFont::Bold);
    const QFontMetrics fm(font);
    int width = 6;
    for (const MarqueeTextSpan &span : spans) {
        if (!span.text.isEmpty())
            width += fm.horizontalAdvance(span.text);
    }
    if (width <= 6)
        return {};
    const int height = std::max(fm.height() + 2, slotHeight);
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    int x = 1;
    for (const MarqueeTextSpan &span : spans) {
        if (span.text.isEmpty())
            continue;
        const int advance = fm.horizontalAdvance(span.text);
        const QRect r(x, 0, advance + 4, height);
        if (config.backgroundMode != 0) {
            p.setPen(QColor(0, 0, 0, 200));
            p.drawText(r.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, span.text);
        }
        p.setPen(marqueeSpanColor(config, messageType, span.role));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, span.text);
        x += advance;
    }
    return pixmap;
}
