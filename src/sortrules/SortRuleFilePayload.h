#pragma once

#include "sortrules/SortRuleSet.h"

#include <QList>
#include <QString>
#include <QStringList>

// What reading an exchange file produced.
struct SortRuleFilePayload
{
    QList<SortRuleSet> ruleSets;
    QStringList extensionHistory;
    QString errorMessage; // user text of the failure; empty when none
};
