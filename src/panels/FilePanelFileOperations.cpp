#include "panels/FilePanelFileOperations.h"

#include "app/UiText.h"
#include "platform/PathText.h"

#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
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

#include <cerrno>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A name that stays inside its folder: one path segment, not "." or "..".
bool isSingleSegment(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// rename(2) that fails with EEXIST instead of replacing an entry that came
// into being after the caller looked.
int renameNoReplaceLinkFallback(const QString &from, const QString &to)
{
    const QByteArray source = NativePath::encode(from);
    const QByteArray target = NativePath::encode(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing
    // target for files; folders fall back to a check right before the rename.
    if (::link(source.constData(), target.constData()) == 0)
        return ::unlink(source.constData()) == 0 ? 0 : errno;
    if (errno == EEXIST || NativeFileStatus::exists(to))
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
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
    if (!folder.isEmpty() && isSingleSegment(name)) {
        const QString path = PathText::childPath(folder, name);
        // On a share that does not answer this fails instead of holding the
        // window up.
        const bool made = ShareCallGuard::call<bool>(folder, [folder, path] {
                              return NativeFileStatus::isDirectory(folder)
                                     && ::mkdir(NativePath::encode(path).constData(), 0777) == 0;
                          }).value_or(false);
        if (made) {
            setText(createdPath, path);
            return true;
        }
    }
    setText(error, uiText("フォルダーを作成できませんでした。"));
    return false;
}

bool FilePanelFileOperations::createFileAt(const QString &folder, const QString &name, QString *createdPath,
                                           QString *error)
{
    if (!folder.isEmpty() && isSingleSegment(name)) {
        const QString path = PathText::childPath(folder, name);
        // Exclusive: an entry that appeared after the dialog's check makes
        // this fail instead of being opened and truncated.
        const bool made = ShareCallGuard::call<bool>(folder, [path] {
                              const int fd = ::open(NativePath::encode(path).constData(),
                                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                              if (fd < 0)
                                  return false;
                              ::close(fd);
                              return true;
                          }).value_or(false);
        if (made) {
            setText(createdPath, path);
            return true;
        }
    }
    setText(error, uiText("ファイルを作成できませんでした。"));
    return false;
}

bool FilePanelFileOperations::renamePath(const QString &sourcePath, const QString &newName, QString *error)
{
    enum class Renamed { Done, Missing, Refused, Taken, Failed };
    // Asked of a share with a timeout: one that does not answer fails the
    // rename instead of holding the window up.
    const Renamed renamed = ShareCallGuard::call<Renamed>(sourcePath, [sourcePath, newName] {
                                if (sourcePath.isEmpty() || !NativeFileStatus::exists(sourcePath))
                                    return Renamed::Missing;
                                const QString source = PathText::absoluteCleaned(sourcePath);
                                // A name with "/" would move the entry into another folder.
                                if (!isSingleSegment(newName) || PathText::fileName(source).isEmpty())
                                    return Renamed::Refused;
                                const QString target = PathText::childPath(PathText::parentPath(source), newName);
                                if (source == target)
                                    return Renamed::Done;
                                if (NativeFileStatus::exists(target) && !PathKey::equal(source, target))
                                    return Renamed::Taken;
                                const int result = renameNoReplaceLinkFallback(source, target);
                                return result == 0 ? Renamed::Done
                                                   : result == EEXIST ? Renamed::Taken : Renamed::Failed;
                            }).value_or(Renamed::Failed);
    switch (renamed) {
    case Renamed::Done:
        return true;
    case Renamed::Missing:
        setText(error, uiText("対象が見つかりません。"));
        return false;
    case Renamed::Taken:
        setText(error, uiText("同じ名前のファイルまたはフォルダーが既に存在します。"));
        return false;
    case Renamed::Refused:
    case Renamed::Failed:
        break;
    }
    setText(error, uiText("名前を変更できませんでした。"));
    return false;
}
