#include "panels/PanelDriveListWidget.h"

#include <QMouseEvent>

PanelDriveListWidget::PanelDriveListWidget(QWidget *parent)
    : QListWidget(parent)
{
}

void PanelDriveListWidget::activate()
{
    if (m_activationHook)
        m_activationHook();
}

void PanelDriveListWidget::focusInEvent(QFocusEvent *event)
{
    activate();
    QListWidget::focusInEvent(event);
}

void PanelDriveListWidget::mousePressEvent(QMouseEvent *event)
{
    activate();
    if (event->button() == Qt::RightButton) {
        emit customContextMenuRequested(event->position().toPoint());
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}
