#include "panels/PanelViewEvents.h"

#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanelDropHandler.h"
#include "transfer/engine/FileClipboard.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Drags the drop handler decides: any drag over a LAN listing, and drags
// that carry endpoint lists or file URLs.
bool decidedByDropHandler(const QDropEvent *event, const QAbstractItemView *view)
{
    if (view && qobject_cast<const RemoteFileModel *>(view->model()))
        return true;
    const QMimeData *mime = event->mimeData();
    return mime && (mime->hasUrls() || mime->hasFormat(FileClipboard::endpointsMimeType()));
}
} // namespace

void PanelViewEvents::configure(QAbstractItemView *view)
{
    view->setAcceptDrops(true);
    view->setDragEnabled(true);
    view->setDropIndicatorShown(true);
    view->setDefaultDropAction(FilePanelDropHandler::dropActionForDrag(Qt::NoModifier));
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
}

bool PanelViewEvents::mousePress(QMouseEvent *event, const Notify &interaction)
{
    interaction();
    if (event->button() != Qt::RightButton)
        return false;
    event->accept();
    return true;
}

bool PanelViewEvents::keyPress(QKeyEvent *event, QAbstractItemView *view)
{
    if (event->key() != Qt::Key_F10 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
        return false;
    const QPoint pos = view->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, pos, view->mapToGlobal(pos), event->modifiers());
    QCoreApplication::sendEvent(view, &menuEvent);
    event->accept();
    return true;
}

bool PanelViewEvents::dragEnter(QDragEnterEvent *event, QAbstractItemView *view)
{
    if (!decidedByDropHandler(event, view))
        return false;
    FilePanelDropHandler::handleDragEnter(event, view);
    return true;
}

bool PanelViewEvents::dragMove(QDragMoveEvent *event, QAbstractItemView *view)
{
    if (!decidedByDropHandler(event, view))
        return false;
    FilePanelDropHandler::handleDragMove(event, view);
    return true;
}

bool PanelViewEvents::drop(QDropEvent *event, QAbstractItemView *view, const Notify &interaction,
                           const ExternalDrop &externalDrop)
{
    if (!decidedByDropHandler(event, view))
        return false;
    const QString target = FilePanelDropHandler::resolveDropTarget(view, event->position().toPoint());
    return FilePanelDropHandler::handleDrop(event, target, interaction, externalDrop);
}

void PanelViewEvents::paintListingState(QAbstractItemView *view)
{
    const auto *model = view ? qobject_cast<const RemoteFileModel *>(view->model()) : nullptr;
    if (!model || model->rowCount() > 0)
        return;
    const QString text = model->placeholderText();
    if (text.isEmpty())
        return;
    QPainter painter(view->viewport());
    painter.setPen(view->palette().color(QPalette::PlaceholderText));
    const QRect area = view->viewport()->rect().adjusted(12, 12, -12, -12);
    // The peer's words are shown as plain text.
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}
