// The GUI thread stays responsive while an automatic update checks and
// unpacks its package: a 300 MiB package (PELMORA_BENCH_PACKAGE_MIB) of the
// product's layout is prepared exactly as the update manager does it
// (UpdatePackagePreparation::prepare on the global thread pool behind a
// QFutureWatcher) while a 10 ms precise timer beats on the main thread. The
// lag of each beat (time since the previous beat minus 10 ms) is collected
// during the preparation and, in the same run, for an idle stretch of 2 s.
// Printed: p50, p99 and max of both; target p99 under 50 ms while preparing.
// PELMORA_BENCH_DIR chooses the folder (default /dev/shm when present).

#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateConfig.h"
#include "update/UpdatePackagePreparation.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

QString heartbeatBase()
{
    const QString base = qEnvironmentVariable("PELMORA_BENCH_DIR");
    if (!base.isEmpty())
        return base;
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

void heartbeatPut16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void heartbeatPut32(QByteArray &out, quint32 v)
{
    heartbeatPut16(out, v & 0xffff);
    heartbeatPut16(out, v >> 16);
}

// A stored ZIP of the product's layout: the two programs, the manifest and
// data files of random bytes up to about `bytes`. Answers the SHA-256.
QString heartbeatWritePackage(const QString &path, qint64 bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray directory;
    int count = 0;
    quint32 offset = 0;
    auto add = [&](const QByteArray &name, const QByteArray &data, quint32 mode) {
        const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        QByteArray local;
        heartbeatPut32(local, 0x04034b50u);
        heartbeatPut16(local, 20);
        heartbeatPut16(local, 0x0800);
        heartbeatPut16(local, 0);
        heartbeatPut32(local, 0);
        heartbeatPut32(local, crc);
        heartbeatPut32(local, quint32(data.size()));
        heartbeatPut32(local, quint32(data.size()));
        heartbeatPut16(local, quint32(name.size()));
        heartbeatPut16(local, 0);
        local += name;
        heartbeatPut32(directory, 0x02014b50u);
        heartbeatPut16(directory, (3 << 8) | 20);
        heartbeatPut16(directory, 20);
        heartbeatPut16(directory, 0x0800);
        heartbeatPut16(directory, 0);
        heartbeatPut32(directory, 0);
        heartbeatPut32(directory, crc);
        heartbeatPut32(directory, quint32(data.size()));
        heartbeatPut32(directory, quint32(data.size()));
        heartbeatPut16(directory, quint32(name.size()));
        heartbeatPut16(directory, 0);
        heartbeatPut16(directory, 0);
        heartbeatPut16(directory, 0);
        heartbeatPut16(directory, 0);
        heartbeatPut32(directory, mode << 16);
        heartbeatPut32(directory, offset);
        directory += name;
        out.write(local);
        out.write(data);
        hash.addData(local);
        hash.addData(data);
        offset += quint32(local.size() + data.size());
        ++count;
    };
    const QByteArray script("#!/bin/sh\nexit 0\n");
    add(UpdateConfig::programFileName().toUtf8(), script, 0100755u);
    add(UpdateConfig::updaterProgramFileName().toUtf8(), script, 0100755u);
    QStringList files{UpdateConfig::programFileName(), UpdateConfig::updaterProgramFileName()};
    std::mt19937_64 random(20261214);
    const qint64 each = 4 * 1024 * 1024;
    QByteArray data(int(each), Qt::Uninitialized);
    for (qint64 done = 0, n = 0; done < bytes; done += each, ++n) {
        auto *words = reinterpret_cast<quint64 *>(data.data());
        for (qint64 i = 0; i < each / 8; ++i)
            words[i] = random();
        const QString name = QStringLiteral("data/part-%1.bin").arg(n, 4, 10, QLatin1Char('0'));
        files << name;
        add(name.toUtf8(), data, 0100644u);
    }
    const QJsonObject manifest{{QStringLiteral("format"), 1},
                               {QStringLiteral("product"), QStringLiteral("Pelmora")},
                               {QStringLiteral("version"), QStringLiteral("1.11.0")},
                               {QStringLiteral("platform"), UpdateConfig::platformId()},
                               {QStringLiteral("files"), QJsonArray::fromStringList(files)}};
    add("package_manifest.json", QJsonDocument(manifest).toJson(), 0100644u);
    QByteArray end;
    heartbeatPut32(end, 0x06054b50u);
    heartbeatPut16(end, 0);
    heartbeatPut16(end, 0);
    heartbeatPut16(end, quint32(count));
    heartbeatPut16(end, quint32(count));
    heartbeatPut32(end, quint32(directory.size()));
    heartbeatPut32(end, offset);
    heartbeatPut16(end, 0);
    out.write(directory);
    out.write(end);
    hash.addData(directory);
    hash.addData(end);
    return out.flush() ? QString::fromLatin1(hash.result().toHex()) : QString();
}

struct HeartbeatLags
{
    std::vector<double> ms;
    double percentile(double p) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
        return sorted[index];
    }
    double maximum() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Beats every 10 ms until `done` answers true; the lag of each beat.
template<typename Done>
HeartbeatLags heartbeatRun(Done done)
{
    HeartbeatLags lags;
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(10);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QObject::connect(&beat, &QTimer::timeout, &loop, [&]() {
        const qint64 now = clock.nsecsElapsed();
        lags.ms.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        last = now;
        if (done())
            loop.quit();
    });
    beat.start();
    loop.exec();
    return lags;
}

void BM_AutoUpdateHeartbeat(benchmark::State &state)
{
    bool ok = false;
    const int mib = qEnvironmentVariableIntValue("PELMORA_BENCH_PACKAGE_MIB", &ok);
    const qint64 bytes = qint64(ok && mib > 0 ? mib : 300) * 1048576;
    QTemporaryDir dir(heartbeatBase() + QStringLiteral("/pelmora-bench-heartbeat-XXXXXX"));
    const QString package = dir.filePath(QStringLiteral("package.zip"));
    const QString digest = heartbeatWritePackage(package, bytes);
    if (digest.isEmpty()) {
        state.SkipWithError("could not write the package");
        return;
    }
    const QString programFolder = dir.filePath(QStringLiteral("apps/Pelmora"));
    QDir().mkpath(programFolder);
    UpdateReleaseInfo release;
    release.version = QVersionNumber(1, 11, 0);
    release.packageAsset.digest = QStringLiteral("sha256:") + digest;
    const QString folder = UpdatePackagePreparation::unpackedFolder(programFolder, QStringLiteral("1.11.0"));

    for (auto _ : state) {
        PortableZip::removeTree(NativePath::encode(folder).toStdString());
        QElapsedTimer idleClock;
        idleClock.start();
        const HeartbeatLags idle = heartbeatRun([&]() { return idleClock.elapsed() >= 2000; });

        QFutureWatcher<PreparedPackage> watcher;
        bool finished = false;
        QObject::connect(&watcher, &QFutureWatcher<PreparedPackage>::finished, [&]() { finished = true; });
        QElapsedTimer work;
        work.start();
        watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [package, folder, release]() {
            return UpdatePackagePreparation::prepare(package, folder, release);
        }));
        const HeartbeatLags busy = heartbeatRun([&]() { return finished; });
        const double seconds = double(work.nsecsElapsed()) / 1e9;
        const bool prepared = watcher.result().ok;
        state.SetIterationTime(seconds);
        state.counters["busy_p99_ms"] = busy.percentile(0.99);
        state.counters["idle_p99_ms"] = idle.percentile(0.99);
        std::printf("prepare %lld MiB (%s) in %.2f s\n"
                    "  heartbeat lag while preparing: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu beats "
                    "(target p99 < 50 ms) %s\n"
                    "  heartbeat lag idle:            p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu beats\n",
                    qlonglong(bytes / 1048576), prepared ? "accepted" : "REFUSED", seconds, busy.percentile(0.5),
                    busy.percentile(0.99), busy.maximum(), busy.ms.size(),
                    busy.percentile(0.99) < 50.0 ? "OK" : "ABOVE TARGET", idle.percentile(0.5),
                    idle.percentile(0.99), idle.maximum(), idle.ms.size());
        std::fflush(stdout);
    }
    PortableZip::removeTree(NativePath::encode(folder).toStdString());
}

} // namespace

BENCHMARK(BM_AutoUpdateHeartbeat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
