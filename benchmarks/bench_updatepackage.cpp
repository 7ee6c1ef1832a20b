// Update package checks against the system's tools, same machine, same run:
//   - SHA-256 of a 500 MiB file: UpdateVerifier::fileSha256Hex against
//     `sha256sum` (target: within 1.5x);
//   - extracting a 300 MiB package of 2,000 files: PortableZip::extract
//     against `unzip -q` (target: within 2x; skipped without unzip), with the
//     peak memory of each (both run in a child process, measured by wait4).
// Rounds (PELMORA_BENCH_ROUNDS, at least 3) alternate which goes first; the
// files stay in the page cache (warm). PELMORA_BENCH_DIR chooses the folder
// (default /dev/shm when present). Printed: median ratios (ours / tool time).

#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateVerifier.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int benchPackageEnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

double benchPackageMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString benchPackageBase()
{
    const QString base = qEnvironmentVariable("PELMORA_BENCH_DIR");
    if (!base.isEmpty())
        return base;
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

struct BenchPackageRun
{
    double seconds = -1;
    long peakKiB = 0;
};

// Runs `child` in a forked process; its time and peak memory.
template<typename F>
BenchPackageRun benchPackageInChild(F child)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {double(timer.nsecsElapsed()) / 1e9, usage.ru_maxrss};
}

