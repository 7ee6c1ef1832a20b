#include "app/WholeTextLabel.h"

#include "app/FittedText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRect>
#include <QResizeEvent>

#include <algorithm>
#include <climits>

namespace {
// The least width a label asks for, in average characters.
constexpr int LeastCharacters = 12;
} // namespace

WholeTextLabel::WholeTextLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setWholeText(text);
}

void WholeTextLabel::setWholeText(const QString &text)
{
    m_whole = text;
    refit();
}

QSize WholeTextLabel::minimumSizeHint() const
{
    QSize least = QLabel::minimumSizeHint();
    least.setWidth(std::min(least.width(), fontMetrics().averageCharWidth() * LeastCharacters));
    return least;
}

void WholeTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refit();
}

void WholeTextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}

void WholeTextLabel::refit()
{
    const int width = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
    // Wrapped at its spaces (and anywhere in Japanese) the text may fit as
    // it is; only a part that no line can hold is shortened.
    const QFontMetrics metrics = fontMetrics();
    const bool wraps =
        width > 0 && metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, m_whole).width() <= width;
    const QString shown = wraps ? m_whole : FittedText::partsWithin(m_whole, metrics, width);
    setText(shown);
    setToolTip(shown == m_whole ? QString() : m_whole);
}
