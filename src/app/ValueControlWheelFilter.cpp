#include "app/ValueControlWheelFilter.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
constexpr auto ValueControlWheelFilterName = "ValueControlWheelFilter";

void keepValueControlFromWheelFocus(QWidget *widget)
{
    if (widget->focusPolicy() == Qt::WheelFocus && ValueControlWheelFilter::isValueControl(widget))
        widget->setFocusPolicy(Qt::StrongFocus);
}

// The focus inside the control (an editable combo's or a spin box's line
// edit) is the control's own.
bool valueControlHasFocus(const QWidget *control)
{
    if (control->hasFocus())
        return true;
    const QWidget *focus = QApplication::focusWidget();
    return focus && control->isAncestorOf(focus);
}

// As QAbstractScrollArea chooses the scroll bar for a wheel.
Qt::Orientation wheelOrientation(const QWheelEvent *wheel)
{
    QPoint delta = wheel->angleDelta();
    if (delta.isNull())
        delta = wheel->pixelDelta();
    return qAbs(delta.x()) > qAbs(delta.y()) ? Qt::Horizontal : Qt::Vertical;
}
} // namespace

ValueControlWheelFilter::ValueControlWheelFilter(QObject *parent)
    : QObject(parent)
{
    setObjectName(QLatin1String(ValueControlWheelFilterName));
}

void ValueControlWheelFilter::install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app
        || app->findChild<ValueControlWheelFilter *>(QLatin1String(ValueControlWheelFilterName),
                                                     Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ValueControlWheelFilter(app));
    const QWidgetList existing = QApplication::allWidgets();
    for (QWidget *widget : existing)
        keepValueControlFromWheelFocus(widget);
}

bool ValueControlWheelFilter::isValueControl(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    return qobject_cast<const QAbstractSlider *>(widget) && !qobject_cast<const QScrollBar *>(widget);
}

QAbstractScrollArea *ValueControlWheelFilter::scrollingAreaAround(const QWidget *widget, Qt::Orientation orientation)
{
    for (QWidget *parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent); area && area->isEnabled()) {
            // A range counts even at its end: a wheel that reached the end of
            // the page must not go on into the control under the pointer.
            const QScrollBar *bar =
                orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
            if (bar && bar->isEnabled() && bar->maximum() > bar->minimum())
                return area;
        }
        if (parent->isWindow())
            break;
    }
    return nullptr;
}

bool ValueControlWheelFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::Show) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (type != QEvent::Wheel) {
        keepValueControlFromWheelFocus(widget);
        return QObject::eventFilter(watched, event);
    }
    // A wheel over a control's line edit that the edit did not take comes
    // here next with the control as the receiver.
    if (!isValueControl(widget) || valueControlHasFocus(widget))
        return QObject::eventFilter(watched, event);
    auto *wheel = static_cast<QWheelEvent *>(event);
    QAbstractScrollArea *area = scrollingAreaAround(widget, wheelOrientation(wheel));
    // Nothing around it scrolls (a dialog, a settings page that fits): the
    // wheel does nothing rather than turn a setting the pointer rests on.
    if (!area) {
        wheel->accept();
        return true;
    }
    // The area scrolls through its viewport, as when the wheel is over an
    // empty part of it (a view's own wheel handling included).
    QWidget *viewport = area->viewport();
    QWheelEvent handed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                       wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                       wheel->inverted(), wheel->source(), wheel->pointingDevice());
    handed.setTimestamp(wheel->timestamp());
    QCoreApplication::sendEvent(viewport, &handed);
    // Taken even when the area is at its end: the value stays.
    wheel->accept();
    return true;
}
