#include "app/MessageBoxKeyFilter.h"

#include "app/TextInputUtils.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>

MessageBoxKeyFilter::MessageBoxKeyFilter(QMessageBox *box)
    : QObject(box)
    , m_box(box)
{
}

bool MessageBoxKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: most events reach this filter while the box is
    // shown or being torn down, and only a key press needs the box itself.
    if (event->type() != QEvent::KeyPress || !watched || watched != m_box.data()
        || TextInputUtils::isTextEditingModeActive())
        return QObject::eventFilter(watched, event);
    // A checked cast: it yields nothing once the box's own destructor has run.
    auto *box = qobject_cast<QMessageBox *>(watched);
    if (!box)
        return QObject::eventFilter(watched, event);

    QAbstractButton *target = nullptr;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Y:
        target = box->button(QMessageBox::Yes);
        break;
    case Qt::Key_N:
        target = box->button(QMessageBox::No);
        break;
    case Qt::Key_S:
        target = box->button(QMessageBox::Save);
        break;
    case Qt::Key_D:
        target = box->button(QMessageBox::Discard);
        break;
    case Qt::Key_Escape:
        target = box->button(QMessageBox::Cancel);
        if (!target)
            target = box->button(QMessageBox::No);
        break;
    default:
        break;
    }
    if (!target)
        return QObject::eventFilter(watched, event);
    target->click();
    return true;
}
