#include "panels/PanelDriveListWidget.h"

#include "panels/DriveListRole.h"
#include "panels/PanelViewEvents.h"
#include "platform/NativeFileUrl.h"

#include <QDrag>
#include <QMimeData>
#include <QKeyEvent>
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

void PanelDriveListWidget::keyPressEvent(QKeyEvent *event)
{
    if (!PanelViewEvents::keyPress(event, this))
        QListWidget::keyPressEvent(event);
}

void PanelDriveListWidget::focusInEvent(QFocusEvent *event)
{
    activate();
    QListWidget::focusInEvent(event);
}

void PanelDriveListWidget::mousePressEvent(QMouseEvent *event)
{
    activate();
    // The right press only keeps the selection as it is; the context-menu
    // event the window system sends after it asks for the menu, once.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

QList<QUrl> PanelDriveListWidget::dragUrls() const
{
    QList<QListWidgetItem *> tiles = selectedItems();
    if (tiles.isEmpty() && currentItem())
        tiles.append(currentItem());
    QList<QUrl> urls;
    for (const QListWidgetItem *tile : tiles) {
        if (tile->data(DriveHeaderRole).toBool())
            continue;
        if (tile->data(DriveIsCloudRole).toBool() && tile->data(DriveCloudStatusRole).toInt() != 0)
            continue;
        const QString path = tile->data(DrivePathRole).toString();
        if (!path.isEmpty())
            urls.append(NativeFileUrl::fromPath(path));
    }
    return urls;
}

void PanelDriveListWidget::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    const QList<QUrl> urls = dragUrls();
    if (urls.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}
