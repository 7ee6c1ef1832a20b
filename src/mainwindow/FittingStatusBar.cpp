#include "mainwindow/FittingStatusBar.h"

#include "app/FittedText.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

FittingStatusBar::FittingStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this, &FittingStatusBar::onMessageChanged);
}

QString FittingStatusBar::fitted(const QString &text, const QFontMetrics &metrics, int width)
{
    return FittedText::fitted(text, metrics, width);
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
