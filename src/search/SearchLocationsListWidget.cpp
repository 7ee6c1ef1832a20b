#include "search/SearchLocationsListWidget.h"

#include "platform/NativeFileUrl.h"
#include "platform/NativeStat.h"
#include "platform/PathText.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

SearchLocationsListWidget::SearchLocationsListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("SearchLocationsList"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideMiddle);
    setMinimumHeight(80);
    setToolTip(tr("ファイルパネルからフォルダやドライブをドラッグして追加できます。"));
}

QStringList SearchLocationsListWidget::folderPathsFromMimeData(const QMimeData *data)
{
    QStringList folders;
    if (!data || !data->hasUrls())
        return folders;
    for (const QUrl &url : data->urls()) {
        const QString path = NativeFileUrl::toPath(url);
        if (path.isEmpty())
            continue;
        const NativeStat stat = NativeStat::query(path, NativeStat::Type);
        if (!stat.ok)
            continue;
        const QString absolute = QDir::cleanPath(path);
        const QString folder = stat.directory ? absolute : PathText::parentPath(absolute);
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void SearchLocationsListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!folderPathsFromMimeData(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QListWidget::dragEnterEvent(event);
}

void SearchLocationsListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (!folderPathsFromMimeData(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QListWidget::dragMoveEvent(event);
}

void SearchLocationsListWidget::dropEvent(QDropEvent *event)
{
    const QStringList folders = folderPathsFromMimeData(event->mimeData());
    if (folders.isEmpty()) {
        event->ignore();
        return;
    }
    if (pathsDroppedHandler)
        pathsDroppedHandler(folders);
    event->acceptProposedAction();
}
