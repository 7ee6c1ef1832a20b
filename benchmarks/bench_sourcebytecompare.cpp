// What the byte compare before a move deletes its source costs, where the
// source's share shows no change time of its own: a recording and its copy
// of PELMORA_BENCH_FILE_MB (default 2048) each, written in full in the
// system temp folder (a disk), compared where an edit in place lands
// (SourceMetadataGuard::sameBytesWhereEditsLand) with the page cache dropped
// before each round, beside a read of the whole copy for scale.
//
// Printed: the bytes and reads the compare makes of each file, and the
// median milliseconds of the compare and of the whole read over the rounds
// (PELMORA_BENCH_ROUNDS, default 5).

#include "BenchStats.h"

#include "platform/NativePath.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A file of `size` bytes of a pattern; false when it cannot be written.
bool writePattern(const QString &path, qint64 size)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QByteArray chunk(8 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131) % 251);
    bool ok = true;
    for (qint64 done = 0; ok && done < size; done += chunk.size())
        ok = ::write(fd, chunk.constData(), size_t(qMin<qint64>(chunk.size(), size - done))) > 0;
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

double millisecondsOf(const std::function<bool()> &work, bool *ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = work() && *ok;
    return PelmoraBench::secondsSince(start) * 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int megabytes = qEnvironmentVariableIntValue("PELMORA_BENCH_FILE_MB") > 0
                              ? qEnvironmentVariableIntValue("PELMORA_BENCH_FILE_MB")
                              : 2048;
    const qint64 size = qint64(megabytes) << 20;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-bytecompare-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("source.ts"));
    const QString copy = dir.filePath(QStringLiteral("copy.ts"));
    if (!dir.isValid() || !writePattern(source, size) || !writePattern(copy, size)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    using Guard = SourceMetadataGuard;
    const qint64 sampled = 2 * Guard::kCompareEndBytes + Guard::kCompareSpreadBlocks * Guard::kCompareBlockBytes;
    const qint64 read = qMin(size, sampled);
    std::printf("file %d MiB: the compare reads %lld KiB of each file in at most %d ranges\n", megabytes,
                static_cast<long long>(read >> 10), size > sampled ? Guard::kCompareSpreadBlocks + 2 : 1);
    std::vector<double> compares;
    std::vector<double> wholeReads;
    bool ok = true;
    for (int round = 0; round < PelmoraBench::rounds(); ++round) {
        const int in = ::open(NativePath::encode(source).constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(NativePath::encode(copy).constData(), O_RDONLY | O_CLOEXEC);
        ok = in >= 0 && out >= 0 && ok;
        // The compare drops both files' cached pages itself; the whole
        // read starts from a dropped cache too.
        compares.push_back(millisecondsOf(
            [&] { return Guard::sameBytesWhereEditsLand(in, out, size) == Guard::AtRemoval::Unchanged; }, &ok));
        ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
        wholeReads.push_back(millisecondsOf(
            [&] {
                QByteArray buffer(8 << 20, Qt::Uninitialized);
                qint64 total = 0;
                for (ssize_t n; (n = ::read(out, buffer.data(), size_t(buffer.size()))) > 0;)
                    total += n;
                return total == size;
            },
            &ok));
        ::close(in);
        ::close(out);
    }
    if (!ok) {
        std::fprintf(stderr, "a compare or read failed\n");
        return 1;
    }
    std::printf("compare where edits land: median %.1f ms; whole copy read: median %.1f ms (%d rounds)\n",
                PelmoraBench::median(compares), PelmoraBench::median(wholeReads), int(compares.size()));
    return 0;
}
