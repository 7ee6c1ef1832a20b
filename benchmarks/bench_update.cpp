// Update download and release-notes speed.
//
// Download: a package of 500 MiB (PELMORA_BENCH_UPDATE_MB changes it) served
// by the local TLS test server on 127.0.0.1, fetched by UpdateDownloader
// (verified TLS against the test authority, streamed into a QSaveFile that
// is committed and synced) and by `curl --cacert` with the same authority,
// into the same folder (PELMORA_BENCH_DIR, default /dev/shm when present, so
// neither pays for a disk). Rounds (PELMORA_BENCH_ROUNDS, at least 3)
// alternate which client goes first. Printed: the median ratio of the
// downloader's throughput to curl's; the target is at least 2/3. Without
// curl the comparison is skipped with a message.
//
// Notes: UpdateNotes::toPlainText of 125,000 characters of "<script>"
// repeated and never closed; the target is under 100 ms (the text's time is
// linear, so the scan never restarts from every opening tag).

#include "HttpsTestServer.h"
#include "TestTlsCertificates.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateNotes.h"
#include "update/UpdateTestOverride.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int benchUpdateEnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

double benchUpdateMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds, or a negative number on failure.
double benchUpdateOwnDownload(const QUrl &url, const QString &target, qint64 size)
{
    UpdateDownloader downloader;
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&downloader, &UpdateDownloader::finished, &loop,
                     [&](UpdateDownloadResult result, const QString &error) {
                         ok = result == UpdateDownloadResult::Success;
                         if (!ok)
                             std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
                         loop.quit();
                     });
    QElapsedTimer timer;
    timer.start();
    downloader.download(url, target, size);
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return ok && QFileInfo(target).size() == size ? seconds : -1;
}

double benchUpdateCurlDownload(const QString &curl, const QString &caFile, const QUrl &url, const QString &target,
                               qint64 size)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(curl, {QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--noproxy"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("--cacert"), caFile, QStringLiteral("--output"),
                         target, url.toString()});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return QFileInfo(target).size() == size ? seconds : -1;
}

void BM_UpdateDownloadAgainstCurl(benchmark::State &state)
{
    const qint64 size = qint64(benchUpdateEnvInt("PELMORA_BENCH_UPDATE_MB", 500)) * 1024 * 1024;
    const int rounds = std::max(3, benchUpdateEnvInt("PELMORA_BENCH_ROUNDS", 5));
    QString base = qEnvironmentVariable("PELMORA_BENCH_DIR");
    if (base.isEmpty())
        base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/pelmora-bench-update-XXXXXX"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));

    qputenv("NO_PROXY", "127.0.0.1");
    qputenv("no_proxy", "127.0.0.1");
    TestTlsCertificates::trustTestAuthority();
    UpdateTestOverride limits;
    limits.apiBase = QStringLiteral("https://127.0.0.1:1");
    limits.webBase = limits.apiBase;
    UpdateTestOverride::install(limits);
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    {
        QFile file(caFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(TestTlsCertificates::instance().authority.toPem()) <= 0) {
            state.SkipWithError("cannot write the authority");
            return;
        }
    }
    HttpsTestServer server;
    HttpsTestRoute route;
    route.generatedBytes = size;
    server.setRoute("/package.zip", route);
    const QUrl url = server.url("/package.zip");
    const QString ownTarget = dir.filePath(QStringLiteral("own.zip"));
    const QString curlTarget = dir.filePath(QStringLiteral("curl.zip"));

    std::vector<double> ratios;
    std::vector<double> ownSpeeds;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            QFile::remove(ownTarget);
            QFile::remove(curlTarget);
            double own = 0;
            double other = 0;
            if (round % 2 == 0 || curl.isEmpty()) {
                own = benchUpdateOwnDownload(url, ownTarget, size);
                QFile::remove(ownTarget);
                if (!curl.isEmpty())
                    other = benchUpdateCurlDownload(curl, caFile, url, curlTarget, size);
            } else {
                other = benchUpdateCurlDownload(curl, caFile, url, curlTarget, size);
                QFile::remove(curlTarget);
                own = benchUpdateOwnDownload(url, ownTarget, size);
            }
            if (own <= 0 || (!curl.isEmpty() && other <= 0)) {
                state.SkipWithError("a download failed");
                return;
            }
            ownSpeeds.push_back(double(size) / own / 1048576.0);
            if (!curl.isEmpty())
                ratios.push_back(other / own); // throughput ratio: own speed / curl speed
        }
    }
    QFile::remove(ownTarget);
    QFile::remove(curlTarget);
    state.counters["own_MiB_per_s"] = benchUpdateMedian(ownSpeeds);
    if (curl.isEmpty()) {
        std::printf("curl not found: comparison skipped (downloader median %.0f MiB/s)\n", benchUpdateMedian(ownSpeeds));
        return;
    }
    const double ratio = benchUpdateMedian(ratios);
    state.counters["ratio_vs_curl"] = ratio;
    std::printf("update download %lld MiB over loopback TLS: downloader/curl throughput median ratio %.3f "
                "(range %.3f-%.3f, %d rounds; target >= 0.667) %s\n",
                qlonglong(size / 1048576), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), rounds, ratio >= 2.0 / 3.0 ? "OK" : "BELOW TARGET");
}

void BM_UpdateNotesUnclosedScripts(benchmark::State &state)
{
    QString notes;
    while (notes.size() < 125000)
        notes += QStringLiteral("<script>");
    notes.truncate(125000);
    std::vector<double> millis;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString plain = UpdateNotes::toPlainText(notes);
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(plain.size());
    }
    const double median = benchUpdateMedian(millis);
    state.counters["median_ms"] = median;
    std::printf("toPlainText of 125,000 characters of unclosed <script>: median %.2f ms (target < 100 ms) %s\n",
                median, median < 100 ? "OK" : "BELOW TARGET");
}

} // namespace

BENCHMARK(BM_UpdateDownloadAgainstCurl)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateNotesUnclosedScripts)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
