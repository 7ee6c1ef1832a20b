#include "mainwindow/FittingStatusBar.h"

#include <QFontMetrics>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

struct Span
{
    qsizetype start = 0;
    qsizetype length = 0;
};

// Marks that end a quoted part or a path written into a sentence.
bool closesPath(QChar c)
{
    return c == u'」' || c == u'』' || c == u'”' || c == u'"' || c == u'。' || c == u'）';
}

// The parts of `text` that may be shortened: what stands between quotes,
// and paths that begin a word. They never overlap.
QList<Span> shortenableSpans(const QString &text)
{
    static const QList<std::pair<QChar, QChar>> quotes = {
        {u'「', u'」'}, {u'『', u'』'}, {u'“', u'”'}, {u'"', u'"'}};
    QList<Span> spans;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        bool taken = false;
        for (const auto &[open, close] : quotes) {
            if (c != open)
                continue;
            const qsizetype end = text.indexOf(close, i + 1);
            if (end > i + 1) {
                spans.append({i + 1, end - i - 1});
                i = end + 1;
                taken = true;
            }
            break;
        }
        if (taken)
            continue;
        const bool wordStart = i == 0 || text.at(i - 1).isSpace() || text.at(i - 1) == u':' || text.at(i - 1) == u'：';
        if (c == u'/' && wordStart) {
            qsizetype end = i + 1;
            while (end < text.size() && !closesPath(text.at(end)))
                ++end;
            if (end - i > 1) {
                spans.append({i, end - i});
                i = end;
                continue;
            }
        }
        ++i;
    }
    return spans;
}

} // namespace

FittingStatusBar::FittingStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this, &FittingStatusBar::onMessageChanged);
}

QString FittingStatusBar::fitted(const QString &text, const QFontMetrics &metrics, int width)
{
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= width)
        return text;
    QString result = text;
    QList<Span> spans = shortenableSpans(text);
    // Longest first: a long path gives up its middle before a short name.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < spans.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return metrics.horizontalAdvance(text.mid(spans.at(a).start, spans.at(a).length))
               > metrics.horizontalAdvance(text.mid(spans.at(b).start, spans.at(b).length));
    });
    const int ellipsisWidth = metrics.horizontalAdvance(QStringLiteral("…"));
    for (const qsizetype index : std::as_const(order)) {
        const Span span = spans.at(index);
        const QString part = result.mid(span.start, span.length);
        QString shortened = part;
        // Text widths do not quite add up (kerning, rounding): shortened
        // again by what is still over, a few times at most.
        for (int attempt = 0; attempt < 4; ++attempt) {
            QString candidate = result;
            candidate.replace(span.start, span.length, shortened);
            const int over = metrics.horizontalAdvance(candidate) - width;
            if (over <= 0)
                break;
            const int room = std::max(metrics.horizontalAdvance(shortened) - over, ellipsisWidth);
            const QString next = metrics.elidedText(part, Qt::ElideMiddle, room);
            shortened = next.isEmpty() ? QStringLiteral("…") : next;
            if (room == ellipsisWidth)
                break;
        }
        result.replace(span.start, span.length, shortened);
        const qsizetype shift = shortened.size() - span.length;
        for (Span &other : spans) {
            if (other.start > span.start)
                other.start += shift;
        }
        spans[index].length = shortened.size();
        if (metrics.horizontalAdvance(result) <= width)
            return result;
    }
    // Not even the sentence fits: cut at its end, the whole in the tooltip.
    return metrics.elidedText(result, Qt::ElideRight, width);
}

QRect FittingStatusBar::messageArea() const
{
    // As QStatusBar places its message: from 6 px to 2 px before the first
    // visible permanent widget (while a message shows, the only widgets
    // shown), or to the size grip, or 12 px before the right edge.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int left = 6;
    int right = width() - 12;
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (!child->isVisible() || child->isWindow())
            continue;
        if (qobject_cast<QSizeGrip *>(child)) {
            if (rightToLeft)
                left = std::max(left, child->x() + child->width());
            else
                right = std::min(right, child->x());
            continue;
        }
        if (currentMessage().isEmpty())
            continue;
        if (rightToLeft)
            left = std::max(left, child->x() + child->width() + 2);
        else
            right = std::min(right, child->x() - 2);
    }
    return QRect(left, 0, std::max(0, right - left), height());
}

QString FittingStatusBar::shownMessage() const
{
    const QString message = currentMessage();
    return message.isEmpty() ? message : fitted(message, fontMetrics(), messageArea().width());
}

void FittingStatusBar::paintEvent(QPaintEvent *event)
{
    QStatusBar::paintEvent(event);
    const QString message = currentMessage();
    if (message.isEmpty())
        return;
    const QRect area = messageArea();
    const QString shown = fitted(message, fontMetrics(), area.width());
    if (shown == message)
        return;
    // The bar painted the whole message, cut where its room ends: painted
    // over with the bar's own background (the window's, and the theme's
    // panel over it), then the fitted message.
    QPainter painter(this);
    painter.setClipRect(area.intersected(event->rect()));
    painter.fillRect(area, palette().brush(backgroundRole()));
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(area, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void FittingStatusBar::onMessageChanged(const QString &message)
{
    // The whole message stays readable where it had to be shortened.
    setToolTip(message);
}
