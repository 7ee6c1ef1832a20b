// The file-name candidate picker over a folder of 100,000 recordings: the
// listing beside `ls -f` of the same folder, the whole load into the window,
// and the filter as a keyword is typed letter by letter.
// Targets: listing within 2x `ls -f`, the load under 1 s, each keystroke
// under 100 ms.
#include "platform/NativePath.h"
#include "ruleeditor/FileNameCandidateListing.h"
#include "ruleeditor/FileNameCandidatePickerDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_folder;
constexpr int kFiles = 100000;

void makeFolder(const QString &folder)
{
    const char *stations[] = {"NHK総合", "BS11", "TBS", "テレ東", "ＢＳ日テレ", "AT-X"};
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("%1/番組%2 #%3 [%4] 2024-01-%5 21-00.ts")
                                 .arg(folder)
                                 .arg(i % 997)
                                 .arg(i % 50, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromUtf8(stations[i % 6]))
                                 .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                             + QStringLiteral(" %1").arg(i);
        const int fd = ::open(NativePath::encode(name).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

void BM_LsF(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start(QStringLiteral("ls"), {QStringLiteral("-f"), g_folder});
        ls.waitForFinished(-1);
    }
}
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);

void BM_ListFolder(benchmark::State &state)
{
    qsizetype count = 0;
    for (auto _ : state) {
        QStringList names;
        FileNameCandidateListing::listFolder(g_folder, &names);
        count = names.size();
    }
    state.counters["names"] = double(count);
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond);

void BM_PickerLoad(benchmark::State &state)
{
    FileNameCandidatePickerDialog picker(nullptr);
    picker.show();
    double interactiveMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        picker.loadFileNamesFromFolder(g_folder);
        QCoreApplication::processEvents();
        interactiveMs = timer.nsecsElapsed() / 1e6;
        // The whole load: until both views hold every line.
        while (picker.isFilling())
            QCoreApplication::processEvents();
    }
    state.counters["backToInputMs"] = interactiveMs;
    state.counters["names"] = double(picker.fileNames().size());
}
BENCHMARK(BM_PickerLoad)->Unit(benchmark::kMillisecond);

// One iteration types "bs11" letter by letter and clears it again; the
// counter is the slowest single keystroke.
void BM_FilterKeystrokes(benchmark::State &state)
{
    FileNameCandidatePickerDialog picker(nullptr);
    picker.show();
    picker.loadFileNamesFromFolder(g_folder);
    QLineEdit *search = nullptr;
    for (QLineEdit *edit : picker.findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == QStringLiteral("絞り込みキーワードを入力"))
            search = edit;
    }
    const QString keyword = QStringLiteral("番組12 #0");
    double slowestMs = 0;
    for (auto _ : state) {
        for (qsizetype i = 1; i <= keyword.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            search->setText(keyword.left(i));
            QCoreApplication::processEvents();
            slowestMs = qMax(slowestMs, timer.nsecsElapsed() / 1e6);
        }
        state.PauseTiming();
        search->clear();
        while (picker.isFilling())
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowestKeystrokeMs"] = slowestMs;
    state.counters["keystrokes"] = double(keyword.size());
}
BENCHMARK(BM_FilterKeystrokes)->Unit(benchmark::kMillisecond);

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
    g_folder = sandbox.filePath(QStringLiteral("recordings"));
    ::mkdir(NativePath::encode(g_folder).constData(), 0755);
    makeFolder(g_folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
