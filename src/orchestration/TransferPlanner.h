#pragma once

#include "distribution/SortOptions.h"
#include "distribution/SubfolderDictionarySet.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"
#include "sortrules/SortRuleSet.h"
#include "transfer/engine/TransferOperation.h"

#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class SortRuleRepository;
struct TransferPlanningContext;

// Plans transfer work into the flat list of tasks the transfer worker runs:
// plain copies and moves of top-level sources into one folder, and whole
// reservation lists whose distribution items go through the distribution
// engine. Static functions without state; copies nothing.
//
// The rule repository belongs to the GUI thread. Reservation planning runs on
// the planning thread, so the rules each distribution item uses are resolved
// into values on the GUI thread first (resolveItemRules) and the planning
// thread only sees those values.
class TransferPlanner
{
public:
    TransferPlanner() = delete;

    // The outcome of a planning run; travels through queued signals.
    struct Result
    {
        QList<TransferTask> tasks;
        QStringList targetFolders;
        QString stageText;
        bool ok = false;
        bool cancelled = false;
        QString message;
    };

    // The rule sets and subfolder dictionaries one distribution item plans
    // with, as values, and their JSON form (rule-file and dictionary-file
    // form) for the recovery journal. Empty for items that apply no rules.
    struct ItemRules
    {
        QList<SortRuleSet> ruleSets;
        QList<SubfolderDictionarySet> dictionaries;
        QJsonArray ruleSetsJson;
        QJsonArray dictionariesJson;
    };

    // One task per existing top-level source into destinationFolder. The
    // conflict policy comes from the name-conflict setting, read once.
    static QList<TransferTask> buildPlainTasks(const QStringList &sources, const QString &destinationFolder,
                                               TransferOperation operation,
                                               TransferPlanningContext *context = nullptr);

    // Plans the list on the calling thread, reading the repository itself.
    static Result planReservations(const QList<TransferReservationItem> &items, const SortRuleRepository *repository,
                                   const SortOptions &options, TransferPlanningContext *context = nullptr);
    // Plans the list with rules resolved beforehand (one entry per item, same
    // order; a shorter list counts as no rules for the missing items). Reads no
    // repository: safe on the planning thread.
    static Result planReservations(const QList<TransferReservationItem> &items, const QList<ItemRules> &rules,
                                   const SortOptions &options, TransferPlanningContext *context = nullptr);

    // The rules of every item, resolved where the repository lives (GUI
    // thread): frozen sets of a recovered item, else the live sets of its
    // selected ids and the dictionaries they use.
    static QList<ItemRules> resolveItemRules(const QList<TransferReservationItem> &items,
                                             const SortRuleRepository *repository);
    static ItemRules resolveRules(const TransferReservationItem &item, const SortRuleRepository *repository);

    // The item applies sort rules (as a plan or as a journal entry sees it).
    static bool itemAppliesRules(const TransferReservationItem &item);

    // The engine's refusal when destinationFolder is a source folder or lies
    // inside one ("同一パスには…" / "フォルダを自身の配下へ…"); empty when
    // the transfer may go ahead. Checked before anything is planned.
    static QString destinationInsideSourceMessage(const QStringList &sources, const QString &destinationFolder,
                                                  TransferOperation operation);
};

Q_DECLARE_METATYPE(TransferPlanner::Result)
