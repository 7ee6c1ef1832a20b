// A remote enumeration end to end against the system's own tool over the
// same tree: a browse client asks a host session for every file of 100,000
// files in 2,000 folders, over keyed connections on 127.0.0.1, and gets the
// list in paced chunks; `find <root> -type f -printf '%p %s %T@\n'` prints
// path, size and time of the same files. Rounds alternate tool and ours, so
// both see the same cache state. Printed: seconds per round and the median
// ratio. Goal: at most 5x find.
//
// Both sessions run in this process on one thread, as the LAN worker runs
// every session; the listing itself runs on the global pool.
//
// PELMORA_BENCH_ROUNDS (5) changes the number of rounds.

#include "BenchStats.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/session/LanSession.h"
#include "platform/NativePath.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

using PelmoraBench::secondsSince;

using PelmoraBench::median;

using PelmoraBench::rounds;

void makeFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::write(fd, "x", 1);
        ::close(fd);
    }
}

double runFind(const QString &root)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    process.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"),
                                           QStringLiteral("%p %s %T@\\n")});
    if (!process.waitForStarted(10000) || !process.waitForFinished(600000))
        return -1.0;
    return secondsSince(start);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

struct Link
{
    QTcpServer server;
    std::unique_ptr<LanConnection> clientConnection;
    std::unique_ptr<LanConnection> hostConnection;
    std::unique_ptr<LanSession> host;
    std::unique_ptr<LanSession> client;

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        auto *socket = new QTcpSocket;
        clientConnection = std::make_unique<LanConnection>(socket, LanConnection::Outgoing);
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!waitUntil([&] { return server.hasPendingConnections(); }, 10000))
            return false;
        hostConnection = std::make_unique<LanConnection>(server.nextPendingConnection(), LanConnection::Incoming);
        if (!waitUntil([&] { return clientConnection->isOpen() && hostConnection->isOpen(); }, 10000))
            return false;
        const QByteArray c2h = LanCrypto::randomBytes(32);
        const QByteArray h2c = LanCrypto::randomBytes(32);
        if (!clientConnection->setSessionKeys(c2h, h2c) || !hostConnection->setSessionKeys(h2c, c2h))
            return false;
        host = std::make_unique<LanSession>(hostConnection.get(), LanSessionKind::Incoming);
        client = std::make_unique<LanSession>(clientConnection.get(), LanSessionKind::OutgoingBrowse);
        LanSession::RemoteDevice peer;
        peer.deviceId = QStringLiteral("bench-client");
        host->setAuthenticatedForTesting(peer);
        peer.deviceId = QStringLiteral("bench-host");
        client->setAuthenticatedForTesting(peer);
        return true;
    }
};

struct Tree
{
    QTemporaryDir dir;
    QString share;
    bool ok = false;

    Tree()
    {
        qputenv("PELMORA_DATA_DIR", (dir.path() + QStringLiteral("/data")).toUtf8());
        share = dir.path() + QStringLiteral("/share");
        for (int folder = 0; folder < 2000; ++folder) {
            const QString path = share + QStringLiteral("/tree/f%1").arg(folder);
            QDir().mkpath(path);
            for (int file = 0; file < 50; ++file)
                makeFile(path + QStringLiteral("/file %1.ts").arg(file));
        }
        LanShareRegistry::instance()->load();
        LanShare record;
        record.id = QStringLiteral("bench");
        record.displayName = QStringLiteral("Bench");
        record.localPath = share;
        record.permissions = LanSharePermission::Read;
        ok = LanShareRegistry::instance()->upsert(record);
    }
};

void BM_RemoteEnumerateAgainstFind(benchmark::State &state)
{
    Tree tree;
    Link link;
    if (!tree.ok || !link.open()) {
        state.SkipWithError("cannot build the tree or the link");
        return;
    }
    for (auto _ : state) {
        std::vector<double> find;
        std::vector<double> remote;
        for (int round = 0; round < rounds(); ++round) {
            const double findSeconds = runFind(tree.share + QStringLiteral("/tree"));
            LanEnumerateFilesResult final;
            bool finished = false;
            const auto connection = QObject::connect(link.client.get(), &LanSession::enumerateFilesReceived,
                                                     [&](const LanEnumerateFilesResult &result) {
                                                         if (result.complete) {
                                                             final = result;
                                                             finished = true;
                                                         }
                                                     });
            const Clock::time_point start = Clock::now();
            link.client->requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("round-%1").arg(round)},
                                                {QStringLiteral("shareId"), QStringLiteral("bench")},
                                                {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("tree")}}});
            const bool done = waitUntil([&] { return finished; }, 600000);
            const double remoteSeconds = secondsSince(start);
            QObject::disconnect(connection);
            if (!done || !final.ok) {
                state.SkipWithError("the remote enumeration did not finish");
                return;
            }
            std::printf("round %d: find %.3f s | remote enumerate %.3f s (%lld files)\n", round + 1, findSeconds,
                        remoteSeconds, static_cast<long long>(final.files.size()));
            if (findSeconds > 0) {
                find.push_back(findSeconds);
                remote.push_back(remoteSeconds);
            }
        }
        const double ratio = median(find) > 0 ? median(remote) / median(find) : 0.0;
        std::printf("median find %.3f s, remote enumerate %.3f s, ratio %.2f (goal <= 5) %s\n", median(find),
                    median(remote), ratio, ratio <= 5.0 ? "met" : "MISSED");
        state.counters["ratio_remote_enumerate_to_find"] = ratio;
    }
}
} // namespace

BENCHMARK(BM_RemoteEnumerateAgainstFind)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
