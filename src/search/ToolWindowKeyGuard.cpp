#include "search/ToolWindowKeyGuard.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

ToolWindowKeyGuard::ToolWindowKeyGuard(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    qApp->installEventFilter(this);
}

ToolWindowKeyGuard::~ToolWindowKeyGuard()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ToolWindowKeyGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && m_window) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_window) {
            // Claimed for the focus widget: no shortcut is looked up.
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
