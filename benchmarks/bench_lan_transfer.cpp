// Push transfer speed between two processes over loopback, encrypted, with
// verifyHash off: this process sends through LanPushSender, a child process
// (its own data folder) receives through LanPushReceiver into partial files,
// fsyncs and commits them. Rounds alternate with the references:
//   - raw TCP file to file with `socat -b 1048576` (a listener writing the
//     file, a sender reading it, 1 MiB blocks): the figure the goal is
//     measured against; `socat` with its default block size is printed for
//     context;
//   - `scp` to localhost when an ssh server answers without a password
//     (BatchMode), else printed as skipped.
// Then 10,000 files of 100 KiB pushed against `tar | socat | tar`.
// Printed: the rates per round, medians and ratios. Goal: the push reaches
// at least 0.8x `socat -b 1048576` for the large file.
//
// PELMORA_BENCH_ROUNDS (3) rounds, PELMORA_BENCH_PUSH_MIB (2048) file size,
// PELMORA_BENCH_SMALL_FILES (10000) small files, PELMORA_BENCH_PUSH_ROOT a
// receive folder on another file system (default: beside the source),
// PELMORA_BENCH_CHUNK_KIB (4096, the program's default) the chunk size,
// PELMORA_BENCH_PHASES=1 prints when the receiver had all data and when it
// had flushed it, the CPU time each side spent and that of each of its
// threads still running, largest first (which stage limits the pipeline).

#include "BenchStats.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/session/LanTransferManifest.h"
#include "lan/transfer/LanPushReceiver.h"
#include "lan/transfer/LanPushSender.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using PelmoraBench::median;

// CPU seconds (user + system) of the calling thread, or of the whole
// process with RUSAGE_SELF.
double benchCpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every thread of this process still running, largest
// first ("12.34 0.56 ..."): which stage of the pipeline limits it.
QByteArray benchThreadCpu()
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    std::vector<double> seconds;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command's closing parenthesis: state is field 3,
        // utime 14 and stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12 && ticks > 0)
            seconds.push_back(double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(ticks));
    }
    std::sort(seconds.begin(), seconds.end(), std::greater<double>());
    QByteArray text;
    for (double s : seconds) {
        if (s >= 0.01)
            text += QByteArray::number(s, 'f', 2) + ' ';
    }
    return text.trimmed();
}

