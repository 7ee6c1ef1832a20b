// Throughput of the sealed record layer end to end: a child process sends
// 2 GiB of sealed 4 MiB FileChunk frames through a LanConnection over
// loopback, this process receives and opens them through its own
// LanConnection. Every round also measures, alternating, the two things the
// link is built from:
//   - `socat` carrying 2 GiB from /dev/zero to /dev/null over loopback TCP
//     (the bare transport; install it with `apt-get install socat` when it
//     is missing, the round is then skipped);
//   - `openssl speed -evp aes-256-gcm` on 4 MiB blocks (the bare cipher).
// Printed: the rates per round, the medians and the ratio of the record
// layer to the slower of the two references. Goal: at least 0.7x.
//
// PELMORA_BENCH_ROUNDS (3) changes the number of rounds,
// PELMORA_BENCH_RECORD_MIB (2048) the amount streamed per round.

#include "BenchStats.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr qint64 kChunkBytes = 4 * 1024 * 1024;

using PelmoraBench::median;

int rounds()
{
    const int n = qEnvironmentVariableIntValue("PELMORA_BENCH_ROUNDS");
    return n > 0 ? n : 3;
}

qint64 streamBytes()
{
    const int mib = qEnvironmentVariableIntValue("PELMORA_BENCH_RECORD_MIB");
    return qint64(mib > 0 ? mib : 2048) * 1024 * 1024;
}

// The sending child: reads the two keys (hex, one line) from stdin, connects
// and streams `total` bytes as sealed FileChunk frames, paced like a session.
int runSender(quint16 port, qint64 total)
{
    std::string line;
    std::getline(std::cin, line);
    const QByteArray keys = QByteArray::fromHex(QByteArray::fromStdString(line));
    if (keys.size() != 64)
        return 2;
    auto *socket = new QTcpSocket;
    LanConnection connection(socket, LanConnection::Outgoing);
    const QByteArray chunk(kChunkBytes, 'z');
    qint64 sent = 0;
    bool keyed = false;
    const auto pump = [&] {
        if (!keyed)
            return;
        while (sent < total && connection.canSendPayload()) {
            if (!connection.sendBinary(LanProtocol::FileChunk, chunk)) {
                QCoreApplication::exit(3);
                return;
            }
            sent += kChunkBytes;
        }
    };
    QObject::connect(socket, &QTcpSocket::connected, [&] {
        keyed = connection.setSessionKeys(keys.left(32), keys.mid(32));
        pump();
    });
    QObject::connect(&connection, &LanConnection::writeReady, pump);
    QObject::connect(&connection, &LanConnection::disconnected, [] { QCoreApplication::exit(0); });
    socket->connectToHost(QHostAddress::LocalHost, port);
    return QCoreApplication::exec();
}

// Bytes per second of the record layer for one round; 0 on failure.
double recordRate(const QString &program)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0.0;
    const QByteArray c2h = LanCrypto::randomBytes(32);
    const QByteArray h2c = LanCrypto::randomBytes(32);
    const qint64 total = streamBytes();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--lan-record-sender"), QString::number(server.serverPort()),
                          QString::number(total)});
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "the sending child did not start\n");
        return 0.0;
    }
    child.write((c2h + h2c).toHex() + '\n');
    child.waitForBytesWritten(10000);
    child.closeWriteChannel();
    if (!server.waitForNewConnection(30000)) {
        std::fprintf(stderr, "the sending child did not connect\n");
        return 0.0;
    }
    LanConnection connection(server.nextPendingConnection(), LanConnection::Incoming);
    connection.setSessionKeys(h2c, c2h);
    qint64 received = 0;
    QElapsedTimer timer;
    bool failed = false;
    QEventLoop loop;
    QObject::connect(&connection, &LanConnection::binaryReceived, [&](LanProtocol::MessageType, const QByteArray &p) {
        if (received == 0)
            timer.start();
        received += p.size();
        if (received >= total)
            loop.quit();
    });
    QObject::connect(&connection, &LanConnection::disconnected, [&](const QString &reason) {
        failed = received < total;
        if (failed)
            std::fprintf(stderr, "record stream ended after %lld bytes: %s\n", received, qPrintable(reason));
        loop.quit();
    });
    timer.start();
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    connection.close(QString(), LanProtocol::Graceful, QStringLiteral("bench"));
    child.waitForFinished(30000);
    if (failed || seconds <= 0) {
        std::fprintf(stderr, "record stream failed after %lld bytes\n", received);
        return 0.0;
    }
    // The first chunk started the clock; it is not counted.
    return double(received - kChunkBytes) / seconds;
}