BenchPackageRun benchPackageTool(const QString &program, const QStringList &arguments)
{
    const QByteArray programBytes = NativePath::encode(program);
    std::vector<QByteArray> argBytes;
    argBytes.push_back(programBytes);
    for (const QString &argument : arguments)
        argBytes.push_back(NativePath::encode(argument));
    return benchPackageInChild([&]() {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char *> argv;
        for (QByteArray &bytes : argBytes)
            argv.push_back(bytes.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return false;
    });
}

void benchPackagePut16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void benchPackagePut32(QByteArray &out, quint32 v)
{
    benchPackagePut16(out, v & 0xffff);
    benchPackagePut16(out, v >> 16);
}

// A package of `files` files totalling about `bytes`: half random bytes
// (stored, as a real package's compressed assets), half text-like (deflated).
bool benchPackageWrite(const QString &path, int files, qint64 bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    std::mt19937 random(20261214);
    QByteArray directory;
    const qint64 each = bytes / files;
    for (int i = 0; i < files; ++i) {
        QByteArray data(each, Qt::Uninitialized);
        const bool text = i % 2 == 1;
        for (qsizetype k = 0; k < data.size(); ++k)
            data[k] = text ? char('a' + (random() % 16)) : char(random());
        QByteArray stored = data;
        quint16 method = 0;
        if (text) {
            uLongf length = compressBound(uLong(data.size()));
            QByteArray packed(qsizetype(length), Qt::Uninitialized);
            z_stream stream{};
            deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            stream.next_in = reinterpret_cast<Bytef *>(data.data());
            stream.avail_in = uInt(data.size());
            stream.next_out = reinterpret_cast<Bytef *>(packed.data());
            stream.avail_out = uInt(packed.size());
            deflate(&stream, Z_FINISH);
            packed.resize(qsizetype(stream.total_out));
            deflateEnd(&stream);
            stored = packed;
            method = 8;
        }
        const QByteArray name = QStringLiteral("Pelmora/d%1/file%2.bin").arg(i / 100).arg(i).toUtf8();
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(out.pos());
        QByteArray header;
        benchPackagePut32(header, 0x04034b50);
        benchPackagePut16(header, 20);
        benchPackagePut16(header, 0x0800);
        benchPackagePut16(header, method);
        benchPackagePut32(header, 0);
        benchPackagePut32(header, crc);
        benchPackagePut32(header, quint32(stored.size()));
        benchPackagePut32(header, quint32(data.size()));
        benchPackagePut16(header, quint32(name.size()));
        benchPackagePut16(header, 0);
        header.append(name);
        if (out.write(header) != header.size() || out.write(stored) != stored.size())
            return false;
        benchPackagePut32(directory, 0x02014b50);
        benchPackagePut16(directory, (3 << 8) | 20);
        benchPackagePut16(directory, 20);
        benchPackagePut16(directory, 0x0800);
        benchPackagePut16(directory, method);
        benchPackagePut32(directory, 0);
        benchPackagePut32(directory, crc);
        benchPackagePut32(directory, quint32(stored.size()));
        benchPackagePut32(directory, quint32(data.size()));
        benchPackagePut16(directory, quint32(name.size()));
        benchPackagePut16(directory, 0);
        benchPackagePut16(directory, 0);
        benchPackagePut16(directory, 0);
        benchPackagePut16(directory, 0);
        benchPackagePut32(directory, 0100644u << 16);
        benchPackagePut32(directory, offset);
        directory.append(name);
    }
    const quint32 directoryOffset = quint32(out.pos());
    QByteArray end;
    benchPackagePut32(end, 0x06054b50);
    benchPackagePut16(end, 0);
    benchPackagePut16(end, 0);
    benchPackagePut16(end, quint32(files));
    benchPackagePut16(end, quint32(files));
    benchPackagePut32(end, quint32(directory.size()));
    benchPackagePut32(end, directoryOffset);
    benchPackagePut16(end, 0);
    return out.write(directory) == directory.size() && out.write(end) == end.size();
}

void BM_UpdateSha256AgainstSha256sum(benchmark::State &state)
{
    const qint64 size = qint64(benchPackageEnvInt("PELMORA_BENCH_HASH_MB", 500)) * 1024 * 1024;
    const int rounds = std::max(3, benchPackageEnvInt("PELMORA_BENCH_ROUNDS", 5));
    QTemporaryDir dir(benchPackageBase() + QStringLiteral("/pelmora-bench-hash-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("package.zip"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        std::mt19937 random(7);
        QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
        for (char &c : block)
            c = char(random());
        for (qint64 done = 0; done < size; done += block.size())
            out.write(block.constData(), qMin<qint64>(block.size(), size - done));
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            BenchPackageRun ours;
            BenchPackageRun theirs;
            auto runOurs = [&]() {
                ours = benchPackageInChild([&]() { return !UpdateVerifier::fileSha256Hex(file).isEmpty(); });
            };
            auto runTheirs = [&]() { theirs = benchPackageTool(tool, {file}); };
            if (round % 2 == 0) {
                runOurs();
                if (!tool.isEmpty())
                    runTheirs();
            } else {
                if (!tool.isEmpty())
                    runTheirs();
                runOurs();
            }
            if (ours.seconds <= 0) {
                state.SkipWithError("hashing failed");
                return;
            }
            if (!tool.isEmpty() && theirs.seconds > 0)
                ratios.push_back(ours.seconds / theirs.seconds);
        }
    }
    if (ratios.empty()) {
        std::printf("sha256sum not found: comparison skipped\n");
        return;
    }
    const double ratio = benchPackageMedian(ratios);
    state.counters["time_ratio_vs_sha256sum"] = ratio;
    std::printf("SHA-256 of %lld MiB: ours/sha256sum time median ratio %.3f (target <= 1.5) %s\n",
                qlonglong(size / 1048576), ratio, ratio <= 1.5 ? "OK" : "ABOVE TARGET");
}

void BM_UpdateExtractAgainstUnzip(benchmark::State &state)
{
    const qint64 size = qint64(benchPackageEnvInt("PELMORA_BENCH_PACKAGE_MB", 300)) * 1024 * 1024;
    const int files = benchPackageEnvInt("PELMORA_BENCH_PACKAGE_FILES", 2000);
    const int rounds = std::max(3, benchPackageEnvInt("PELMORA_BENCH_ROUNDS", 5));
    QTemporaryDir dir(benchPackageBase() + QStringLiteral("/pelmora-bench-zip-XXXXXX"));
    const QString archive = dir.filePath(QStringLiteral("package.zip"));
    if (!benchPackageWrite(archive, files, size)) {
        state.SkipWithError("cannot write the package");
        return;
    }
    const QString ours = dir.filePath(QStringLiteral("ours"));
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    std::vector<double> ratios;
    long ourPeak = 0;
    long theirPeak = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            PortableZip::removeTree(NativePath::encode(ours).toStdString());
            PortableZip::removeTree(NativePath::encode(theirs).toStdString());
            BenchPackageRun a;
            BenchPackageRun b;
            auto runOurs = [&]() {
                a = benchPackageInChild([&]() {
                    std::string error;
                    return PortableZip::extract(NativePath::encode(archive).toStdString(),
                                                NativePath::encode(ours).toStdString(), &error);
                });
            };
            auto runTheirs = [&]() { b = benchPackageTool(unzip, {QStringLiteral("-q"), archive, QStringLiteral("-d"), theirs}); };
            if (round % 2 == 0) {
                runOurs();
                if (!unzip.isEmpty())
                    runTheirs();
            } else {
                if (!unzip.isEmpty())
                    runTheirs();
                runOurs();
            }
            if (a.seconds <= 0) {
                state.SkipWithError("extraction failed");
                return;
            }
            ourPeak = std::max(ourPeak, a.peakKiB);
            if (!unzip.isEmpty() && b.seconds > 0) {
                ratios.push_back(a.seconds / b.seconds);
                theirPeak = std::max(theirPeak, b.peakKiB);
            }
        }
    }
    PortableZip::removeTree(NativePath::encode(ours).toStdString());
    PortableZip::removeTree(NativePath::encode(theirs).toStdString());
    state.counters["peak_KiB"] = double(ourPeak);
    if (ratios.empty()) {
        std::printf("unzip not found: comparison skipped (peak memory %ld KiB)\n", ourPeak);
        return;
    }
    const double ratio = benchPackageMedian(ratios);
    state.counters["time_ratio_vs_unzip"] = ratio;
    std::printf("extract %lld MiB in %d files: ours/unzip time median ratio %.3f (target <= 2) %s; "
                "peak memory ours %ld KiB, unzip %ld KiB\n",
                qlonglong(size / 1048576), files, ratio, ratio <= 2.0 ? "OK" : "ABOVE TARGET", ourPeak, theirPeak);
}

} // namespace

BENCHMARK(BM_UpdateSha256AgainstSha256sum)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateExtractAgainstUnzip)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
