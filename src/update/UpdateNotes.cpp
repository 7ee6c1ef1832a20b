#include "update/UpdateNotes.h"

#include <QRegularExpression>

// Regular expressions with lazy or unbounded parts rescan the rest of the text
// from every candidate start when the closing part never comes ("<script>"
// repeated and never closed takes quadratic time). Each step below is a
// single forward scan with the same result as the expression it names.
namespace {

// "(?is)<NAME[^>]*>.*?</NAME>" removed.
QString updateNotesRemoveElement(const QString &text, QLatin1String name)
{
    const QString open = QLatin1Char('<') + name;
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos, Qt::CaseInsensitive);
        if (start < 0)
            break;
        const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), start + open.size());
        if (tagEnd < 0)
            break; // no '>' further on: no later start can match either
        const qsizetype closeAt = text.indexOf(close, tagEnd + 1, Qt::CaseInsensitive);
        if (closeAt < 0)
            break; // no closing tag further on: nothing later matches either
        out += QStringView(text).mid(pos, start - pos);
        pos = closeAt + close.size();
    }
    out += QStringView(text).mid(pos);
    return out;
}

bool updateNotesIsSpace(QChar c)
{
    // \s without Unicode properties: ASCII white space.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

// "\[([^\]]+)\]\((https://[^\s\)]+)\)" replaced by "\1 (\2)".
QString updateNotesRewriteLinks(const QString &text)
{
    static const QString scheme = QStringLiteral("https://");
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break; // no ']' further on
        // Every '[' between `open` and `close` meets the same ']' and the
        // same continuation, so a failure here fails them all.
        bool matched = false;
        qsizetype end = -1;
        if (close > open + 1 && close + 1 < text.size() && text.at(close + 1) == QLatin1Char('(')
            && QStringView(text).mid(close + 2).startsWith(scheme)) {
            qsizetype k = close + 2 + scheme.size();
            while (k < text.size() && text.at(k) != QLatin1Char(')') && !updateNotesIsSpace(text.at(k)))
                ++k;
            if (k > close + 2 + scheme.size() && k < text.size() && text.at(k) == QLatin1Char(')')) {
                matched = true;
                end = k;
            }
        }
        if (!matched) {
            pos = close > open + 1 ? close : open + 1;
            continue;
        }
        out += QStringView(text).mid(copied, open - copied);
        out += QStringView(text).mid(open + 1, close - open - 1);
        out += QStringLiteral(" (");
        out += QStringView(text).mid(close + 2, end - close - 2);
        out += QLatin1Char(')');
        copied = end + 1;
        pos = end + 1;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// "<[^>]+>" removed.
QString updateNotesRemoveTags(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        if (close == open + 1) { // "<>" is no tag; its '>' cannot end a later one
            pos = open + 1;
            continue;
        }
        // A '<' inside the span only repeats `open`'s match: leftmost wins.
        out += QStringView(text).mid(copied, open - copied);
        copied = close + 1;
        pos = close + 1;
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace

QString UpdateNotes::toPlainText(const QString &notes)
{
    QString text = updateNotesRemoveElement(notes, QLatin1String("script"));
    text = updateNotesRemoveElement(text, QLatin1String("style"));
    text = updateNotesRewriteLinks(text);
    text = updateNotesRemoveTags(text);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    static const QRegularExpression headings(QStringLiteral("(?m)^#{1,6}\\s*"));
    text.remove(headings);
    return text.trimmed();
}
