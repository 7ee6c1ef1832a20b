#include "platform/NativeFileUrl.h"

#include "platform/NativePath.h"

#include <QDir>

QUrl NativeFileUrl::fromPath(const QString &path)
{
    if (path.isEmpty())
        return QUrl();
    if (!NativePath::hasEscapedBytes(path))
        return QUrl::fromLocalFile(path);
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QUrl::fromEncoded("file://" + NativePath::encode(absolute).toPercentEncoding("/"), QUrl::StrictMode);
}

QString NativeFileUrl::toPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    if (!url.host().isEmpty())
        return url.toLocalFile(); // "//server/share/..."
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty())
        return url.toLocalFile();
    return NativePath::decode(bytes);
}
