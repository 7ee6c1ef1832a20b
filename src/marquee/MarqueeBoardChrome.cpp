#include "marquee/MarqueeBoardChrome.h"

#include "marquee/MarqueeLedRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

void marqueePaintBoardChrome(QPainter *painter, const QRect &rect, const MarqueeConfig &config,
                             const QPixmap *backgroundImage)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->save();
    const int shorter = std::min(rect.width(), rect.height());
    int r = 0;
    if (config.roundedCorners && shorter >= 2)
        r = std::min(std::clamp(config.cornerRadius, 0, 40), shorter / 2);
    painter->setRenderHint(QPainter::Antialiasing, r > 0);
    QPainterPath outline;
    if (r > 0)
        outline.addRoundedRect(QRectF(rect), r, r);
    else
        outline.addRect(QRectF(rect));
    painter->setClipPath(outline);

    const int opacityPercent = std::clamp(config.backgroundOpacityPercent, 0, 100);
    const bool haveImage = backgroundImage && !backgroundImage->isNull();
    if (config.backgroundMode == 1) {
        // see-through: nothing behind the lines
    } else if (config.backgroundMode == 2 && haveImage) {
        const double o = opacityPercent / 100.0;
        if (o > 0) {
            const QPixmap &image = *backgroundImage;
            const int cx = (rect.left() + rect.right()) / 2;
            const int cy = (rect.top() + rect.bottom()) / 2;
            painter->setOpacity(o);
            switch (config.imageFit) {
            case 1:
                painter->drawPixmap(cx - image.width() / 2, cy - image.height() / 2, image);
                break;
            case 2: {
                const QPixmap scaled = image.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                painter->drawPixmap(cx - scaled.width() / 2, cy - scaled.height() / 2, scaled);
                break;
            }
            case 3:
                painter->drawTiledPixmap(rect, image);
                break;
            default:
                painter->drawPixmap(rect, image);
                break;
            }
            painter->setOpacity(1.0);
            painter->fillPath(outline, QColor(0, 0, 0, 110));
        }
    } else {
        QColor fill = config.backgroundColor.isValid() ? config.backgroundColor : QColor(Qt::black);
        fill.setAlpha(marqueeRound(opacityPercent * 255.0 / 100.0));
        painter->fillPath(outline, fill);
    }
    painter->setClipping(false);

    if (config.showBorder && config.borderThickness >= 1) {
        const int t = std::min(config.borderThickness, 10);
        QPen pen(marqueeOpaqueColor(config.borderColor, QColor(80, 80, 80)), t, Qt::SolidLine, Qt::SquareCap,
                 Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const double inset = t / 2.0;
        const QRectF frame = QRectF(rect).adjusted(inset, inset, -inset, -inset);
        if (r > 0)
            painter->drawRoundedRect(frame, r, r);
        else
            painter->drawRect(frame);
    }
    painter->restore();
}