int envInt(const char *name, int fallback)
{
    const int n = qEnvironmentVariableIntValue(name);
    return n > 0 ? n : fallback;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(256 * 1024, Qt::Uninitialized); // small writes: see LanReceiveFile::write
    QRandomGenerator generator(7);
    for (qint64 done = 0; done < size;) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (file.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    // On disk before the first round: dirty pages of the source would slow
    // whichever round runs first.
    return file.flush() && ::fsync(file.handle()) == 0;
}

// The receiving child: reads the keys (hex) and the manifest entries (one
// compact JSON line) from stdin, connects, accepts and receives into root.
int runReceiver(quint16 port, const QString &root)
{
    std::string keyLine;
    std::string itemsLine;
    std::getline(std::cin, keyLine);
    std::getline(std::cin, itemsLine);
    const QByteArray keys = QByteArray::fromHex(QByteArray::fromStdString(keyLine));
    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(itemsLine)).array();
    if (keys.size() != 64)
        return 2;
    LanPushReceiver::Config config;
    config.requestId = QStringLiteral("bench");
    config.receiveRoot = root;
    config.executionId = QStringLiteral("bench");
    config.policy = TransferDuplicatePolicy::Overwrite;
    for (const QJsonValue &entry : entries)
        config.validatedItems << LanTransferManifest::itemFromEntry(entry.toObject());
    auto *socket = new QTcpSocket;
    LanConnection connection(socket, LanConnection::Outgoing);
    LanPushReceiver receiver(&connection, config);
    int code = 4;
    QObject::connect(socket, &QTcpSocket::connected, [&] { connection.setSessionKeys(keys.left(32), keys.mid(32)); });
    QObject::connect(&connection, &LanConnection::jsonReceived,
                     [&](LanProtocol::MessageType type, const QJsonObject &body) { receiver.handleJson(type, body); });
    QObject::connect(&connection, &LanConnection::binaryReceived,
                     [&](LanProtocol::MessageType, const QByteArray &bytes) { receiver.handleChunk(bytes); });
    QElapsedTimer phase;
    qint64 dataDoneMs = -1;
    QObject::connect(&receiver, &LanPushReceiver::progressUpdated, [&](const TransferProgressState &state) {
        if (!phase.isValid())
            phase.start();
        if (dataDoneMs < 0 && state.totalBytes > 0 && state.completedBytes >= state.totalBytes)
            dataDoneMs = phase.elapsed();
    });
    QObject::connect(&receiver, &LanPushReceiver::finished, [&](bool ok, bool, const QString &text) {
        if (qEnvironmentVariableIsSet("PELMORA_BENCH_PHASES"))
            std::fprintf(stderr,
                         "receiver: data in after %lld ms, finished after %lld ms, cpu %.2f s (socket thread %.2f s; "
                         "threads %s)\n",
                         dataDoneMs, phase.elapsed(), benchCpuSeconds(RUSAGE_SELF), benchCpuSeconds(RUSAGE_THREAD),
                         benchThreadCpu().constData());
        code = ok ? 0 : 5;
        if (!ok)
            std::fprintf(stderr, "receiver: %s\n", qPrintable(text));
        connection.close(QString(), LanProtocol::Graceful, QStringLiteral("bench"));
    });
    QObject::connect(&connection, &LanConnection::disconnected, [&] { QCoreApplication::exit(code); });
    socket->connectToHost(QHostAddress::LocalHost, port);
    return QCoreApplication::exec();
}

// Bytes per second of one push of the items; 0 on failure.
double pushRate(const QString &program, const QList<TransferItem> &items, const QString &root, qint64 bytes)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0.0;
    const QByteArray c2h = LanCrypto::randomBytes(32);
    const QByteArray h2c = LanCrypto::randomBytes(32);
    QJsonArray entries;
    for (const TransferItem &item : items)
        entries.append(LanTransferManifest::itemToEntry(item));
    QTemporaryDir childData;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), childData.path());
    env.insert(QStringLiteral("HOME"), childData.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--lan-push-receiver"), QString::number(server.serverPort()), root});
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "the receiving child did not start\n");
        return 0.0;
    }
    child.write((c2h + h2c).toHex() + '\n' + QJsonDocument(entries).toJson(QJsonDocument::Compact) + '\n');
    // The item list passes the pipe's buffer: write it out completely
    // before blocking on the connection.
    while (child.bytesToWrite() > 0 && child.waitForBytesWritten(30000)) {
    }
    child.closeWriteChannel();
    if (!server.waitForNewConnection(60000)) {
        std::fprintf(stderr, "the receiving child did not connect\n");
        return 0.0;
    }
    LanConnection connection(server.nextPendingConnection(), LanConnection::Incoming);
    connection.setSessionKeys(h2c, c2h);
    LanPushSender::Config config;
    config.requestId = QStringLiteral("bench");
    config.items = items;
    config.chunkBytes = envInt("PELMORA_BENCH_CHUNK_KIB", 4096) * 1024;
    config.hash = false;
    LanPushSender sender(&connection, config);
    bool ok = false;
    QEventLoop loop;
    QObject::connect(&connection, &LanConnection::jsonReceived,
                     [&](LanProtocol::MessageType type, const QJsonObject &body) { sender.handleJson(type, body); });
    QObject::connect(&connection, &LanConnection::writeReady, [&] { sender.onWriteReady(); });
    QObject::connect(&sender, &LanPushSender::finished, [&](bool success, bool, const QString &text) {
        ok = success;
        if (!success)
            std::fprintf(stderr, "sender: %s\n", qPrintable(text));
        loop.quit();
    });
    QObject::connect(&connection, &LanConnection::disconnected, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = benchCpuSeconds(RUSAGE_SELF);
    const double threadBefore = benchCpuSeconds(RUSAGE_THREAD);
    sender.start();
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (qEnvironmentVariableIsSet("PELMORA_BENCH_PHASES"))
        std::fprintf(stderr, "sender: %.0f ms, cpu %.2f s (socket thread %.2f s; threads so far %s)\n",
                     seconds * 1000, benchCpuSeconds(RUSAGE_SELF) - cpuBefore,
                     benchCpuSeconds(RUSAGE_THREAD) - threadBefore, benchThreadCpu().constData());
    child.waitForFinished(60000);
    if (!ok || child.exitCode() != 0 || seconds <= 0) {
        std::fprintf(stderr, "push failed: sender ok=%d child exit=%d\n", ok ? 1 : 0, child.exitCode());
        return 0.0;
    }
    return double(bytes) / seconds;
}

