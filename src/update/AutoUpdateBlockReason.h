#pragma once

#include <QString>

// Why a found release cannot be installed automatically.
enum AutoUpdateBlockReason : int {
    NotBlocked = 0,
    NoPackageAsset = 1,
    NoDigest = 2,
    InsecureUrl = 3,
};

// The user's message for a reason; empty for NotBlocked.
QString autoUpdateBlockReasonMessage(int reason);
