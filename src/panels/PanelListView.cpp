#include "panels/PanelListView.h"

#include "panels/PanelViewEvents.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

PanelListView::PanelListView(QWidget *parent)
    : QListView(parent)
{
    PanelViewEvents::configure(this);
}

void PanelListView::mousePressEvent(QMouseEvent *event)
{
    const bool taken = PanelViewEvents::mousePress(event, [this] { emit interactionDetected(); });
    if (!taken)
        QListView::mousePressEvent(event);
}

void PanelListView::keyPressEvent(QKeyEvent *event)
{
    if (!PanelViewEvents::keyPress(event, this))
        QListView::keyPressEvent(event);
}

void PanelListView::focusInEvent(QFocusEvent *event)
{
    emit interactionDetected();
    QListView::focusInEvent(event);
}

void PanelListView::contextMenuEvent(QContextMenuEvent *event)
{
    emit customContextMenuRequested(event->pos());
    event->accept();
}

void PanelListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!PanelViewEvents::dragEnter(event, this))
        QListView::dragEnterEvent(event);
}

void PanelListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!PanelViewEvents::dragMove(event, this))
        QListView::dragMoveEvent(event);
}

void PanelListView::dropEvent(QDropEvent *event)
{
    const bool handled = PanelViewEvents::drop(
        event, this, [this] { emit interactionDetected(); },
        [this](const QStringList &paths, const QString &target, Qt::KeyboardModifiers modifiers) {
            emit externalDrop(paths, target, modifiers);
        });
    if (!handled)
        QListView::dropEvent(event);
}

void PanelListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    PanelViewEvents::paintListingState(this);
}

void PanelListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const bool background = event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid();
    QListView::mouseDoubleClickEvent(event);
    if (background)
        emit backgroundDoubleClicked();
}
