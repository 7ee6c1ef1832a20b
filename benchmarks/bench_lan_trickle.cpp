// How long the LAN service keeps a stranger that trickles its bytes: the
// real LAN worker, with its real deadlines, on a thread of its own and
// listening on 127.0.0.1; strangers from this thread, each from a loopback
// address of its own, that say their opening frames and then send one byte
// a second of a frame that never completes (the pre-authentication cap):
//   - a Hello dribbled from its first byte;
//   - a complete Hello, then the next frame dribbled;
//   - a Hello claiming a paired id (one the worker holds a secret for) and
//     an AuthRequest, answered with the host's proof, then the client's
//     proof dribbled.
// Printed for each: the seconds from its connect to its close, the bytes it
// dribbled and how long before the close its last byte went. Goal: each is
// closed within about 20 s of its accept (the stranger deadline), however
// it trickles; the idle watchdog alone, restarted by every byte, would
// keep it as long as the stranger likes.
//
// PELMORA_BENCH_TRICKLE_MS (1000) the gap between two bytes,
// PELMORA_BENCH_TRICKLE_LIMIT_SECONDS (120) how long a stranger is watched.

#include "BenchPeerProcess.h"
#include "LanTestFlood.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanNetworkWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

int benchTrickleEnv(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

enum class BenchTrickleKind { Hello, AfterHello, Proof };

// One trickling stranger: its socket, what it still has to dribble, and
// the times (from its connect) of its last byte and of its close.
struct BenchTrickler
{
    BenchTrickleKind kind = BenchTrickleKind::Hello;
    const char *name = "";
    QTcpSocket socket;
    QByteArray received;
    QByteArray drip;
    qsizetype dripped = 0;
    QElapsedTimer sinceConnected;
    qint64 lastByteMs = -1;
    qint64 closedMs = -1;
    QString failure;

    // The next frame of the host that is no heartbeat: its type, 0 when none came.
    quint16 awaitFrame(qsizetype *offset)
    {
        for (;;) {
            const auto headerIn = [this, offset] { return received.size() >= *offset + LanFrameCodec::HeaderSize; };
            if (!PelmoraBench::waitForEvents(headerIn, 20000))
                return 0;
            // The header: type at byte 6, payload length at byte 10, big-endian.
            const quint16 type = qFromBigEndian<quint16>(received.constData() + *offset + 6);
            const qsizetype total
                = LanFrameCodec::HeaderSize + qsizetype(qFromBigEndian<quint32>(received.constData() + *offset + 10));
            const auto frameIn = [this, offset, total] { return received.size() >= *offset + total; };
            if (!PelmoraBench::waitForEvents(frameIn, 20000))
                return 0;
            *offset += total;
            if (type != LanProtocol::Heartbeat)
                return type;
        }
    }
};

QByteArray benchTrickleHello(const QString &id)
{
    return LanTestFlood::floodFrame(LanProtocol::Hello,
                                    QJsonObject { { QStringLiteral("deviceId"), id },
                                                  { QStringLiteral("deviceName"), QStringLiteral("trickle") },
                                                  { QStringLiteral("protocolVersion"),
                                                    int(LanProtocol::ProtocolVersion) } });
}

// Connects, says the opening frames of its kind and prepares the frame it
// dribbles; false (with the failure) when the host did not answer.
bool benchTrickleOpen(BenchTrickler *stranger, int index, quint16 port, const QString &pairedId)
{
    QObject::connect(&stranger->socket, &QTcpSocket::readyRead, &stranger->socket,
                     [stranger] { stranger->received += stranger->socket.readAll(); });
    const auto closed = [stranger] {
        if (stranger->closedMs < 0)
            stranger->closedMs = stranger->sinceConnected.elapsed();
    };
    QObject::connect(&stranger->socket, &QTcpSocket::disconnected, &stranger->socket, closed);
    QObject::connect(&stranger->socket, &QTcpSocket::errorOccurred, &stranger->socket, closed);
    stranger->socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(60 + index)), 0);
    stranger->sinceConnected.start();
    stranger->socket.connectToHost(QHostAddress::LocalHost, port);
    const auto connected = [stranger] { return stranger->socket.state() == QAbstractSocket::ConnectedState; };
    if (!PelmoraBench::waitForEvents(connected, 20000)) {
        stranger->failure = QStringLiteral("no connection");
        return false;
    }
    stranger->sinceConnected.start();
    const QString id = stranger->kind == BenchTrickleKind::Proof
        ? pairedId
        : QStringLiteral("trickle-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    quint16 type = LanProtocol::Hello;
    QByteArray start = "{\"deviceId\":\"" + id.toLatin1() + "\",\"pad\":\"";
    qsizetype offset = 0;
    if (stranger->kind != BenchTrickleKind::Hello) {
        stranger->socket.write(benchTrickleHello(id));
        if (stranger->awaitFrame(&offset) != LanProtocol::HelloAck) {
            stranger->failure = QStringLiteral("no HelloAck");
            return false;
        }
        type = LanProtocol::AuthRequest;
    }
    if (stranger->kind == BenchTrickleKind::Proof) {
        const QString nonce = QString::fromLatin1(LanCrypto::randomBytes(32).toBase64());
        stranger->socket.write(LanTestFlood::floodFrame(
            LanProtocol::AuthRequest,
            QJsonObject { { QStringLiteral("deviceId"), id }, { QStringLiteral("nonce"), nonce } }));
        if (stranger->awaitFrame(&offset) != LanProtocol::AuthResponse) {
            stranger->failure = QStringLiteral("no AuthResponse");
            return false;
        }
        type = LanProtocol::AuthResponse;
        start = "{\"mac\":\"";
    }
    const qsizetype length = LanConnection::PreAuthMaxPayloadBytes;
    stranger->drip = LanTestFlood::floodHeader(type, quint32(length)) + start + QByteArray(length - start.size(), 'p');
    return true;
}

