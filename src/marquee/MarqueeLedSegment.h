#pragma once

#include <QColor>
#include <QString>

// One single-coloured piece of a dot-text line; an invalid colour means the
// default lit colour.
struct MarqueeLedSegment
{
    QString text;
    QColor color;
};