// Bytes per second of socat over loopback; 0 when socat is missing or fails.
double socatRate()
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        return 0.0;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString port = QString::number(probe.serverPort());
    probe.close();
    QProcess sink;
    sink.start(socat, {QStringLiteral("-u"), QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                       QStringLiteral("OPEN:/dev/null")});
    if (!sink.waitForStarted(10000))
        return 0.0;
    QProcess source;
    QElapsedTimer timer;
    for (int attempt = 0; attempt < 100; ++attempt) {
        timer.start();
        source.start(socat, {QStringLiteral("-u"),
                             QStringLiteral("OPEN:/dev/zero,readbytes=%1").arg(streamBytes()),
                             QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
        source.waitForFinished(600000);
        if (source.exitCode() == 0)
            break;
        QThread::msleep(20); // the listener is not up yet
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sink.waitForFinished(30000);
    if (source.exitCode() != 0 || seconds <= 0)
        return 0.0;
    return double(streamBytes()) / seconds;
}

// Bytes per second of `openssl speed` for 4 MiB blocks; 0 when it cannot run.
double opensslRate()
{
    QProcess process;
    process.start(QStringLiteral("openssl"),
                  {QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-256-gcm"),
                   QStringLiteral("-bytes"), QString::number(kChunkBytes), QStringLiteral("-seconds"),
                   QStringLiteral("2")});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return 0.0;
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("AES-256-GCM\\s+([0-9.]+)k"), QRegularExpression::CaseInsensitiveOption)
            .match(out);
    return match.hasMatch() ? match.captured(1).toDouble() * 1000.0 : 0.0;
}

void BM_RecordLayerAgainstReferences(benchmark::State &state)
{
    const QString program = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        std::vector<double> record;
        std::vector<double> socat;
        std::vector<double> openssl;
        for (int round = 0; round < rounds(); ++round) {
            const double s = socatRate();
            const double o = opensslRate();
            const double r = recordRate(program);
            if (r <= 0 || o <= 0) {
                state.SkipWithError("the record stream or openssl speed could not run");
                return;
            }
            record.push_back(r);
            openssl.push_back(o);
            if (s > 0)
                socat.push_back(s);
            std::printf("round %d: record layer %.0f MiB/s | socat %s | openssl %.0f MiB/s\n", round + 1,
                        r / 1048576.0,
                        s > 0 ? QByteArray::number(s / 1048576.0, 'f', 0).append(" MiB/s").constData()
                              : "missing",
                        o / 1048576.0);
            std::fflush(stdout);
        }
        const double medRecord = median(record);
        const double medOpenssl = median(openssl);
        const double medSocat = median(socat);
        const double slower = socat.empty() ? medOpenssl : std::min(medSocat, medOpenssl);
        const double ratio = medRecord / slower;
        std::printf("median record layer %.0f MiB/s, socat %.0f MiB/s, openssl %.0f MiB/s\n",
                    medRecord / 1048576.0, medSocat / 1048576.0, medOpenssl / 1048576.0);
        std::printf("ratio to the slower reference (%s) %.2f (goal >= 0.7) %s\n",
                    socat.empty() || medOpenssl <= medSocat ? "openssl" : "socat", ratio,
                    ratio >= 0.7 ? "met" : "MISSED");
        state.counters["ratio_to_slower"] = ratio;
        state.counters["record_MiBps"] = medRecord / 1048576.0;
    }
}
} // namespace

BENCHMARK(BM_RecordLayerAgainstReferences)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--lan-record-sender")
        return runSender(quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toLongLong());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
