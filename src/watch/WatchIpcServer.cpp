#include "watch/WatchIpcServer.h"

#include "watch/WatchInbox.h"
#include "watch/WatchIpcAddress.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

WatchIpcServer::WatchIpcServer(QObject *parent)
    : QObject(parent)
{
}

WatchIpcServer::~WatchIpcServer()
{
    stop();
}

bool WatchIpcServer::isListening() const
{
    return m_listenDescriptor >= 0;
}

qsizetype WatchIpcServer::bufferedRequestBytes() const
{
    qsizetype total = 0;
    for (const Pending &pending : m_pending)
        total += pending.answered ? 0 : pending.bytes.size();
    return total;
}

bool WatchIpcServer::start()
{
    if (m_started)
        return isListening();
    m_started = true;
    m_path = WatchIpcAddress::socketPath();
    if (m_path.isEmpty())
        return false; // no runtime folder: events wait in the inbox

    qintptr descriptor = -1;
    LocalSocketAccess::FileId fileId;
    if (LocalSocketAccess::listenOwnerOnly(m_path, &descriptor, &fileId) != LocalSocketAccess::ListenResult::Listening)
        return false;
    m_listenDescriptor = descriptor;
    m_fileId = fileId;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WatchIpcServer::onNewConnection);
    return true;
}

void WatchIpcServer::stop()
{
    if (!m_started)
        return;
    m_started = false;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_listenDescriptor >= 0) {
        ::close(int(m_listenDescriptor));
        m_listenDescriptor = -1;
        LocalSocketAccess::removeOwnSocket(m_path, m_fileId);
    }
    m_fileId = {};
    const QList<QLocalSocket *> open = m_pending.keys();
    m_pending.clear();
    for (QLocalSocket *socket : open) {
        socket->abort();
        socket->deleteLater();
    }
}

void WatchIpcServer::onNewConnection()
{
    while (m_listenDescriptor >= 0) {
        const int fd = ::accept4(int(m_listenDescriptor), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break; // EAGAIN: all taken; anything else: try at the next notice
        }
        // Another user's process is dropped before a byte of it is read.
        if (!LocalSocketAccess::peerIsCurrentUser(fd)) {
            ::close(fd);
            continue;
        }
        adopt(fd);
    }
}

void WatchIpcServer::adopt(qintptr descriptor)
{
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    m_pending.insert(socket, Pending());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readSocket(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket]() { m_pending.remove(socket); });
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, socket]() {
        if (m_pending.contains(socket) && !m_pending.value(socket).answered)
            answer(socket, "err");
    });
    timer->start(RequestTimeoutMs);
    if (socket->bytesAvailable() > 0)
        readSocket(socket);
}

void WatchIpcServer::readSocket(QLocalSocket *socket)
{
    if (!socket)
        return;
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    if (it->answered) {
        socket->readAll(); // one request per connection; the rest is ignored
        return;
    }
    // Never hold more than one byte past the limit.
    it->bytes += socket->read(MaxRequestBytes + 1 - it->bytes.size());
    if (it->bytes.size() > MaxRequestBytes) {
        answer(socket, "err");
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(it->bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!document.isObject()) {
            answer(socket, "err");
            return;
        }
        const WatchEvent event = WatchInbox::eventFromJson(document.object());
        it->answered = true;
        emit eventReceived(event);
        // A receiver may have stopped the server meanwhile.
        if (m_pending.contains(socket))
            answer(socket, "ok");
        return;
    }
    // More bytes can complete an object that has begun; nothing can mend a
    // text that does not begin like one or has something after it.
    const QByteArray start = it->bytes.trimmed();
    if ((!start.isEmpty() && !start.startsWith('{')) || error.error == QJsonParseError::GarbageAtEnd)
        answer(socket, "err");
}

void WatchIpcServer::answer(QLocalSocket *socket, const char *reply)
{
    auto it = m_pending.find(socket);
    if (it != m_pending.end()) {
        it->answered = true;
        it->bytes.clear();
    }
    socket->write(reply);
    socket->flush();
    socket->disconnectFromServer();
}
