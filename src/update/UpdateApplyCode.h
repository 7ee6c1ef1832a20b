#pragma once

// Outcome of one apply run of the updater program (also its exit code).
enum UpdateApplyCode : int {
    Applied = 0,
    TargetRejected = 1,
    LockBusy = 2,
    ManifestRejected = 3,
    PreparationFailed = 4,
    RolledBack = 5,
    RollbackFailed = 6,
    VerificationRolledBack = 7,
};
