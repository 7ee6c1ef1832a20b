// Sealing of LAN records against OpenSSL's own AES-256-GCM speed, and the
// cost of cutting frames out of one receive buffer:
//   - LanAead seal and open of 4 MiB and 64 KiB records;
//   - the receive pipe: header written, record sealed straight after it,
//     frames cut with takeFrames, each record opened with its header as
//     associated data (64 KiB records);
//   - 100,000 small frames cut from one buffer, per frame, against 1,000.
// Every round runs `openssl speed -evp aes-256-gcm -bytes 16384 -seconds 2`
// and then our measurements, alternating, so both see the same machine
// state. Printed: throughput per round and the median ratio to openssl.
// Goals: seal and open at least 0.8x openssl, the pipe at least 0.3x, the
// per-frame cut time at 100,000 frames at most 1.5x that at 1,000.
//
// PELMORA_BENCH_ROUNDS (3) changes the number of rounds.

#include "BenchStats.h"
#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanFrameCodec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

using PelmoraBench::secondsSince;

using PelmoraBench::median;

int rounds()
{
    const int n = qEnvironmentVariableIntValue("PELMORA_BENCH_ROUNDS");
    return n > 0 ? n : 3;
}

// Bytes per second of `openssl speed` for 16 KiB blocks; 0 when it cannot run.
double opensslBytesPerSecond()
{
    QProcess process;
    process.start(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-evp"),
                                              QStringLiteral("aes-256-gcm"), QStringLiteral("-bytes"),
                                              QStringLiteral("16384"), QStringLiteral("-seconds"), QStringLiteral("2")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return 0.0;
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("AES-256-GCM\\s+([0-9.]+)k"), QRegularExpression::CaseInsensitiveOption)
            .match(out);
    return match.hasMatch() ? match.captured(1).toDouble() * 1000.0 : 0.0;
}

// Runs fn repeatedly for at least minSeconds; returns bytes per second.
template<typename Fn>
double throughput(qint64 bytesPerCall, double minSeconds, Fn fn)
{
    fn(); // warm-up
    qint64 calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        fn();
        ++calls;
        elapsed = secondsSince(start);
    } while (elapsed < minSeconds);
    return double(bytesPerCall) * double(calls) / elapsed;
}

double sealRate(qsizetype size)
{
    LanAead aead(QByteArray(32, 'k'));
    const QByteArray plain(size, 'p');
    const QByteArray nonce(12, 'n');
    const QByteArray header(14, 'h');
    QByteArray frame(size + LanAead::Overhead, Qt::Uninitialized);
    return throughput(size, 1.0, [&] {
        if (!aead.sealTo(frame.data(), nonce, header, plain))
            std::abort();
        benchmark::DoNotOptimize(frame.data());
    });
}

double openRate(qsizetype size)
{
    LanAead aead(QByteArray(32, 'k'));
    const QByteArray header(14, 'h');
    QByteArray sealed;
    aead.seal(QByteArray(12, 'n'), header, QByteArray(size, 'p'), &sealed);
    QByteArray plain;
    return throughput(size, 1.0, [&] {
        if (!aead.open(header, sealed, &plain))
            std::abort();
        benchmark::DoNotOptimize(plain.data());
    });
}

// encode → seal → takeFrames → open, 16 records of 64 KiB per call.
double pipeRate()
{
    constexpr qsizetype recordSize = 64 * 1024;
    constexpr int records = 16;
    LanAead sender(QByteArray(32, 'k'));
    LanAead receiver(QByteArray(32, 'k'));
    const QByteArray plain(recordSize, 'p');
    QByteArray wire;
    QByteArray opened;
    quint64 counter = 0;
    return throughput(recordSize * records, 1.0, [&] {
        // A connection keeps its buffers: resize(0) keeps the capacity.
        wire.resize(0);
        wire.reserve(records * (recordSize + LanAead::Overhead + LanFrameCodec::HeaderSize));
        for (int i = 0; i < records; ++i) {
            const qsizetype start = wire.size();
            wire.resize(start + LanFrameCodec::HeaderSize);
            LanFrameCodec::writeHeader(wire.data() + start, 2, LanProtocol::FileChunk, 1 | 2,
                                       quint32(recordSize + LanAead::Overhead));
            QByteArray nonce(12, '\0');
            memcpy(nonce.data() + 4, &++counter, 8);
            if (!sender.seal(nonce, QByteArrayView(wire).sliced(start, LanFrameCodec::HeaderSize), plain, &wire))
                std::abort();
        }
        const QList<LanFrame> frames = LanFrameCodec::takeFrames(&wire, nullptr);
        for (const LanFrame &frame : frames) {
            char header[LanFrameCodec::HeaderSize];
            LanFrameCodec::writeHeader(header, frame.version, frame.type, frame.flags, quint32(frame.payload.size()));
            if (!receiver.open(QByteArrayView(header, LanFrameCodec::HeaderSize), frame.payload, &opened))
                std::abort();
        }
        if (frames.size() != records)
            std::abort();
    });
}

