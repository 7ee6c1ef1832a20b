// The search result panel under a large search: 100,000 hits arrive in
// batches of 50 (as the worker sends them) into a shown panel; timed until
// the window is idle again (every batch applied and painted). Then one
// filter keystroke, which rebuilds both views from the stored hits; timed
// until idle. Both times are printed per run and reported as manual time.

#include "search/SearchResultPanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

namespace {

constexpr int kBenchHits = 100000;
constexpr int kBenchBatch = 50;

QList<SearchResult> benchHits()
{
    QList<SearchResult> hits;
    hits.reserve(kBenchHits);
    for (int i = 0; i < kBenchHits; ++i) {
        SearchResult hit;
        // 1,000 folders of 100 recordings, three levels deep.
        hit.absoluteFilePath = QStringLiteral("/srv/rec/%1/%2/show_%3.ts").arg(i / 10000).arg(i / 100).arg(i);
        hit.nativePath = hit.absoluteFilePath;
        hit.fileName = QStringLiteral("show_%1.ts").arg(i);
        hit.extension = QStringLiteral("ts");
        hit.size = 1000000LL + i;
        hit.modified = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i * 60);
        hits.append(hit);
    }
    return hits;
}

void benchIdle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_AppendHundredThousandHits(benchmark::State &state)
{
    const QList<SearchResult> hits = benchHits();
    for (auto _ : state) {
        SearchResultPanel panel;
        panel.resize(1200, 500);
        panel.show();
        benchIdle();
        QElapsedTimer clock;
        clock.start();
        panel.beginResults(SearchCriteria());
        for (int i = 0; i < kBenchHits; i += kBenchBatch) {
            panel.appendResults(hits.mid(i, kBenchBatch));
            benchIdle(); // the worker's batches arrive through the event loop
        }
        panel.finishResults(kBenchHits, false, 0);
        benchIdle();
        const double appendMs = double(clock.nsecsElapsed()) / 1e6;

        clock.restart();
        panel.filterEdit()->setText(QStringLiteral("7"));
        benchIdle();
        const double filterMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("append %d hits to idle: %.1f ms; one filter keystroke (%d shown): %.1f ms\n", kBenchHits,
                    appendMs, panel.shownCount(), filterMs);
        state.counters["append_ms"] = appendMs;
        state.counters["filter_ms"] = filterMs;
        state.SetIterationTime((appendMs + filterMs) / 1000.0);
    }
}
BENCHMARK(BM_AppendHundredThousandHits)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
