#include "transfer/engine/FileClipboard.h"

#include "transfer/engine/RemoteEndpointLink.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "transfer/engine/FileClipboardNotifier.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {
FileClipboardPayload &inProcessPayload()
{
    static FileClipboardPayload payload;
    return payload;
}

// The MIME data this process last handed to the system clipboard; the
// clipboard owns it, so the pointer clears once something else replaces it.
QPointer<QMimeData> &lastWrittenMime()
{
    static QPointer<QMimeData> mime;
    return mime;
}

// An endpoint from outside that this process may act on: a real absolute
// file-system path, or a valid location on a paired device. Qt resource paths
// (":/x", "local::secret") count as absolute to Qt but name no file.
bool isAcceptableEndpoint(const FileEndpointId &endpoint)
{
    if (!endpoint.isValid())
        return false;
    if (endpoint.kind == FileEndpointId::Kind::Lan)
        return RemoteEndpointLink::instance()->isPaired(endpoint.deviceId);
    return endpoint.isFileSystemPath();
}
} // namespace

QString FileClipboard::endpointsMimeType()
{
    return QStringLiteral("application/x-pelmora-file-endpoints");
}

QString FileClipboard::operationMimeType()
{
    return QStringLiteral("application/x-quillomesh-clipboard-operation");
}

void FileClipboard::set(const FileClipboardPayload &payload)
{
    inProcessPayload() = payload;

    auto *mime = new QMimeData;
    mime->setData(endpointsMimeType(), payload.toJson());
    if (payload.isRemote()) {
        mime->setText(payload.sourceDisplayName + QLatin1Char('\n')
                      + QCoreApplication::translate("FileClipboard", "%n 項目", nullptr, int(payload.items.size())));
    } else {
        if (!payload.items.isEmpty()) {
            QList<QUrl> urls;
            QStringList paths;
            for (const FileClipboardItem &item : payload.items) {
                urls.append(NativeFileUrl::fromPath(item.endpoint.path));
                paths.append(NativePath::displayText(item.endpoint.path));
            }
            mime->setUrls(urls);
            mime->setText(paths.join(QLatin1Char('\n')));
        }
        mime->setData(operationMimeType(), payload.operation.toUtf8());
    }
    lastWrittenMime() = mime;
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    // A remote payload makes the panels forget an earlier local cut or copy,
    // so that a paste never mixes the two.
    emit FileClipboardNotifier::instance()->payloadChanged(payload.isRemote());
}

void FileClipboard::adopt(const FileClipboardPayload &payload)
{
    inProcessPayload() = payload;
    emit FileClipboardNotifier::instance()->payloadChanged(payload.isRemote());
}

FileClipboardPayload FileClipboard::current()
{
    if (!inProcessPayload().items.isEmpty())
        return inProcessPayload();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(endpointsMimeType()))
        return FileClipboardPayload();
    const bool ours = lastWrittenMime() && mime == lastWrittenMime().data();
    return readBack(mime->data(endpointsMimeType()), ours);
}

bool FileClipboard::hasItems()
{
    return !current().items.isEmpty();
}

FileClipboardPayload FileClipboard::readBack(const QByteArray &json, bool writtenByThisProcess)
{
    // Oversized data is read like unreadable data: a copy of nothing.
    FileClipboardPayload payload =
        FileClipboardPayload::fromJson(json.size() > MaxPayloadBytes ? QByteArray() : json);

    const QString cut = QStringLiteral("cut");
    if (payload.operation != cut || !writtenByThisProcess)
        payload.operation = QStringLiteral("copy");
    if (!isAcceptableEndpoint(payload.source)) {
        payload.source = FileEndpointId();
        payload.sourceDisplayName.clear();
    }
    QList<FileClipboardItem> kept;
    kept.reserve(payload.items.size());
    for (FileClipboardItem &item : payload.items) {
        if (!isAcceptableEndpoint(item.endpoint))
            continue;
        item.size = qMax<qint64>(0, item.size);
        kept.append(item);
    }
    payload.items = kept;
    return payload;
}