// Runs a shell pipeline pair: the sink listens, the source sends; bytes/s.
double pipelineRate(const QString &sinkCommand, const QString &sourceCommand, quint16 port, qint64 bytes)
{
    QProcess sink;
    sink.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), sinkCommand});
    if (!sink.waitForStarted(10000))
        return 0.0;
    QProcess source;
    QElapsedTimer timer;
    for (int attempt = 0; attempt < 100; ++attempt) {
        timer.start();
        source.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), sourceCommand});
        source.waitForFinished(600000);
        if (source.exitCode() == 0)
            break;
        QThread::msleep(20); // the listener is not up yet
    }
    if (source.exitCode() != 0) {
        // The source never got through (a missing file, a refused port):
        // the listener would wait for it for ever.
        // An empty connection ends it.
        std::fprintf(stderr, "reference failed: %s\n", source.readAllStandardError().constData());
        QTcpSocket release;
        release.connectToHost(QHostAddress::LocalHost, port);
        release.waitForConnected(10000);
        release.close();
        sink.waitForFinished(60000);
        return 0.0;
    }
    sink.waitForFinished(600000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (source.exitCode() != 0 || sink.exitCode() != 0 || seconds <= 0)
        return 0.0;
    return double(bytes) / seconds;
}

// With flush, the sink also syncs the file (coreutils `sync FILE`), as the
// push does before it commits: the like-for-like reference.
// blockBytes 0: socat's default block size.
double socatFileRate(const QString &socat, const QString &from, const QString &to, qint64 bytes, bool flush,
                     int blockBytes = 1048576)
{
    const quint16 portNumber = freePort();
    const QString port = QString::number(portNumber);
    const QString block = blockBytes > 0 ? QStringLiteral(" -b %1").arg(blockBytes) : QString();
    return pipelineRate(QStringLiteral("'%1'%5 -u TCP-LISTEN:%2,bind=127.0.0.1,reuseaddr 'OPEN:%3,creat,trunc'%4")
                            .arg(socat, port, to, flush ? QStringLiteral(" && sync '%1'").arg(to) : QString(), block),
                        QStringLiteral("'%1'%4 -u 'OPEN:%2' TCP:127.0.0.1:%3").arg(socat, from, port, block),
                        portNumber, bytes);
}

double tarSocatRate(const QString &socat, const QString &fromFolder, const QString &toFolder, qint64 bytes)
{
    const quint16 portNumber = freePort();
    const QString port = QString::number(portNumber);
    return pipelineRate(QStringLiteral("'%1' -u TCP-LISTEN:%2,bind=127.0.0.1,reuseaddr - | tar -C '%3' -xf -")
                            .arg(socat, port, toFolder),
                        QStringLiteral("tar -C '%1' -cf - . | '%2' -u - TCP:127.0.0.1:%3").arg(fromFolder, socat, port),
                        portNumber, bytes);
}

