#pragma once

#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferSkipReason.h"

// Result of checking a source against its plan.
struct SourceValidation
{
    TransferSkipReason reason = TransferSkipReason::None;
    SourceMetadataSnapshot current;
};
