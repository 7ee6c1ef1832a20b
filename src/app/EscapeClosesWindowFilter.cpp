#include "app/EscapeClosesWindowFilter.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QWidget>

EscapeClosesWindowFilter::EscapeClosesWindowFilter(QWidget *host)
    : QObject(host)
    , m_host(host)
{
    qApp->installEventFilter(this);
}

EscapeClosesWindowFilter::~EscapeClosesWindowFilter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool EscapeClosesWindowFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier))
        return QObject::eventFilter(watched, event);
    // A key press travels from the focus widget up to its window until a
    // widget takes it: one that reaches the window itself was used by none.
    auto *window = static_cast<QWidget *>(watched);
    // A floating dock is a part of the main window, not a window of its own.
    if (!window->isWindow() || window == m_host || qobject_cast<QDialog *>(window)
        || qobject_cast<QDockWidget *>(window)
        || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip
        || QApplication::activePopupWidget())
        return QObject::eventFilter(watched, event);
    // A window under a modal dialog is not the one the user is looking at.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window)
        return QObject::eventFilter(watched, event);
    window->close();
    return true;
}
