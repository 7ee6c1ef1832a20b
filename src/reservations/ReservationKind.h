#pragma once

// Whether a reservation is a plain transfer or a rule-based distribution job.
// Stored as "transfer" / "sortDistribution".
enum class ReservationKind : int {
    Transfer = 0,
    SortDistribution = 1,
};