bool sshAnswers()
{
    QProcess ssh;
    ssh.start(QStringLiteral("ssh"), {QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                                      QStringLiteral("ConnectTimeout=3"), QStringLiteral("-o"),
                                      QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("localhost"),
                                      QStringLiteral("true")});
    return ssh.waitForFinished(10000) && ssh.exitStatus() == QProcess::NormalExit && ssh.exitCode() == 0;
}

double scpRate(const QString &from, const QString &to, qint64 bytes)
{
    QProcess scp;
    QElapsedTimer timer;
    timer.start();
    scp.start(QStringLiteral("scp"), {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), from,
                                      QStringLiteral("localhost:%1").arg(to)});
    if (!scp.waitForFinished(600000) || scp.exitCode() != 0)
        return 0.0;
    return double(bytes) / (double(timer.nsecsElapsed()) / 1e9);
}

void removeTree(const QString &path)
{
    QDir(path).removeRecursively();
}

void BM_PushAgainstReferences(benchmark::State &state)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    const qint64 bytes = qint64(envInt("PELMORA_BENCH_PUSH_MIB", 2048)) * 1024 * 1024;
    const int smallCount = envInt("PELMORA_BENCH_SMALL_FILES", 10000);
    for (auto _ : state) {
        QTemporaryDir work;
        const QString source = work.path() + QStringLiteral("/big.bin");
        if (!writeRandomFile(source, bytes)) {
            state.SkipWithError("the source file could not be written");
            return;
        }
        QList<TransferItem> items;
        QString error;
        LanItemEnumerator::enumerate({source}, nullptr, &items, &error);
        const bool ssh = sshAnswers();
        std::vector<double> push, raw, rawDefault, rawSynced, scp, ratios;
        for (int round = 0; round < envInt("PELMORA_BENCH_ROUNDS", 3); ++round) {
            // A folder of its own inside the given root: only that is
            // removed afterwards, never the root or what else it holds.
            const QString givenRoot = qEnvironmentVariableIsSet("PELMORA_BENCH_PUSH_ROOT")
                                          ? qEnvironmentVariable("PELMORA_BENCH_PUSH_ROOT")
                                          : work.path();
            QDir().mkpath(givenRoot);
            QTemporaryDir pushFolder(givenRoot + QStringLiteral("/pelmora-bench-push-XXXXXX"));
            if (!pushFolder.isValid()) {
                state.SkipWithError("no receive folder in PELMORA_BENCH_PUSH_ROOT");
                return;
            }
            const QString pushRoot = pushFolder.path();
            const double p = pushRate(program, items, pushRoot, bytes);
            removeTree(pushRoot);
            const double r = socat.isEmpty() ? 0.0 : socatFileRate(socat, source, work.path() + QStringLiteral("/raw.bin"), bytes, false);
            QFile::remove(work.path() + QStringLiteral("/raw.bin"));
            const double rd = socat.isEmpty() ? 0.0 : socatFileRate(socat, source, work.path() + QStringLiteral("/rawdefault.bin"), bytes, false, 0);
            QFile::remove(work.path() + QStringLiteral("/rawdefault.bin"));
            if (rd > 0)
                rawDefault.push_back(rd);
            const double rf = socat.isEmpty() ? 0.0 : socatFileRate(socat, source, work.path() + QStringLiteral("/rawsync.bin"), bytes, true);
            QFile::remove(work.path() + QStringLiteral("/rawsync.bin"));
            if (rf > 0)
                rawSynced.push_back(rf);
            const double s = ssh ? scpRate(source, work.path() + QStringLiteral("/scp.bin"), bytes) : 0.0;
            QFile::remove(work.path() + QStringLiteral("/scp.bin"));
            if (p <= 0) {
                state.SkipWithError("the push failed");
                return;
            }
            push.push_back(p);
            if (r > 0) {
                raw.push_back(r);
                ratios.push_back(p / r);
            }
            if (s > 0)
                scp.push_back(s);
            std::printf("round %d: push %.0f MiB/s | socat -b 1048576 %s | socat default block %s | socat + sync %s | scp %s\n",
                        round + 1, p / 1048576.0,
                        r > 0 ? QByteArray::number(r / 1048576.0, 'f', 0).append(" MiB/s").constData() : "missing",
                        rd > 0 ? QByteArray::number(rd / 1048576.0, 'f', 0).append(" MiB/s").constData() : "missing",
                        rf > 0 ? QByteArray::number(rf / 1048576.0, 'f', 0).append(" MiB/s").constData() : "missing",
                        s > 0 ? QByteArray::number(s / 1048576.0, 'f', 0).append(" MiB/s").constData() : "skipped");
            std::fflush(stdout);
        }
        const double medPush = median(push), medRaw = median(raw), medScp = median(scp);
        std::printf("median push %.0f MiB/s, socat -b 1048576 %.0f MiB/s, socat default block %.0f MiB/s, scp %s\n",
                    medPush / 1048576.0, medRaw / 1048576.0, median(rawDefault) / 1048576.0,
                    scp.empty() ? "skipped (no ssh server answers)"
                                : QByteArray::number(medScp / 1048576.0, 'f', 0).append(" MiB/s").constData());
        if (medRaw > 0) {
            std::printf("ratio push / socat -b 1048576: median of rounds %.2f, of medians %.2f (goal >= 0.8) %s\n",
                        median(ratios), medPush / medRaw, median(ratios) >= 0.8 ? "met" : "MISSED");
            if (!rawDefault.empty())
                std::printf("ratio push / socat default block %.2f (context)\n", medPush / median(rawDefault));
        }
        if (!rawSynced.empty())
            std::printf("median socat + sync %.0f MiB/s, ratio push / (socat + sync) %.2f\n",
                        median(rawSynced) / 1048576.0, medPush / median(rawSynced));
        if (medScp > 0)
            std::printf("ratio push / scp %.2f\n", medPush / medScp);
        state.counters["push_MiBps"] = medPush / 1048576.0;
        state.counters["ratio_to_raw"] = medRaw > 0 ? medPush / medRaw : 0.0;
        QFile::remove(source);

        // Many small files.
        const QString tree = work.path() + QStringLiteral("/small");
        QDir().mkpath(tree);
        QByteArray block(100 * 1024, Qt::Uninitialized);
        QRandomGenerator(9).fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (int i = 0; i < smallCount; ++i) {
            QFile f(tree + QStringLiteral("/f%1.bin").arg(i, 5, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write(block) != block.size())
                break;
        }
        ::sync();
        const qint64 smallBytes = qint64(smallCount) * block.size();
        QList<TransferItem> smallItems;
        LanItemEnumerator::enumerate({tree}, nullptr, &smallItems, &error);
        const QString smallRoot = work.path() + QStringLiteral("/smallpush");
        QDir().mkpath(smallRoot);
        const double ps = pushRate(program, smallItems, smallRoot, smallBytes);
        removeTree(smallRoot);
        const QString tarRoot = work.path() + QStringLiteral("/smalltar");
        QDir().mkpath(tarRoot);
        const double ts = socat.isEmpty() ? 0.0 : tarSocatRate(socat, tree, tarRoot, smallBytes);
        removeTree(tarRoot);
        std::printf("%d files of 100 KiB: push %.0f MiB/s (%.0f files/s) | tar | socat %s\n", smallCount,
                    ps / 1048576.0, ps / block.size(),
                    ts > 0 ? QByteArray::number(ts / 1048576.0, 'f', 0).append(" MiB/s").constData() : "missing");
        if (ts > 0)
            std::printf("ratio push / tar|socat %.2f\n", ps / ts);
        std::fflush(stdout);
        state.counters["small_push_MiBps"] = ps / 1048576.0;
    }
}

} // namespace

BENCHMARK(BM_PushAgainstReferences)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--lan-push-receiver")
        return runReceiver(quint16(QByteArray(argv[2]).toUInt()), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
