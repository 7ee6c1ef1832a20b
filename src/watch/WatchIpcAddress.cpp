#include "watch/WatchIpcAddress.h"

#include "app/AppDataPaths.h"
#include "platform/LocalSocketAccess.h"
#include "platform/NativePath.h"
#include "watch/WatchCanonicalPath.h"

#include <openssl/evp.h>

QString WatchIpcAddress::socketName()
{
    // The canonical form, so a data directory reached through a link or
    // written with a trailing "/" names the same instance.
    const QByteArray key = NativePath::encode(watchCanonicalPath(AppDataPaths::dataDirectory()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    QByteArray hex;
    if (EVP_Digest(key.constData(), size_t(key.size()), digest, &length, EVP_sha256(), nullptr) == 1 && length >= 8)
        hex = QByteArray(reinterpret_cast<const char *>(digest), 8).toHex();
    else
        hex = QByteArrayLiteral("0000000000000000");
    return QStringLiteral("Pelmora-Watch-Local-") + QString::fromLatin1(hex);
}

QString WatchIpcAddress::socketPath()
{
    return LocalSocketAccess::runtimeSocketPath(socketName());
}
