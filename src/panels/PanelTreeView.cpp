#include "panels/PanelTreeView.h"

#include "panels/PanelViewEvents.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

PanelTreeView::PanelTreeView(QWidget *parent)
    : QTreeView(parent)
{
    PanelViewEvents::configure(this);
}

void PanelTreeView::mousePressEvent(QMouseEvent *event)
{
    const bool taken = PanelViewEvents::mousePress(event, [this] { emit interactionDetected(); });
    if (!taken)
        QTreeView::mousePressEvent(event);
}

void PanelTreeView::keyPressEvent(QKeyEvent *event)
{
    if (!PanelViewEvents::keyPress(event, this))
        QTreeView::keyPressEvent(event);
}

void PanelTreeView::focusInEvent(QFocusEvent *event)
{
    emit interactionDetected();
    QTreeView::focusInEvent(event);
}

void PanelTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    emit customContextMenuRequested(event->pos());
    event->accept();
}

void PanelTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!PanelViewEvents::dragEnter(event, this))
        QTreeView::dragEnterEvent(event);
}

void PanelTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!PanelViewEvents::dragMove(event, this))
        QTreeView::dragMoveEvent(event);
}

void PanelTreeView::dropEvent(QDropEvent *event)
{
    const bool handled = PanelViewEvents::drop(
        event, this, [this] { emit interactionDetected(); },
        [this](const QStringList &paths, const QString &target, Qt::KeyboardModifiers modifiers) {
            emit externalDrop(paths, target, modifiers);
        });
    if (!handled)
        QTreeView::dropEvent(event);
}

void PanelTreeView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    PanelViewEvents::paintListingState(this);
}

void PanelTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const bool background = event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid();
    QTreeView::mouseDoubleClickEvent(event);
    if (background)
        emit backgroundDoubleClicked();
}
