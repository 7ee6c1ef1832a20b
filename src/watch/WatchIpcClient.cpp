#include "watch/WatchIpcClient.h"

#include "platform/LocalSocketAccess.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcAddress.h"

#include <QJsonDocument>
#include <QLocalSocket>

bool WatchIpcClient::notifyRunningInstance(const WatchEvent &event)
{
    const QString path = WatchIpcAddress::socketPath();
    if (path.isEmpty())
        return false;
    const QByteArray request = QJsonDocument(WatchInbox::eventToJson(event)).toJson(QJsonDocument::Compact);
    if (request.size() > WatchInbox::MaxEventBytes)
        return false;

    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(400))
        return false;
    // The event goes only to a server of our own user.
    if (!LocalSocketAccess::peerIsCurrentUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(request);
    if (!socket.waitForBytesWritten(800))
        return false;
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(800))
        return false;
    const QByteArray reply = socket.readAll();
    socket.waitForDisconnected(400);
    return reply.startsWith("ok");
}
