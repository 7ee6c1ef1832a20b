#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QUrl>

#include <atomic>

class QObject;
class QSslServer;

// What the test server answers for one request target (path and query).
struct HttpsTestRoute
{
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 generatedBytes = -1; // >= 0: this many bytes of generatedBytes() instead of `body`
    QByteArray redirectTo; // a Location; the status becomes 302 unless one of 3xx is set
    int delayBeforeHeadersMs = 0; // -1: never answer
    int trickleBytes = 0; // > 0: the body goes out this many bytes at a time ...
    int trickleIntervalMs = 0; // ... with this pause between them
    qint64 holdAfterBodyBytes = -1; // >= 0, trickled: the body stops after this many bytes until releaseHeld()
    qint64 closeAfterBodyBytes = -1; // >= 0: the connection ends after this many body bytes
    bool resetOnClose = false; // ... with a TCP reset instead of a TLS close
    qint64 contentLength = -1; // >= 0: the Content-Length announced, true or not
    bool sendContentLength = true; // false: the body ends when the connection does
};

struct HttpsTestRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
};

// An HTTPS/1.1 server on 127.0.0.1 (port chosen by the system) with a
// certificate made at test time, answering scripted routes and recording
// every request. Runs on a thread of its own, so a test may block on its
// client or stream hundreds of MiB through it. ALPN offers only "http/1.1".
// Each answer closes its connection.
class HttpsTestServer
{
public:
    enum class Certificate { Trusted, Untrusted, WrongHost };
    explicit HttpsTestServer(Certificate certificate = Certificate::Trusted);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer &) = delete;
    HttpsTestServer &operator=(const HttpsTestServer &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QUrl url(const QByteArray &target) const;

    void setRoute(const QByteArray &target, const HttpsTestRoute &route);
    QList<HttpsTestRequest> requests() const;
    // Lets every body held by its route's holdAfterBodyBytes go on, now and
    // from now on.
    void releaseHeld() { m_released.store(true); }
    int connectionsAttempted() const { return m_attempts.load(); }

    // The deterministic byte stream of generated bodies, from `offset`.
    static QByteArray generatedBytes(qint64 offset, qint64 count);

private:
    void onNewConnections();
    HttpsTestRoute routeFor(const QByteArray &target) const;

    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread
    QSslServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QByteArray, HttpsTestRoute> m_routes;
    QList<HttpsTestRequest> m_requests;
    std::atomic<int> m_attempts{0};
    std::atomic<bool> m_released{false};
    friend struct HttpsTestConnection;
};
