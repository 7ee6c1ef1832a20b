#include "panels/FilePanelDropHandler.h"

#include "app/MessageBoxHelper.h"
#include "app/UiText.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativeFileUrl.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/FileClipboard.h"
#include "transfer/engine/FileEndpointId.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace {
RemoteFileModel *remoteModelOf(const QAbstractItemView *view)
{
    return view ? qobject_cast<RemoteFileModel *>(view->model()) : nullptr;
}

// The folder model behind the view (through any proxies) and the index
// mapped into it.
LocalFolderModel *folderModelOf(const QAbstractItemView *view, QModelIndex *index)
{
    if (!view)
        return nullptr;
    QAbstractItemModel *model = view->model();
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model)) {
        if (index)
            *index = proxy->mapToSource(*index);
        model = proxy->sourceModel();
    }
    return qobject_cast<LocalFolderModel *>(model);
}

bool remoteRefusesDrops(const QAbstractItemView *view)
{
    const RemoteFileModel *remote = remoteModelOf(view);
    return remote && !remote->acceptsDrops();
}

QStringList localPathsOf(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            const QString path = NativeFileUrl::toPath(url);
            if (!path.isEmpty())
                paths.append(path);
        }
    }
    return paths;
}

QStringList endpointTextsOf(const QMimeData *mime)
{
    QStringList texts;
    const QStringList parts =
        QString::fromUtf8(mime->data(FileClipboard::endpointsMimeType())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            texts.append(part);
    }
    return texts;
}
} // namespace

bool FilePanelDropHandler::hasOwnEndpointList(const QDropEvent *event)
{
    const QMimeData *mime = event ? event->mimeData() : nullptr;
    if (!mime || !mime->hasFormat(FileClipboard::endpointsMimeType()))
        return false;
    // Another program's drag reaches us as the platform's own data object,
    // never as the object this process handed to QDrag.
    return RemoteFileModel::isOwnDragData(mime) || event->source() != nullptr;
}

Qt::DropAction FilePanelDropHandler::dropActionForDrag(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return Qt::CopyAction;
    if (modifiers & Qt::ShiftModifier)
        return Qt::MoveAction;
    return SettingsAccessors::loadDragDropDefaultAction() == DragDropDefaultAction::Move ? Qt::MoveAction
                                                                                         : Qt::CopyAction;
}

QString FilePanelDropHandler::resolveDropTarget(QAbstractItemView *view, const QPoint &pos)
{
    if (!view)
        return QString();
    if (const RemoteFileModel *remote = remoteModelOf(view))
        return remote->dropTargetPath(view->indexAt(pos));
    QModelIndex index = view->indexAt(pos);
    QModelIndex root = view->rootIndex();
    LocalFolderModel *folderModel = folderModelOf(view, &index);
    if (!folderModel)
        return QString();
    if (index.isValid() && folderModel->isDir(index))
        return folderModel->filePath(index);
    // The shown folder itself is the views' root, the invalid index; a view
    // rooted on a row (a proxy's own root) drops into that row's folder.
    folderModelOf(view, &root);
    if (root.isValid())
        return folderModel->isDir(root) ? folderModel->filePath(root) : QString();
    return folderModel->rootPath();
}

void FilePanelDropHandler::handleDragEnter(QDragEnterEvent *event, QAbstractItemView *view)
{
    if (!event)
        return;
    if (remoteRefusesDrops(view)) {
        event->ignore();
        return;
    }
    if (hasOwnEndpointList(event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (!event->mimeData() || !event->mimeData()->hasUrls())
        return;
    if (!remoteModelOf(view)) {
        event->acceptProposedAction();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FilePanelDropHandler::handleDragMove(QDragMoveEvent *event, QAbstractItemView *view)
{
    if (!event)
        return;
    const bool hasUrls = event->mimeData() && event->mimeData()->hasUrls();
    if (remoteModelOf(view)) {
        if (remoteRefusesDrops(view) || (!hasOwnEndpointList(event) && !hasUrls)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    Qt::DropAction action;
    if (hasOwnEndpointList(event))
        action = Qt::CopyAction;
    else if (hasUrls)
        action = dropActionForDrag(event->modifiers());
    else
        return;
    event->setDropAction(action);
    event->accept();
}

bool FilePanelDropHandler::handleDrop(QDropEvent *event, const QString &targetFolder,
                                      const InteractionCallback &interaction, const ExternalDropCallback &externalDrop)
{
    if (!event)
        return true;
    const bool ownEndpoints = hasOwnEndpointList(event);
    QStringList paths;
    if (ownEndpoints)
        paths = endpointTextsOf(event->mimeData());
    if (paths.isEmpty())
        paths = localPathsOf(event->mimeData());
    if (paths.isEmpty()) {
        event->setAccepted(false);
        return true;
    }
    if (interaction)
        interaction();
    if (externalDrop)
        externalDrop(paths, targetFolder, event->modifiers());
    const Qt::DropAction action = (ownEndpoints || FileEndpointId::isLanEncoded(targetFolder))
                                      ? Qt::CopyAction
                                      : dropActionForDrag(event->modifiers());
    event->setDropAction(action);
    event->accept();
    return true;
}

std::optional<TransferOperation> FilePanelDropHandler::resolveEffectiveDragDropAction(QWidget *parent,
                                                                                     Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return TransferOperation::Copy;
    if (modifiers & Qt::ShiftModifier)
        return TransferOperation::Move;
    switch (SettingsAccessors::loadDragDropDefaultAction()) {
    case DragDropDefaultAction::Copy:
        return TransferOperation::Copy;
    case DragDropDefaultAction::Move:
        return TransferOperation::Move;
    case DragDropDefaultAction::Ask:
        break;
    }
    QMessageBox box(parent);
    box.setWindowTitle(uiText("ドラッグ&ドロップ"));
    box.setText(uiText("ドロップした項目をコピーしますか、移動しますか？"));
    box.setIcon(QMessageBox::Question);
    QPushButton *copy = box.addButton(uiText("コピー"), QMessageBox::AcceptRole);
    QPushButton *move = box.addButton(uiText("移動"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(cancel);
    box.setDefaultButton(copy);
    MessageBoxHelper::applyButtonLabels(&box);
    box.exec();
    if (box.clickedButton() == copy)
        return TransferOperation::Copy;
    if (box.clickedButton() == move)
        return TransferOperation::Move;
    return std::nullopt;
}
