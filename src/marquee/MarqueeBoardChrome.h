#pragma once

#include "marquee/MarqueeConfig.h"

class QPainter;
class QPixmap;
class QRect;

// The board's background (colour, see-through or image) and frame, shared
// by the board widget and the settings page's preview.
void marqueePaintBoardChrome(QPainter *painter, const QRect &rect, const MarqueeConfig &config,
                             const QPixmap *backgroundImage);
