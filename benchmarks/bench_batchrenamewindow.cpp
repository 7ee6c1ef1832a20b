// The batch rename window with 10,000 rows must stay usable. Timed, each on
// the real window (offscreen): importing a folder of 10,000 files (expansion,
// loading, the preview and every view brought up to date), one delete rule
// from the "削除" button (undo step, the model's recomputation and
// syncUiFromModel), and "すべて選択" (the selection reaction: ruler, edit
// panel highlights, scrolling). Target: each under 300 ms.
//
// PELMORA_BENCH_FILES (10000) changes the number of files. The history file
// and settings go to a temporary data folder, never the user's.

#include "platform/NativePath.h"
#include "tools/BatchRenameWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

QTemporaryDir *g_folder = nullptr;

int fileCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PELMORA_BENCH_FILES", &ok);
    return ok && n > 0 ? n : 10000;
}

void makeFiles(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/[SD] show_%1.ts").arg(i, 5, 10, QLatin1Char('0'));
        const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

QPushButton *button(QWidget *window, const QString &text)
{
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

std::unique_ptr<BatchRenameWindow> loadedWindow()
{
    auto window = std::make_unique<BatchRenameWindow>();
    window->show();
    QApplication::processEvents();
    window->importPaths({g_folder->path()}, true);
    QApplication::processEvents();
    return window;
}

void BM_WindowImport(benchmark::State &state)
{
    for (auto _ : state) {
        auto window = std::make_unique<BatchRenameWindow>();
        window->show();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window->importPaths({g_folder->path()}, true);
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["rows"] = double(window->model()->rowCount());
    }
}
BENCHMARK(BM_WindowImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowDeleteRule(benchmark::State &state)
{
    auto window = loadedWindow();
    window->findChild<QTabWidget *>(QStringLiteral("BrOpsTabs"))->setCurrentIndex(1);
    window->findChild<QComboBox *>(QStringLiteral("BrDeleteModeBox"))->setCurrentIndex(1); // 先頭からN文字削除
    QPushButton *apply = button(window.get(), QStringLiteral("削除"));
    QPushButton *undo = button(window.get(), QStringLiteral("戻る"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        apply->click();
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        undo->click(); // back to no rule, untimed
        QApplication::processEvents();
    }
}
BENCHMARK(BM_WindowDeleteRule)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowSelectAll(benchmark::State &state)
{
    auto window = loadedWindow();
    QPushButton *selectAll = button(window.get(), QStringLiteral("すべて選択"));
    QPushButton *deselect = button(window.get(), QStringLiteral("選択解除"));
    for (auto _ : state) {
        deselect->click();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        selectAll->click();
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_WindowSelectAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("PELMORA_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir folder;
    g_folder = &folder;
    makeFiles(folder.path(), fileCount());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
