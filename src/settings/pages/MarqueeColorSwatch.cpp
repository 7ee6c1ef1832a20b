#include "settings/pages/MarqueeColorSwatch.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QLabel *makeMarqueeColorSwatch(QWidget *parent)
{
    auto *swatch = new QLabel(parent);
    swatch->setFixedSize(22, 22);
    swatch->setFrameShape(QFrame::StyledPanel);
    swatch->setAutoFillBackground(false);
    return swatch;
}

QWidget *makeMarqueeColorRow(QLabel *swatch, QPushButton *button)
{
    auto *row = new QWidget(button->parentWidget());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    swatch->setParent(row);
    button->setParent(row);
    layout->addWidget(swatch);
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

QWidget *makeMarqueeHighlightRow(QCheckBox *check, QLabel *swatch, QPushButton *button)
{
    auto *line = new QWidget(check->parentWidget());
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    check->setParent(line);
    layout->addWidget(check, 1);
    button->setParent(line);
    layout->addWidget(makeMarqueeColorRow(swatch, button));
    return line;
}

void setMarqueeColorSwatch(QLabel *swatch, const QColor &color)
{
    if (!swatch)
        return;
    QColor opaque = color.isValid() ? color : QColor(Qt::black);
    opaque.setAlpha(255);
    swatch->setProperty("marqueeColor", opaque);
    swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #666;").arg(opaque.name(QColor::HexRgb)));
}

QColor marqueeColorFromSwatch(const QLabel *swatch, const QColor &fallback)
{
    if (!swatch)
        return fallback;
    const QVariant value = swatch->property("marqueeColor");
    if (!value.isValid() || !value.canConvert<QColor>())
        return fallback;
    QColor color = value.value<QColor>();
    if (!color.isValid())
        return fallback;
    color.setAlpha(255);
    return color;
}