int benchTrickleRun()
{
    const int gapMs = benchTrickleEnv("PELMORA_BENCH_TRICKLE_MS", 1000);
    const int limitMs = benchTrickleEnv("PELMORA_BENCH_TRICKLE_LIMIT_SECONDS", 120) * 1000;

    const QString pairedId = QStringLiteral("paired-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (!LanSecretStore::saveSecret(pairedId, LanCrypto::randomBytes(32), false)) {
        std::printf("cannot hold the paired id's secret\n");
        return 1;
    }
    LanSettings::RuntimeOverrides overrides;
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);

    QThread thread;
    thread.start();
    auto *worker = new LanNetworkWorker;
    worker->moveToThread(&thread);
    quint16 port = 0;
    bool answered = false;
    QObject::connect(worker, &LanNetworkWorker::serverStateChanged, qApp,
                     [&port, &answered](bool listening, quint16 at, const QString &) {
                         answered = true;
                         port = listening ? at : 0;
                     });
    QMetaObject::invokeMethod(worker, [worker] { worker->startServer(0); });
    PelmoraBench::waitForEvents([&answered] { return answered; }, 20000);
    const auto stopWorker = [&thread, worker] {
        QMetaObject::invokeMethod(worker, [worker] {
            worker->cancelAll();
            worker->stopServer();
            delete worker;
        }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    };
    if (port == 0) {
        std::printf("the LAN worker did not listen\n");
        stopWorker();
        return 1;
    }
    std::printf("stranger deadline %d ms, one byte every %d ms, each watched up to %d s\n",
                LanNetworkWorker::strangerDeadlineMs(), gapMs, limitMs / 1000);

    std::vector<std::unique_ptr<BenchTrickler>> strangers;
    const std::pair<BenchTrickleKind, const char *> kinds[] = {
        { BenchTrickleKind::Hello, "a Hello dribbled" },
        { BenchTrickleKind::AfterHello, "a complete Hello, then bytes dribbled" },
        { BenchTrickleKind::Proof, "an AuthRequest for a paired id, then the proof dribbled" },
    };
    for (const auto &[kind, name] : kinds) {
        auto stranger = std::make_unique<BenchTrickler>();
        stranger->kind = kind;
        stranger->name = name;
        benchTrickleOpen(stranger.get(), int(strangers.size()), port, pairedId);
        strangers.push_back(std::move(stranger));
    }
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, &drip, [&strangers] {
        for (const auto &stranger : strangers) {
            if (!stranger->failure.isEmpty() || stranger->closedMs >= 0 || stranger->dripped >= stranger->drip.size())
                continue;
            stranger->socket.write(stranger->drip.mid(stranger->dripped++, 1));
            stranger->socket.flush();
            stranger->lastByteMs = stranger->sinceConnected.elapsed();
        }
    });
    drip.start(gapMs);
    PelmoraBench::waitForEvents([&strangers] {
        return std::all_of(strangers.begin(), strangers.end(),
                           [](const auto &s) { return !s->failure.isEmpty() || s->closedMs >= 0; });
    }, limitMs);
    drip.stop();

    for (const auto &stranger : strangers) {
        if (!stranger->failure.isEmpty())
            std::printf("%s: could not start (%s)\n", stranger->name, qPrintable(stranger->failure));
        else if (stranger->closedMs < 0)
            std::printf("%s: still kept after %.1f s, %lld bytes dribbled\n", stranger->name,
                        stranger->sinceConnected.elapsed() / 1000.0, static_cast<long long>(stranger->dripped));
        else
            std::printf("%s: closed %.1f s after its connect, %lld bytes dribbled, the last %.1f s before the close\n",
                        stranger->name, stranger->closedMs / 1000.0,
                        static_cast<long long>(stranger->dripped),
                        (stranger->closedMs - stranger->lastByteMs) / 1000.0);
        stranger->socket.abort();
    }
    stopWorker();
    LanSecretStore::removeSecret(pairedId);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("PELMORA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    return benchTrickleRun();
}
