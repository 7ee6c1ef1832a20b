#pragma once

#include <QObject>

class QAbstractScrollArea;
class QWidget;

// Keeps the mouse wheel from changing a setting the user only scrolled past.
// A combo box, spin box, date/time field or slider (not a scroll bar) that
// does not have the keyboard focus hands the wheel to the nearest enclosing
// scroll area (a scrolling dock page, dialog or settings page, an item view
// holding an editor) that has something to scroll in the wheel's direction,
// and keeps its value; where nothing around it can scroll, the wheel does
// nothing. Only a control the user clicked or tabbed into takes the wheel.
//
// Qt gives such controls the focus on the wheel itself (Qt::WheelFocus),
// before any application event filter sees the wheel: each one is turned to
// Qt::StrongFocus when it is polished or shown, so only a click or Tab
// focuses it.
class ValueControlWheelFilter : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application once (later calls do nothing)
    // and takes the wheel focus from the controls that exist already.
    static void install();

    // Combo boxes, spin boxes, date/time fields and sliders; scroll bars are
    // sliders that scroll, not values, and are not among them.
    static bool isValueControl(const QWidget *widget);

    // The nearest scroll area around `widget` with a range in `orientation`;
    // null when none has one.
    static QAbstractScrollArea *scrollingAreaAround(const QWidget *widget, Qt::Orientation orientation);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ValueControlWheelFilter(QObject *parent);
};
