#pragma once

#include <QString>

// The receiver's rule for names that already exist.
enum class TransferDuplicatePolicy : int {
    Ask = 0,
    Overwrite = 1,
    Skip = 2,
    Rename = 3,
};

QString transferDuplicatePolicyId(TransferDuplicatePolicy policy);
// Exactly "overwrite", "skip", "rename" or "auto-rename"; every other text gives Ask.
TransferDuplicatePolicy transferDuplicatePolicyFromId(const QString &id);
