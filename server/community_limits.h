#pragma once

#include <cstddef>

namespace velkor::server {

// One budget of attempts: at most `limit` within a fixed window of `window_seconds` that starts
// with the first attempt. A limit of 0 switches the budget off.
struct AttemptBudget {
    int limit = 0;
    int window_seconds = 0;
};

// How much one account or one address may do. The defaults are far above what a person does:
// they stop guessing and bulk sign-ups, not a user who mistypes a password a few times.
struct CommunityLimits {
    // Wrong passwords for one user name (a correct one clears the count), and logins that failed
    // from one address (many players may share one).
    AttemptBudget login_per_account{10, 15 * 60};
    AttemptBudget login_per_address{100, 15 * 60};
    // New accounts asked for from one address.
    AttemptBudget registrations_per_address{20, 60 * 60};
    // Image bytes one user may upload within a day; 0 switches the quota off.
    std::size_t upload_quota_bytes = std::size_t(50) << 20;
    int upload_quota_window_seconds = 24 * 60 * 60;
};

}  // namespace velkor::server
