#include "tools/BatchRenameFileTable.h"

#include "platform/NativeFileUrl.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

BatchRenameFileTable::BatchRenameFileTable(DropCallback callback, QWidget *parent)
    : QTableView(parent)
    , m_callback(std::move(callback))
{
    setAcceptDrops(true);
    setDropIndicatorShown(true);
}

QStringList BatchRenameFileTable::pathsFromMimeData(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        // Byte-exact: a dropped recording named in Shift_JIS stays that file.
        const QString path = NativeFileUrl::toPath(url);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void BatchRenameFileTable::dragEnterEvent(QDragEnterEvent *event)
{
    if (!pathsFromMimeData(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QTableView::dragEnterEvent(event);
}

void BatchRenameFileTable::dragMoveEvent(QDragMoveEvent *event)
{
    if (!pathsFromMimeData(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QTableView::dragMoveEvent(event);
}

void BatchRenameFileTable::dropEvent(QDropEvent *event)
{
    const QStringList paths = pathsFromMimeData(event->mimeData());
    if (!paths.isEmpty() && m_callback) {
        event->acceptProposedAction();
        m_callback(paths, false);
        return;
    }
    QTableView::dropEvent(event);
}