// Seconds per frame to cut `count` frames of 8 payload bytes from one buffer.
double cutTimePerFrame(int count)
{
    QByteArray stream;
    LanFrame frame;
    frame.type = LanProtocol::Heartbeat;
    frame.payload = QByteArray(8, 'x');
    const QByteArray one = LanFrameCodec::encode(frame);
    for (int i = 0; i < count; ++i)
        stream += one;
    std::vector<double> times;
    for (int repeat = 0; repeat < std::max(3, 300000 / count); ++repeat) {
        QByteArray buffer = stream;
        const auto start = Clock::now();
        const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, nullptr);
        times.push_back(secondsSince(start) / count);
        if (frames.size() != count)
            std::abort();
    }
    return median(times);
}

void BM_SealAgainstOpenssl(benchmark::State &state)
{
    for (auto _ : state) {
        struct Row
        {
            const char *name;
            std::vector<double> ratios;
            std::vector<double> rates;
        };
        Row rows[] = {{"seal 4 MiB", {}, {}}, {"open 4 MiB", {}, {}}, {"seal 64 KiB", {}, {}},
                      {"open 64 KiB", {}, {}}, {"pipe 64 KiB", {}, {}}};
        std::vector<double> openssl;
        for (int round = 0; round < rounds(); ++round) {
            const double reference = opensslBytesPerSecond();
            if (reference <= 0) {
                state.SkipWithError("openssl speed could not run");
                return;
            }
            openssl.push_back(reference);
            const double rates[] = {sealRate(4 << 20), openRate(4 << 20), sealRate(64 << 10), openRate(64 << 10),
                                    pipeRate()};
            std::printf("round %d: openssl %.0f MiB/s", round + 1, reference / 1048576.0);
            for (size_t i = 0; i < std::size(rows); ++i) {
                rows[i].rates.push_back(rates[i]);
                rows[i].ratios.push_back(rates[i] / reference);
                std::printf(" | %s %.0f MiB/s", rows[i].name, rates[i] / 1048576.0);
            }
            std::printf("\n");
        }
        std::printf("median openssl %.0f MiB/s\n", median(openssl) / 1048576.0);
        for (const Row &row : rows) {
            const double goal = QByteArray(row.name).startsWith("pipe") ? 0.3 : 0.8;
            const double ratio = median(row.ratios);
            std::printf("  %-12s median %.0f MiB/s  ratio to openssl %.2f (goal >= %.1f) %s\n", row.name,
                        median(row.rates) / 1048576.0, ratio, goal, ratio >= goal ? "met" : "MISSED");
            state.counters[std::string("ratio_") + row.name] = ratio;
        }
    }
}

void BM_CutManyFrames(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> small;
        std::vector<double> large;
        for (int round = 0; round < rounds(); ++round) {
            small.push_back(cutTimePerFrame(1000));
            large.push_back(cutTimePerFrame(100000));
        }
        const double ratio = median(large) / median(small);
        std::printf("cut per frame: 1,000 frames %.1f ns, 100,000 frames %.1f ns, ratio %.2f (goal <= 1.5) %s\n",
                    median(small) * 1e9, median(large) * 1e9, ratio, ratio <= 1.5 ? "met" : "MISSED");
        state.counters["ratio_100k_to_1k"] = ratio;
    }
}
} // namespace

BENCHMARK(BM_SealAgainstOpenssl)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CutManyFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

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
