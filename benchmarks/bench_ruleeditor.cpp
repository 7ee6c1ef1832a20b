// The rule editor window over 1,000 sets of 20 patterns: one keystroke in the
// set-name field (commit, title, sidebar rebuild) and one in the sidebar
// filter, beside filling a plain QTreeWidget with the same rows.
// Target: each keystroke under 16 ms.
#include "platform/NativePath.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSets = 1000;
constexpr int kPatterns = 20;
SortRuleRepository *g_repository = nullptr;

QList<SortRuleSet> makeSets()
{
    QList<SortRuleSet> sets;
    sets.reserve(kSets);
    for (int s = 0; s < kSets; ++s) {
        SortRuleSet set;
        set.id = SortRuleSet::newId();
        set.name = QStringLiteral("セット %1").arg(s);
        for (int p = 0; p < kPatterns; ++p) {
            SortRuleSetCondition pattern;
            pattern.id = SortRuleSet::newId();
            pattern.parentFolderName = QStringLiteral("番組 %1-%2").arg(s).arg(p);
            pattern.fileNameCondition.firstCandidate = pattern.parentFolderName;
            set.conditions.append(pattern);
        }
        sets.append(set);
    }
    return sets;
}

void BM_PlainTreeFill(benchmark::State &state)
{
    const QList<SortRuleSet> sets = g_repository->ruleSets();
    QTreeWidget tree;
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem *> items;
        for (const SortRuleSet &set : sets) {
            auto *item = new QTreeWidgetItem();
            item->setText(0, set.name);
            for (const SortRuleSetCondition &pattern : set.conditions)
                (new QTreeWidgetItem(item))->setText(0, pattern.parentFolderName);
            items.append(item);
        }
        tree.addTopLevelItems(items);
        for (QTreeWidgetItem *item : items)
            item->setExpanded(true);
    }
}
BENCHMARK(BM_PlainTreeFill)->Unit(benchmark::kMillisecond);

void BM_NameKeystroke(benchmark::State &state)
{
    SortRuleSettingsDialog dialog(g_repository, nullptr, QString(), QString());
    dialog.show();
    QLineEdit *name = dialog.nameEdit();
    const QString base = name->text();
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        name->setText(longer ? base + QLatin1Char('x') : base);
    }
    // Destroyed without closing: nothing is asked and nothing is written.
}
BENCHMARK(BM_NameKeystroke)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State &state)
{
    SortRuleSettingsDialog dialog(g_repository, nullptr, QString(), QString());
    dialog.show();
    QLineEdit *filter = dialog.sidebar()->searchEdit();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        // "1" keeps most sets visible, the worst case for the rebuild.
        filter->setText(typed ? QStringLiteral("1") : QString());
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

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
    auto repository = std::make_unique<SortRuleRepository>();
    repository->load();
    repository->applyPayload(makeSets(), {}, false);
    g_repository = repository.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
