// Reads of the settings store under its read-write lock, with 500 keys, from
// one and from eight threads at once.
#include "app/AppSettingsStore.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
QStringList prepareKeys()
{
    QStringList keys;
    for (int i = 0; i < 500; ++i) {
        keys.append(QStringLiteral("family%1/key%2").arg(i % 14).arg(i));
        AppSettingsStore::setValue(keys.last(), i);
    }
    return keys;
}

void BM_SettingsValue(benchmark::State &state)
{
    static const QStringList keys = prepareKeys();
    qsizetype i = state.thread_index() * 37;
    qint64 sum = 0;
    for (auto _ : state) {
        sum += AppSettingsStore::value(keys.at(i % keys.size()), 0).toInt();
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsValue)->Threads(1)->Threads(8)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir sandbox;
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(sandbox.path()));
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    AppSettingsStore::ensureInitialized();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
