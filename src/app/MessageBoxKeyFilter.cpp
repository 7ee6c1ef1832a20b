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
    if (!m_box || event->type() != QEvent::KeyPress || TextInputUtils::isTextEditingModeActive())
        return QObject::eventFilter(watched, event);

    QAbstractButton *target = nullptr;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Y:
        target = m_box->button(QMessageBox::Yes);
        break;
    case Qt::Key_N:
        target = m_box->button(QMessageBox::No);
        break;
    case Qt::Key_S:
        target = m_box->button(QMessageBox::Save);
        break;
    case Qt::Key_D:
        target = m_box->button(QMessageBox::Discard);
        break;
    case Qt::Key_Escape:
        target = m_box->button(QMessageBox::Cancel);
        if (!target)
            target = m_box->button(QMessageBox::No);
        break;
    default:
        break;
    }
    if (!target)
        return QObject::eventFilter(watched, event);
    target->click();
    return true;
}
