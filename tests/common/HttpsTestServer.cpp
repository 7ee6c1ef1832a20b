#include "HttpsTestServer.h"

#include "TestTlsCertificates.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

#include <memory>

// One accepted connection: reads one request, answers its route.
struct HttpsTestConnection
{
    HttpsTestServer *server = nullptr;
    QSslSocket *socket = nullptr;
    QByteArray buffer;
    bool answered = false;
    HttpsTestRoute route;
    qint64 bodyLength = 0; // bytes of body to send
    qint64 bodySent = 0;
    bool headersSent = false;
    bool closing = false;

    QByteArray bodyChunk(qint64 offset, qint64 count) const
    {
        if (route.generatedBytes >= 0)
            return HttpsTestServer::generatedBytes(offset, count);
        return route.body.mid(offset, count);
    }

    void onReadyRead()
    {
        if (answered)
            return;
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        answered = true;
        HttpsTestRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
        request.method = parts.value(0);
        request.target = parts.value(1);
        request.version = parts.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        {
            QMutexLocker lock(&server->m_mutex);
            server->m_requests.append(request);
        }
        route = server->routeFor(request.target);
        if (route.delayBeforeHeadersMs < 0)
            return; // a stall: the client has to give up
        if (route.delayBeforeHeadersMs > 0)
            QTimer::singleShot(route.delayBeforeHeadersMs, socket, [this]() { sendHeaders(); });
        else
            sendHeaders();
    }

    void sendHeaders()
    {
        const qint64 realLength = route.generatedBytes >= 0 ? route.generatedBytes : route.body.size();
        bodyLength = realLength;
        if (route.closeAfterBodyBytes >= 0)
            bodyLength = qMin(bodyLength, route.closeAfterBodyBytes);
        int status = route.status;
        QByteArray reason = route.reason;
        if (!route.redirectTo.isEmpty() && (status < 300 || status > 399)) {
            status = 302;
            reason = "Found";
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        for (const auto &header : std::as_const(route.headers))
            head += header.first + ": " + header.second + "\r\n";
        if (!route.redirectTo.isEmpty())
            head += "Location: " + route.redirectTo + "\r\n";
        if (route.sendContentLength)
            head += "Content-Length: "
                  + QByteArray::number(route.contentLength >= 0 ? route.contentLength : realLength) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        headersSent = true;
        if (route.trickleBytes > 0)
            trickle();
        else
            pump();
    }

    void trickle()
    {
        if (closing)
            return;
        if (route.holdAfterBodyBytes >= 0 && bodySent >= route.holdAfterBodyBytes && !server->m_released.load()) {
            QTimer::singleShot(10, socket, [this]() { trickle(); });
            return;
        }
        if (bodySent >= bodyLength) {
            finishBody();
            return;
        }
        const qint64 count = qMin<qint64>(route.trickleBytes, bodyLength - bodySent);
        socket->write(bodyChunk(bodySent, count));
        bodySent += count;
        QTimer::singleShot(route.trickleIntervalMs, socket, [this]() { trickle(); });
    }

    void pump()
    {
        if (!headersSent || closing || route.trickleBytes > 0)
            return;
        constexpr qint64 chunk = 256 * 1024;
        while (bodySent < bodyLength && socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * chunk) {
            const qint64 count = qMin(chunk, bodyLength - bodySent);
            socket->write(bodyChunk(bodySent, count));
            bodySent += count;
        }
        if (bodySent >= bodyLength)
            finishBody();
    }

    void finishBody()
    {
        if (closing)
            return;
        closing = true;
        if (route.closeAfterBodyBytes >= 0 && route.resetOnClose) {
            socket->flush();
            QTimer::singleShot(50, socket, [this]() {
                const linger hard{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                socket->abort();
            });
            return;
        }
        socket->disconnectFromHost();
    }
};

HttpsTestServer::HttpsTestServer(Certificate certificate)
{
    const TestTlsCertificates &certificates = TestTlsCertificates::instance();
    const TestTlsCertificates::Pair &pair = certificate == Certificate::Trusted ? certificates.trusted
        : certificate == Certificate::WrongHost                                 ? certificates.wrongHost
                                                                                : certificates.untrusted;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(pair.certificate);
    configuration.setPrivateKey(pair.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});

    m_thread.setObjectName(QStringLiteral("HttpsTestServer"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this, configuration]() {
            m_server = new QSslServer(m_context);
            m_server->setSslConfiguration(configuration);
            QObject::connect(m_server, &QSslServer::startedEncryptionHandshake, m_context,
                             [this](QSslSocket *) { m_attempts.fetch_add(1); });
            QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_context,
                             [this]() { onNewConnections(); });
            if (m_server->listen(QHostAddress::LocalHost, 0))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

HttpsTestServer::~HttpsTestServer()
{
    QMetaObject::invokeMethod(
        m_context, [this]() { delete m_context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl HttpsTestServer::url(const QByteArray &target) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(target)));
}

void HttpsTestServer::setRoute(const QByteArray &target, const HttpsTestRoute &route)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert(target, route);
}

HttpsTestRoute HttpsTestServer::routeFor(const QByteArray &target) const
{
    QMutexLocker lock(&m_mutex);
    if (m_routes.contains(target))
        return m_routes.value(target);
    HttpsTestRoute missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "no such route";
    return missing;
}

QList<HttpsTestRequest> HttpsTestServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void HttpsTestServer::onNewConnections()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        auto connection = std::make_shared<HttpsTestConnection>();
        connection->server = this;
        connection->socket = socket;
        QObject::connect(socket, &QSslSocket::readyRead, socket, [connection]() { connection->onReadyRead(); });
        QObject::connect(socket, &QSslSocket::bytesWritten, socket, [connection]() { connection->pump(); });
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [connection]() { connection->pump(); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, [socket]() { socket->deleteLater(); });
        // The socket owns the connection state through its lambdas; it
        // goes when the socket does.
        if (socket->bytesAvailable() > 0)
            connection->onReadyRead();
    }
}

QByteArray HttpsTestServer::generatedBytes(qint64 offset, qint64 count)
{
    // A period that is no power of two, so a body shifted by a block still
    // differs.
    static const QByteArray pattern = []() {
        QByteArray bytes(1048573, Qt::Uninitialized);
        quint32 state = 0x12345678u;
        for (char &c : bytes) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        return bytes;
    }();
    QByteArray out;
    out.reserve(count);
    qint64 position = offset % pattern.size();
    while (out.size() < count) {
        const qint64 take = qMin<qint64>(count - out.size(), pattern.size() - position);
        out.append(pattern.constData() + position, take);
        position = 0;
    }
    return out;
}

QByteArray HttpsTestRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}
