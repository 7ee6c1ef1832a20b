#include "marquee/MarqueeAppearancePreview.h"

#include "marquee/MarqueeBackgrounds.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

MarqueeAppearancePreview::MarqueeAppearancePreview(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MarqueeAppearancePreview::sizeHint() const
{
    return {360, 84};
}

QSize MarqueeAppearancePreview::minimumSizeHint() const
{
    return {160, 84};
}

bool MarqueeAppearancePreview::sameLook(const MarqueeConfig &a, const MarqueeConfig &b)
{
    return a.showBorder == b.showBorder && a.borderThickness == b.borderThickness
        && a.roundedCorners == b.roundedCorners && a.cornerRadius == b.cornerRadius
        && a.fontScalePercent == b.fontScalePercent && a.textColor == b.textColor
        && a.backgroundColor == b.backgroundColor && a.borderColor == b.borderColor && a.textMode == b.textMode
        && a.fontFamily == b.fontFamily && a.backgroundMode == b.backgroundMode
        && a.backgroundSource == b.backgroundSource && a.builtInBackgroundId == b.builtInBackgroundId
        && a.backgroundImagePath == b.backgroundImagePath && a.imageFit == b.imageFit
        && a.backgroundOpacityPercent == b.backgroundOpacityPercent && a.highlightNumbers == b.highlightNumbers
        && a.numberColor == b.numberColor && a.highlightPcNames == b.highlightPcNames
        && a.pcNameColor == b.pcNameColor && a.highlightFileNames == b.highlightFileNames
        && a.fileNameColor == b.fileNameColor && a.highlightFolderNames == b.highlightFolderNames
        && a.folderNameColor == b.folderNameColor && a.highlightWarnings == b.highlightWarnings
        && a.warningColor == b.warningColor;
}

void MarqueeAppearancePreview::setConfig(const MarqueeConfig &config)
{
    if (sameLook(m_config, config)) {
        m_config = config;
        return;
    }
    const QString oldImage = marqueeResolveBackgroundImagePath(m_config);
    m_config = config;
    const QString image = marqueeResolveBackgroundImagePath(m_config);
    if (image != oldImage || (m_background.isNull() && !image.isEmpty())) {
        m_background = QPixmap();
        m_backgroundMissing = false;
        if (!image.isEmpty() && QFileInfo(image).isFile())
            m_background.load(image);
        m_backgroundMissing = !image.isEmpty() && m_background.isNull() && m_config.backgroundSource == 1;
    }
    ++m_redrawRequests;
    update();
}

void MarqueeAppearancePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const MarqueeConfig &c = m_config;
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = c.roundedCorners ? std::clamp(c.cornerRadius, 0, 40) : 0;
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);

    // Transparent boards are shown over a neutral checker so the mode is visible.
    if (c.backgroundMode == 1) {
        painter.save();
        painter.setClipPath(shape);
        const int cell = 8;
        for (int y = 0; y < height(); y += cell)
            for (int x = 0; x < width(); x += cell)
                painter.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? QColor(90, 90, 90) : QColor(60, 60, 60));
        painter.restore();
    } else {
        painter.fillPath(shape, c.backgroundColor.isValid() ? c.backgroundColor : QColor(Qt::black));
        if (c.backgroundMode == 2 && !m_background.isNull()) {
            painter.save();
            painter.setClipPath(shape);
            painter.setOpacity(std::clamp(c.backgroundOpacityPercent, 0, 100) / 100.0);
            const QRect r = rect();
            switch (c.imageFit) {
            case 1:
                painter.drawPixmap(r.center() - m_background.rect().center(), m_background);
                break;
            case 2: {
                const QSize fitted = m_background.size().scaled(r.size(), Qt::KeepAspectRatio);
                QRect target(QPoint(0, 0), fitted);
                target.moveCenter(r.center());
                painter.drawPixmap(target, m_background);
                break;
            }
            case 3:
                painter.drawTiledPixmap(r, m_background);
                break;
            default:
                painter.drawPixmap(r, m_background);
                break;
            }
            painter.restore();
        }
    }

    QFont font = this->font();
    if (!c.fontFamily.isEmpty())
        font.setFamily(c.fontFamily);
    if (c.textMode == 0)
        font.setStyleHint(QFont::Monospace);
    const int lineHeight = std::max(1, (height() - 12) / 2);
    const int scale = std::clamp(c.fontScalePercent, c.textMode == 1 ? 50 : 90, 200);
    font.setPixelSize(std::clamp(int(lineHeight * 0.62 * scale / 100.0), 8, lineHeight));
    painter.setFont(font);

    struct Span
    {
        QString text;
        QColor color;
    };
    const QColor base = c.textColor.isValid() ? c.textColor : QColor(200, 255, 80);
    auto pick = [&](bool on, const QColor &color) { return on && color.isValid() ? color : base; };
    const QList<Span> first = {
        {tr("転送中 "), base},
        {QStringLiteral("42%  128 MB/s"), pick(c.highlightNumbers, c.numberColor)},
        {QStringLiteral("  "), base},
        {QStringLiteral("PC-LIVING"), pick(c.highlightPcNames, c.pcNameColor)},
    };
    const QList<Span> second = {
        {QStringLiteral("recording.ts"), pick(c.highlightFileNames, c.fileNameColor)},
        {QStringLiteral(" → "), base},
        {tr("録画/ドラマ"), pick(c.highlightFolderNames, c.folderNameColor)},
        {QStringLiteral("  "), base},
        {tr("警告: 残り容量わずか"), pick(c.highlightWarnings, c.warningColor)},
    };
    const QFontMetrics metrics(font);
    auto drawLine = [&](const QList<Span> &spans, int top) {
        int x = 10 + std::max(0, c.showBorder ? c.borderThickness : 0);
        const int baseline = top + (lineHeight + metrics.ascent() - metrics.descent()) / 2;
        for (const Span &span : spans) {
            painter.setPen(span.color);
            painter.drawText(x, baseline, span.text);
            x += metrics.horizontalAdvance(span.text);
        }
    };
    painter.save();
    painter.setClipPath(shape);
    drawLine(first, 6);
    drawLine(second, 6 + lineHeight);
    painter.restore();

    if (c.showBorder && c.borderThickness > 0) {
        const qreal w = std::clamp(c.borderThickness, 0, 10);
        QPen pen(c.borderColor.isValid() ? c.borderColor : QColor(80, 80, 80), w);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF inner = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        painter.drawRoundedRect(inner, radius, radius);
    }
    if (m_backgroundMissing) {
        painter.setPen(QColor(255, 80, 70));
        painter.drawText(rect().adjusted(0, 0, -6, -2), Qt::AlignRight | Qt::AlignBottom, tr("背景画像が見つかりません"));
    }
}
