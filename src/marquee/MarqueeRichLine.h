#pragma once

#include <QList>
#include <QString>

// Colour roles of the pieces of a board line. Every role but Plain has its
// own switch and colour in MarqueeConfig; the renderer picks the colour.
enum class MarqueeSpanRole : int {
    Plain = 0,
    Number = 1,
    PcName = 2,
    FileName = 3,
    FolderName = 4,
    Warning = 5,
};

struct MarqueeTextSpan
{
    QString text;
    MarqueeSpanRole role = MarqueeSpanRole::Plain;
};

// A board line cut into coloured spans. Built through marqueePushSpan and
// marqueePushSep it never holds an empty span nor two neighbours of one role.
struct MarqueeRichLine
{
    QList<MarqueeTextSpan> spans;

    QString text() const
    {
        QString joined;
        for (const MarqueeTextSpan &span : spans)
            joined += span.text;
        return joined;
    }
};

// One text key per rich line ("role:text\n" per span): two lines with equal
// keys draw the same, which is how the queue and the board tell a change.
QString marqueeRichCacheKey(const MarqueeRichLine &line);
