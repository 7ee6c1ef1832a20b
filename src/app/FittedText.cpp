#include "app/FittedText.h"

#include <QFontMetrics>
#include <QList>

#include <algorithm>
#include <utility>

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

// `part` shortened in its middle so that `whole` with it in place of the
// span measures at most `width`; a few tries, as text widths do not quite
// add up (kerning, rounding).
QString shortenedToFit(const QString &whole, const Span &span, const QFontMetrics &metrics, int width)
{
    const QString part = whole.mid(span.start, span.length);
    const int ellipsisWidth = metrics.horizontalAdvance(QStringLiteral("…"));
    QString shortened = part;
    for (int attempt = 0; attempt < 4; ++attempt) {
        QString candidate = whole;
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
    return shortened;
}

} // namespace

QString FittedText::fitted(const QString &text, const QFontMetrics &metrics, int width)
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
    for (const qsizetype index : std::as_const(order)) {
        const Span span = spans.at(index);
        const QString shortened = shortenedToFit(result, span, metrics, width);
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

QString FittedText::partsWithin(const QString &text, const QFontMetrics &metrics, int width)
{
    if (text.isEmpty() || width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    QString result = text;
    const QList<Span> spans = shortenableSpans(text);
    // From the last, so the earlier spans keep their places.
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
        const Span span = *it;
        const QString part = result.mid(span.start, span.length);
        if (metrics.horizontalAdvance(part) <= width)
            continue;
        result.replace(span.start, span.length, shortenedToFit(part, Span{0, part.size()}, metrics, width));
    }
    return result;
}
