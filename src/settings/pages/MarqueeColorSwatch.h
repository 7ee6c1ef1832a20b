#pragma once

#include <QColor>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

// The colour swatches of the marquee section. A swatch is the only store of
// its colour: the colour lives in the label's "marqueeColor" property, always
// opaque, and is painted as the label's background.
QLabel *makeMarqueeColorSwatch(QWidget *parent);
QWidget *makeMarqueeColorRow(QLabel *swatch, QPushButton *button);
QWidget *makeMarqueeHighlightRow(QCheckBox *check, QLabel *swatch, QPushButton *button);
void setMarqueeColorSwatch(QLabel *swatch, const QColor &color);
QColor marqueeColorFromSwatch(const QLabel *swatch, const QColor &fallback);
