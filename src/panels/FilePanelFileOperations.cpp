#include "panels/FilePanelFileOperations.h"

#include "transfer/engine/FileClipboard.h"
#include "transfer/engine/FileClipboardPayload.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {
struct ClipboardState
{
    QStringList paths;
    QString operation;
    QPointer<QObject> sourcePanel;
};

ClipboardState &state()
{
    static ClipboardState clipboardState;
    return clipboardState;
}
} // namespace

void FilePanelFileOperations::setClipboardData(const QStringList &paths, const QString &operation,
                                               QObject *sourcePanel)
{
    state().paths = paths;
    state().operation = operation;
    state().sourcePanel = sourcePanel;

    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    mime->setText(paths.join(QLatin1Char('\n')));
    mime->setData(FileClipboard::operationMimeType(), operation.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);

    FileClipboardPayload payload;
    payload.operation = operation;
    if (!paths.isEmpty()) {
        const QFileInfo firstInfo(paths.first());
        payload.source = FileEndpointId::local(firstInfo.absolutePath());
        payload.sourceDisplayName = QFileInfo(firstInfo.absolutePath()).fileName();
        for (const QString &path : paths) {
            const QFileInfo info(path);
            FileClipboardItem item;
            item.endpoint = FileEndpointId::local(path);
            item.displayName = info.fileName();
            item.type = info.isDir() ? TransferItemType::Directory : TransferItemType::File;
            item.size = info.isDir() ? 0 : info.size();
            payload.items.append(item);
        }
    }
    FileClipboard::adopt(payload);
}

void FilePanelFileOperations::clearClipboardState()
{
    state().paths.clear();
    state().operation.clear();
    state().sourcePanel.clear();
}

QStringList FilePanelFileOperations::clipboardPaths()
{
    if (!state().paths.isEmpty())
        return state().paths;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    QStringList paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

QString FilePanelFileOperations::clipboardOperation()
{
    if (!state().operation.isEmpty())
        return state().operation;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || mime->formats().isEmpty())
        return QString();
    const QString operation = QString::fromUtf8(mime->data(FileClipboard::operationMimeType()));
    return operation.isEmpty() ? QStringLiteral("copy") : operation;
}

bool FilePanelFileOperations::hasClipboardData()
{
    return !clipboardPaths().isEmpty();
}

QObject *FilePanelFileOperations::clipboardSourcePanel()
{
    return state().sourcePanel.data();
}
