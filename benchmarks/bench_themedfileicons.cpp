// Icon resolution for a 10,000-file folder of 50 extensions through the
// themed file icon provider: a cold pass (empty cache) and warm passes,
// which must not touch the file system at all.

#include "app/ThemeManager.h"
#include "app/ThemedFileIconProvider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
constexpr int FileCount = 10000;
constexpr int ExtensionCount = 50;

struct Folder
{
    std::unique_ptr<QTemporaryDir> dir;
    QList<QFileInfo> files;
};

const Folder &folder()
{
    static Folder f = [] {
        Folder made;
        made.dir = std::make_unique<QTemporaryDir>();
        // Real recording and document suffixes first, then made-up ones.
        QStringList extensions{QStringLiteral("ts"),  QStringLiteral("m2ts"), QStringLiteral("mp4"),
                               QStringLiteral("mkv"), QStringLiteral("srt"),  QStringLiteral("jpg"),
                               QStringLiteral("png"), QStringLiteral("txt"),  QStringLiteral("log"),
                               QStringLiteral("zip"), QStringLiteral("pdf"),  QStringLiteral("mp3")};
        for (int i = int(extensions.size()); i < ExtensionCount; ++i)
            extensions << QStringLiteral("x%1").arg(i);
        for (int i = 0; i < FileCount; ++i) {
            const QString path = QStringLiteral("%1/file%2.%3").arg(made.dir->path()).arg(i).arg(extensions.at(i % ExtensionCount));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.close();
            QFileInfo info(path);
            info.isDir(); // the file model hands over infos with their metadata read
            made.files << info;
        }
        return made;
    }();
    return f;
}

void BM_ColdPass(benchmark::State &state)
{
    const Folder &f = folder();
    ThemeManager *tm = ThemeManager::instance();
    ThemedFileIconProvider provider;
    quint64 probes = 0;
    for (auto _ : state) {
        tm->clearIconCache();
        const quint64 before = tm->iconFileProbeCount();
        for (const QFileInfo &info : f.files)
            benchmark::DoNotOptimize(provider.icon(info));
        probes = tm->iconFileProbeCount() - before;
    }
    state.counters["files"] = FileCount;
    state.counters["probes_per_pass"] = double(probes);
    state.SetItemsProcessed(state.iterations() * FileCount);
}
BENCHMARK(BM_ColdPass)->Unit(benchmark::kMillisecond);

void BM_WarmPass(benchmark::State &state)
{
    const Folder &f = folder();
    ThemeManager *tm = ThemeManager::instance();
    ThemedFileIconProvider provider;
    tm->clearIconCache();
    for (const QFileInfo &info : f.files)
        provider.icon(info);
    const quint64 before = tm->iconFileProbeCount();
    for (auto _ : state) {
        for (const QFileInfo &info : f.files)
            benchmark::DoNotOptimize(provider.icon(info));
    }
    const quint64 probes = tm->iconFileProbeCount() - before;
    if (probes != 0)
        state.SkipWithError("a cached pass probed the file system");
    state.counters["files"] = FileCount;
    state.counters["probes_total"] = double(probes);
    state.SetItemsProcessed(state.iterations() * FileCount);
}
BENCHMARK(BM_WarmPass)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (ThemeManager::instance()->iconsRoot().isEmpty()) {
        fprintf(stderr, "No icon sets found beside the program (themes/icons).\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
