#include "TestSupport.h"

#include "platform/LocalSocketAccess.h"
#include "platform/NativePath.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcAddress.h"
#include "watch/WatchIpcClient.h"
#include "watch/WatchIpcServer.h"

#include <QLocalSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The local socket between helper and running instance.
class TestWatchIpc : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addressNamesTheDataDirectory();
    void noRuntimeFolderMeansNoSocket_data();
    void noRuntimeFolderMeansNoSocket();
    void goodRequestIsAnsweredOk();
    void badRequestsAreAnsweredErr_data();
    void badRequestsAreAnsweredErr();
    void requestInTwoWritesIsAnsweredOnce();
    void silentRequestTimesOut();
    void clientReachesTheServer();
    void clientWithoutServer();
    void anotherUidIsRefusedUnread();
    void helperRefusesAServerOfAnotherUid();
    void liveServerSurvivesASecondStart();
    void staleSocketIsReplaced();
    void foreignFileIsNeverRemoved();
    void stopReleasesTheSocket();
    void stopLeavesASuccessorsSocket();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};


namespace {

QByteArray request(const QString &path)
{
    WatchEvent e;
    e.source = WatchEventSource::Edcb;
    e.path = path;
    return QJsonDocument(WatchInbox::eventToJson(e)).toJson(QJsonDocument::Compact);
}

// One request from a client in this thread; the event loop runs while it
// waits, so the server in this thread can answer.
QByteArray exchange(const QString &path, const QList<QByteArray> &pieces, WatchIpcServer *server = nullptr)
{
    QLocalSocket client;
    client.connectToServer(path);
    if (!QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }, 30000))
        return QByteArrayLiteral("<no connection>");
    qsizetype sent = 0;
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        client.flush();
        sent += piece.size();
        // Wait until the server holds this piece before the next is sent, so
        // the pieces arrive apart.
        if (server && &piece != &pieces.last()
            && !QTest::qWaitFor([&] { return server->bufferedRequestBytes() == sent; }, 30000))
            return QByteArrayLiteral("<first piece not held>");
    }
    if (!QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 30000))
        return QByteArrayLiteral("<still connected>");
    return client.readAll();
}

struct passwd *nobody()
{
    return ::getpwnam("nobody");
}

// Child: becomes "nobody", connects to the socket, sends a request and
// prints what came back. Exit 0 when the connection was made.
int connectAsNobody(const QStringList &arguments)
{
    ::signal(SIGPIPE, SIG_IGN);
    struct passwd *pw = nobody();
    if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
        return 10;
    const QByteArray path = NativePath::encode(arguments.value(1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::printf("connect-failed %d\n", errno);
        return 11;
    }
    // The server may drop us before the request is written: the write is
    // then refused (EPIPE / ECONNRESET), which is the outcome wanted here,
    // not a reason to die of SIGPIPE.
    const QByteArray body = request(u"/srv/nobody.ts"_s);
    (void)::send(fd, body.constData(), size_t(body.size()), MSG_NOSIGNAL);
    QByteArray reply;
    char buffer[64];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, qsizetype(n));
    }
    std::printf("reply=[%s]\n", reply.constData());
    std::fflush(stdout);
    return 0;
}

// Child: becomes "nobody", listens at the socket path and reports how many
// bytes a client sent before closing.
int listenAsNobody(const QStringList &arguments)
{
    struct passwd *pw = nobody();
    if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
        return 10;
    const QByteArray path = NativePath::encode(arguments.value(1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
        return 11;
    ::chmod(path.constData(), 0666);
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0)
        return 12;
    const int client = ::accept(fd, nullptr, nullptr);
    qint64 total = 0;
    char buffer[4096];
    pollfd c{client, POLLIN, 0};
    while (::poll(&c, 1, 3000) > 0) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        total += n;
    }
    std::printf("got=%lld\n", static_cast<long long>(total));
    std::fflush(stdout);
    ::unlink(path.constData());
    return 0;
}

int ipcHelper(const QStringList &arguments)
{
    if (arguments.value(0) == u"connect-as-nobody"_s)
        return connectAsNobody(arguments);
    if (arguments.value(0) == u"listen-as-nobody"_s)
        return listenAsNobody(arguments);
    return 99;
}

