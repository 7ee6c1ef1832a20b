#pragma once

#include "platform/LocalSocketAccess.h"
#include "watch/WatchEvent.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;

// The running instance's ear for recorder hooks: a Unix socket in the user's
// runtime folder (WatchIpcAddress). A connection from another user id is
// dropped unread. A request is one compact JSON object, collected until it
// parses, passes 65,536 bytes or a second goes by; the answer is "ok" (and
// one eventReceived) or "err", then the connection is closed.
//
// The listening socket is accepted from directly rather than through
// QLocalServer, whose close() removes whatever file then stands at the path:
// after the runtime folder is emptied (a new login session) that can be the
// socket of a newer instance. Only the file this server bound is removed.
class WatchIpcServer : public QObject
{
    Q_OBJECT
public:
    explicit WatchIpcServer(QObject *parent = nullptr);
    ~WatchIpcServer() override;

    // True when listening. A second call answers the first call's outcome
    // without another attempt. Beside a live instance on the same socket it
    // returns false and leaves that instance's socket alone.
    bool start();
    void stop();

    bool isListening() const;
    QString socketPath() const { return m_path; }
    // Bytes of requests received but not yet complete (for tests and status).
    qsizetype bufferedRequestBytes() const;

    static constexpr qint64 MaxRequestBytes = 65536;
    static constexpr int RequestTimeoutMs = 1000;

signals:
    void eventReceived(const WatchEvent &event);

private slots:
    void onNewConnection();
    void readSocket(QLocalSocket *socket);

private:
    void adopt(qintptr descriptor);

    struct Pending
    {
        QByteArray bytes;
        bool answered = false;
    };
    void answer(QLocalSocket *socket, const char *reply);

    bool m_started = false;
    qintptr m_listenDescriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_path;
    LocalSocketAccess::FileId m_fileId;
    QHash<QLocalSocket *, Pending> m_pending;
};
