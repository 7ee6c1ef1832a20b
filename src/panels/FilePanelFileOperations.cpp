#include "panels/FilePanelFileOperations.h"

#include "app/UiText.h"
#include "panels/EntryCommand.h"

#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/FileClipboard.h"
#include "transfer/engine/FileClipboardNotifier.h"
#include "transfer/engine/FileClipboardPayload.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace {
struct ClipboardState
{
    QStringList paths;
    QString operation;
    QPointer<QObject> sourcePanel;

    ClipboardState()
    {
        // The file clipboard knows nothing of the panels; the panels listen.
        QObject::connect(FileClipboardNotifier::instance(), &FileClipboardNotifier::payloadChanged,
                         FileClipboardNotifier::instance(), [](bool remote) {
                             if (remote)
                                 FilePanelFileOperations::clearClipboardState();
                         });
    }
};

ClipboardState &panelClipboardState()
{
    static ClipboardState clipboardState;
    return clipboardState;
}

void setText(QString *out, const QString &value)
{
    if (out)
        *out = value;
}

// Runs the command through the share's guard with the window's short wait.
// A command the guard gave up on is withdrawn, so that it changes nothing
// once the share answers; one already done by then counts as done.
EntryCommand::Result runWithShortWait(EntryCommand::Kind kind, const QString &path, const QString &name)
{
    auto command = std::make_shared<EntryCommand>(kind, path, name);
    const std::optional<EntryCommand::Result> result =
        ShareCallGuard::call<EntryCommand::Result>(path, [command] { return command->runHere(); });
    return result ? *result : command->giveUp();
}
} // namespace

void FilePanelFileOperations::setClipboardData(const QStringList &paths, const QString &operation,
                                               QObject *sourcePanel, const QList<QPair<bool, qint64>> &listed)
{
    panelClipboardState().paths = paths;
    panelClipboardState().operation = operation;
    panelClipboardState().sourcePanel = sourcePanel;

    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(NativeFileUrl::fromPath(path));
    mime->setUrls(urls);
    mime->setText(paths.join(QLatin1Char('\n')));
    mime->setData(FileClipboard::operationMimeType(), operation.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);

    FileClipboardPayload payload;
    payload.operation = operation;
    if (!paths.isEmpty()) {
        const QString folder = QFileInfo(paths.first()).absolutePath();
        payload.source = FileEndpointId::local(folder);
        payload.sourceDisplayName = QFileInfo(folder).fileName();
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString &path = paths.at(i);
            FileClipboardItem item;
            item.endpoint = FileEndpointId::local(path);
            item.displayName = QFileInfo(path).fileName();
            bool isDir = false;
            if (i < listed.size() && !ShareCallGuard::shareOf(path).isEmpty()) {
                isDir = listed.at(i).first;
                item.size = isDir ? 0 : listed.at(i).second;
            } else {
                // Asked of the kernel by the byte-exact name, so a folder whose
                // name is not valid UTF-8 is still a folder.
                isDir = NativeFileStatus::isDirectory(path);
                item.size = isDir ? 0 : NativeFileStatus::regularFileSize(path);
            }
            item.type = isDir ? TransferItemType::Directory : TransferItemType::File;
            payload.items.append(item);
        }
    }
    FileClipboard::adopt(payload);
}

void FilePanelFileOperations::clearClipboardState()
{
    panelClipboardState().paths.clear();
    panelClipboardState().operation.clear();
    panelClipboardState().sourcePanel.clear();
}

QStringList FilePanelFileOperations::clipboardPaths()
{
    if (!panelClipboardState().paths.isEmpty())
        return panelClipboardState().paths;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasUrls())
        return {};
    QStringList paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = QDir::cleanPath(NativeFileUrl::toPath(url));
        if (!path.isEmpty())
            paths.append(path);
    }
    paths.removeDuplicates();
    return paths;
}

QString FilePanelFileOperations::clipboardOperation()
{
    if (!panelClipboardState().operation.isEmpty())
        return panelClipboardState().operation;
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

bool FilePanelFileOperations::hasStoredState()
{
    return !panelClipboardState().paths.isEmpty() && !panelClipboardState().operation.isEmpty();
}

QObject *FilePanelFileOperations::clipboardSourcePanel()
{
    return panelClipboardState().sourcePanel.data();
}

void FilePanelFileOperations::completeCutTransfer()
{
    if (QObject *panel = panelClipboardState().sourcePanel.data())
        QMetaObject::invokeMethod(panel, "refresh", Qt::DirectConnection);
    clearClipboardState();
}

bool FilePanelFileOperations::createFolderAt(const QString &folder, const QString &name, QString *createdPath,
                                             QString *error)
{
    const EntryCommand::Result made = runWithShortWait(EntryCommand::Kind::NewFolder, folder, name);
    if (made.outcome == EntryCommand::Outcome::Done) {
        setText(createdPath, made.path);
        return true;
    }
    setText(error, uiText("フォルダーを作成できませんでした。"));
    return false;
}

bool FilePanelFileOperations::createFileAt(const QString &folder, const QString &name, QString *createdPath,
                                           QString *error)
{
    const EntryCommand::Result made = runWithShortWait(EntryCommand::Kind::NewFile, folder, name);
    if (made.outcome == EntryCommand::Outcome::Done) {
        setText(createdPath, made.path);
        return true;
    }
    setText(error, uiText("ファイルを作成できませんでした。"));
    return false;
}

bool FilePanelFileOperations::renamePath(const QString &sourcePath, const QString &newName, QString *error)
{
    switch (runWithShortWait(EntryCommand::Kind::Rename, sourcePath, newName).outcome) {
    case EntryCommand::Outcome::Done:
        return true;
    case EntryCommand::Outcome::Missing:
        setText(error, uiText("対象が見つかりません。"));
        return false;
    case EntryCommand::Outcome::Taken:
        setText(error, uiText("同じ名前のファイルまたはフォルダーが既に存在します。"));
        return false;
    default:
        break;
    }
    setText(error, uiText("名前を変更できませんでした。"));
    return false;
}