// A socket file nobody listens on, as a crashed instance leaves it.
bool makeStaleSocket(const QString &path)
{
    const QByteArray encoded = NativePath::encode(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void TestWatchIpc::init()
{
    qRegisterMetaType<WatchEvent>();
    PelmoraTest::useFreshDataRoot(u"ipc"_s);
    // Outside the sandbox, whose folders admit only this user: the
    // cross-account tests open this one up on purpose.
    m_runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/pelmora-run-XXXXXX"_s);
    QVERIFY(m_runtime->isValid());
    QCOMPARE(::chmod(NativePath::encode(m_runtime->path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", NativePath::encode(m_runtime->path()));
}

void TestWatchIpc::cleanup()
{
    LocalSocketAccess::setCurrentUidForTesting(-1);
    m_runtime.reset();
}

void TestWatchIpc::addressNamesTheDataDirectory()
{
    const QString first = WatchIpcAddress::socketPath();
    QVERIFY(first.startsWith(m_runtime->path() + u"/Pelmora-Watch-Local-"_s));
    QCOMPARE(WatchIpcAddress::socketName().size(), int(strlen("Pelmora-Watch-Local-")) + 16);
    QCOMPARE(WatchIpcAddress::socketPath(), first); // stable
    PelmoraTest::useFreshDataRoot(u"other"_s);
    QVERIFY(WatchIpcAddress::socketPath() != first); // another data directory, another socket
}

void TestWatchIpc::noRuntimeFolderMeansNoSocket_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("unset") << u"unset"_s;
    QTest::newRow("relative") << u"relative"_s;
    QTest::newRow("open to others") << u"mode 0755"_s;
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("too long for a socket") << u"long"_s;
}

void TestWatchIpc::noRuntimeFolderMeansNoSocket()
{
    QFETCH(QString, how);
    const QByteArray runtime = NativePath::encode(m_runtime->path());
    if (how == u"unset"_s) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (how == u"relative"_s) {
        qputenv("XDG_RUNTIME_DIR", "run/user");
    } else if (how == u"mode 0755"_s) {
        QCOMPARE(::chmod(runtime.constData(), 0755), 0);
    } else if (how == u"missing"_s) {
        qputenv("XDG_RUNTIME_DIR", runtime + "/none");
    } else {
        const QByteArray deep = runtime + '/' + QByteArray(90, 'd');
        QVERIFY(QDir().mkpath(QString::fromUtf8(deep)));
        QCOMPARE(::chmod(deep.constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", deep);
    }
    QVERIFY(WatchIpcAddress::socketPath().isEmpty());
    WatchIpcServer server;
    QVERIFY(!server.start());
    QVERIFY(!server.start()); // no second attempt
    WatchEvent e;
    e.path = u"/srv/a.ts"_s;
    QVERIFY(!WatchIpcClient::notifyRunningInstance(e));
}

void TestWatchIpc::goodRequestIsAnsweredOk()
{
    WatchIpcServer server;
    QVERIFY(server.start());
    QVERIFY(server.isListening());
    struct stat st;
    QCOMPARE(::lstat(NativePath::encode(server.socketPath()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0600);

    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    QCOMPARE(exchange(server.socketPath(), {request(u"/srv/録画/It's.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
    const WatchEvent got = spy.at(0).at(0).value<WatchEvent>();
    QCOMPARE(got.path, u"/srv/録画/It's.ts"_s);
    QCOMPARE(got.source, WatchEventSource::Edcb);
}

void TestWatchIpc::badRequestsAreAnsweredErr_data()
{
    QTest::addColumn<QByteArray>("body");
    QByteArray oversized = request(u"/srv/a.ts"_s);
    oversized.chop(1);
    oversized += ",\"pad\":\"";
    oversized += QByteArray(65'537 - oversized.size() - 2, 'p');
    oversized += "\"}";
    QCOMPARE(oversized.size(), 65'537);
    QTest::newRow("65,537 bytes") << oversized;
    QTest::newRow("array") << QByteArray("[1,2,3]");
    QTest::newRow("string") << QByteArray("\"/srv/a.ts\"");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("random bytes") << QByteArray("\x93\x00\xfe\x01zz\x7f", 7);
    QTest::newRow("object with garbage after") << request(u"/srv/a.ts"_s) + "xyz";
    QTest::newRow("two objects") << request(u"/a.ts"_s) + request(u"/b.ts"_s);
}

void TestWatchIpc::badRequestsAreAnsweredErr()
{
    QFETCH(QByteArray, body);
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    QCOMPARE(exchange(server.socketPath(), {body}), QByteArray("err"));
    QCOMPARE(spy.count(), 0);
    // The server keeps serving.
    QCOMPARE(exchange(server.socketPath(), {request(u"/srv/next.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
}

void TestWatchIpc::requestInTwoWritesIsAnsweredOnce()
{
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    const QByteArray body = request(u"/srv/分割.ts"_s);
    const qsizetype half = body.size() / 2;
    QCOMPARE(exchange(server.socketPath(), {body.left(half), body.mid(half)}, &server), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<WatchEvent>().path, u"/srv/分割.ts"_s);
}

void TestWatchIpc::silentRequestTimesOut()
{
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    // The start of an object and then nothing: answered "err" after the
    // request time.
    QCOMPARE(exchange(server.socketPath(), {QByteArray("{\"path\":\"/srv/")}), QByteArray("err"));
    QCOMPARE(spy.count(), 0);
}

void TestWatchIpc::clientReachesTheServer()
{
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    WatchEvent e;
    e.kind = WatchEventKind::Started;
    e.source = WatchEventSource::TvRock;
    e.path = NativePath::decode(QByteArray("/srv/\x98\x5e.ts")); // not UTF-8
    QFuture<bool> answered = QtConcurrent::run([e] { return WatchIpcClient::notifyRunningInstance(e); });
    QTRY_VERIFY_WITH_TIMEOUT(answered.isFinished(), 60000);
    QVERIFY(answered.result());
    QCOMPARE(spy.count(), 1);
    const WatchEvent got = spy.at(0).at(0).value<WatchEvent>();
    QCOMPARE(got, e);
    QCOMPARE(NativePath::encode(got.path), QByteArray("/srv/\x98\x5e.ts"));
}

void TestWatchIpc::clientWithoutServer()
{
    WatchEvent e;
    e.path = u"/srv/a.ts"_s;
    QVERIFY(!WatchIpcClient::notifyRunningInstance(e));
    // A stale socket file answers nothing either.
    QVERIFY(makeStaleSocket(WatchIpcAddress::socketPath()));
    QVERIFY(!WatchIpcClient::notifyRunningInstance(e));
}

void TestWatchIpc::anotherUidIsRefusedUnread()
{
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);

    if (::geteuid() == 0 && nobody()) {
        // A real process under another account. The folder and the socket
        // are opened up so that only the peer check stands in its way.
        QCOMPARE(::chmod(NativePath::encode(m_runtime->path()).constData(), 0711), 0);
        QCOMPARE(::chmod(NativePath::encode(server.socketPath()).constData(), 0666), 0);
        std::unique_ptr<QProcess> child(
            PelmoraTest::startHelper({u"connect-as-nobody"_s, server.socketPath()}));
        QVERIFY(child->waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(child->state() == QProcess::NotRunning, 60000);
        const QByteArray out = child->readAllStandardOutput();
        QCOMPARE(child->exitCode(), 0); // it did connect
        QCOMPARE(out.trimmed(), QByteArray("reply=[]")); // and was dropped without an answer
    } else {
        // No second account to run under: this user counts as another one.
        LocalSocketAccess::setCurrentUidForTesting(qint64(::geteuid()) + 1);
        QCOMPARE(exchange(server.socketPath(), {request(u"/srv/nobody.ts"_s)}), QByteArray());
        LocalSocketAccess::setCurrentUidForTesting(-1);
    }
    QCOMPARE(spy.count(), 0);
    // Our own requests still go through.
    QCOMPARE(exchange(server.socketPath(), {request(u"/srv/mine.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
}

void TestWatchIpc::helperRefusesAServerOfAnotherUid()
{
    if (::geteuid() != 0 || !nobody())
        QSKIP("needs root to start a listener under another account");
    const QString path = WatchIpcAddress::socketPath();
    QVERIFY(!path.isEmpty());
    const QByteArray runtime = NativePath::encode(m_runtime->path());
    QCOMPARE(::chmod(runtime.constData(), 0777), 0);
    std::unique_ptr<QProcess> child(PelmoraTest::startHelper({u"listen-as-nobody"_s, path}));
    QVERIFY(child->waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(child->canReadLine() || child->state() == QProcess::NotRunning, 60000);
    QCOMPARE(child->readLine().trimmed(), QByteArray("ready"));
    QCOMPARE(::chmod(runtime.constData(), 0700), 0); // the folder is ours and closed again

    WatchEvent e;
    e.path = u"/srv/secret-title.ts"_s;
    QVERIFY(!WatchIpcClient::notifyRunningInstance(e));
    QTRY_VERIFY_WITH_TIMEOUT(child->state() == QProcess::NotRunning, 60000);
    QCOMPARE(child->readAllStandardOutput().trimmed(), QByteArray("got=0")); // not a byte was written

    // And our own server does not remove the stranger's file.
    QCOMPARE(::chmod(runtime.constData(), 0700), 0);
}

void TestWatchIpc::liveServerSurvivesASecondStart()
{
    WatchIpcServer first;
    QVERIFY(first.start());
    QVERIFY(first.start()); // the same answer, no second server
    WatchIpcServer second;
    QVERIFY(!second.start());
    QVERIFY(!second.start());
    QVERIFY(first.isListening());
    QSignalSpy spy(&first, &WatchIpcServer::eventReceived);
    QCOMPARE(exchange(first.socketPath(), {request(u"/srv/a.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
    second.stop(); // must not take the first one's socket away
    QCOMPARE(exchange(first.socketPath(), {request(u"/srv/b.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 2);
}

void TestWatchIpc::staleSocketIsReplaced()
{
    const QString path = WatchIpcAddress::socketPath();
    QVERIFY(makeStaleSocket(path));
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    QCOMPARE(exchange(path, {request(u"/srv/a.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
}

void TestWatchIpc::foreignFileIsNeverRemoved()
{
    const QString path = WatchIpcAddress::socketPath();
    QVERIFY(PelmoraTest::writeFile(path, "user data"));
    WatchIpcServer server;
    QVERIFY(!server.start());
    server.stop();
    QCOMPARE(PelmoraTest::readFile(path), QByteArray("user data"));
}

void TestWatchIpc::stopReleasesTheSocket()
{
    WatchIpcServer never;
    never.stop(); // stop without start does nothing

    const QString path = WatchIpcAddress::socketPath();
    {
        WatchIpcServer server;
        QVERIFY(server.start());
        QVERIFY(QFileInfo::exists(path));
        server.stop();
        QVERIFY(!server.isListening());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(server.start()); // may start again after stop
    }
    // The destructor released it as well.
    QVERIFY(!QFileInfo::exists(path));
    WatchIpcServer again;
    QVERIFY(again.start());
}

void TestWatchIpc::stopLeavesASuccessorsSocket()
{
    // The runtime folder is emptied under a running instance (a new login
    // session) and a newer instance starts: the older one, stopping later,
    // must not take the newer one's socket away.
    WatchIpcServer older;
    QVERIFY(older.start());
    const QString path = older.socketPath();
    QCOMPARE(::unlink(NativePath::encode(path).constData()), 0);
    WatchIpcServer newer;
    QVERIFY(newer.start());
    older.stop();
    QVERIFY(QFileInfo::exists(path));
    QSignalSpy spy(&newer, &WatchIpcServer::eventReceived);
    QCOMPARE(exchange(path, {request(u"/srv/a.ts"_s)}), QByteArray("ok"));
    QCOMPARE(spy.count(), 1);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchIpc, ipcHelper)
#include "tst_watchipc.moc"
