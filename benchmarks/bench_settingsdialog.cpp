// Opening the settings dialog and one Apply (all thirteen pages, the whole
// save sequence), with the number of settings-file writes one Apply makes,
// beside one plain save of the settings store.
#include "app/AppSettingsStore.h"
#include "platform/NativePath.h"
#include "settings/SettingsDialog.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
void BM_OpenSettingsDialog(benchmark::State &state)
{
    for (auto _ : state) {
        SettingsDialog dialog;
        benchmark::DoNotOptimize(dialog.cloudStoragePageReady());
    }
}
BENCHMARK(BM_OpenSettingsDialog)->Unit(benchmark::kMillisecond);

void BM_SettingsDialogApply(benchmark::State &state)
{
    SettingsDialog dialog;
    quint64 writes = 0;
    for (auto _ : state) {
        const quint64 before = AppSettingsStore::fileWriteCount();
        dialog.apply();
        writes = AppSettingsStore::fileWriteCount() - before;
    }
    state.counters["fileWritesPerApply"] = double(writes);
}
BENCHMARK(BM_SettingsDialogApply)->Unit(benchmark::kMillisecond);

void BM_PlainStoreSave(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(AppSettingsStore::save());
}
BENCHMARK(BM_PlainStoreSave)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir sandbox;
    qputenv("PELMORA_DATA_DIR", NativePath::encode(sandbox.path()));
    qputenv("HOME", NativePath::encode(sandbox.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    AppSettingsStore::ensureInitialized();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
