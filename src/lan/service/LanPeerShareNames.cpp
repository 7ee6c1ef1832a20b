#include "lan/service/LanPeerShareNames.h"

#include "transfer/engine/FileEndpointId.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct LanPeerShareNameBook
{
    QMutex mutex;
    QHash<QString, QHash<QString, QString>> byDevice; // device id -> share id -> name
};

LanPeerShareNameBook &lanPeerShareNameBook()
{
    static LanPeerShareNameBook book;
    return book;
}

} // namespace

void LanPeerShareNames::remember(const LanShareListResult &result)
{
    if (!result.ok || result.deviceId.isEmpty())
        return;
    QHash<QString, QString> names;
    for (const LanShareInfo &share : result.shares) {
        const QString name = share.displayName.trimmed();
        if (!share.id.isEmpty() && !name.isEmpty())
            names.insert(share.id, name);
    }
    LanPeerShareNameBook &book = lanPeerShareNameBook();
    QMutexLocker lock(&book.mutex);
    book.byDevice.insert(result.deviceId, names);
}

QString LanPeerShareNames::name(const QString &deviceId, const QString &shareId)
{
    LanPeerShareNameBook &book = lanPeerShareNameBook();
    QMutexLocker lock(&book.mutex);
    const QString known = book.byDevice.value(deviceId).value(shareId);
    return known.isEmpty() ? shareId : known;
}

QString LanPeerShareNames::shownPath(const FileEndpointId &endpoint)
{
    if (!endpoint.isLan())
        return endpoint.displayPath();
    const QString share = name(endpoint.deviceId, endpoint.shareId);
    const QString path = FileEndpointId::protocolPath(endpoint.path);
    return path.isEmpty() ? share : share + QLatin1Char('/') + path;
}

void LanPeerShareNames::clearForTesting()
{
    LanPeerShareNameBook &book = lanPeerShareNameBook();
    QMutexLocker lock(&book.mutex);
    book.byDevice.clear();
}
