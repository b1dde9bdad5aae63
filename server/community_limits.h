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
    // Writes within an hour, per account and per address: a flood of posts, comments, likes or
    // reports is refused long before it fills the database, and nobody using the program by hand
    // comes near them.
    AttemptBudget posts_per_account{30, 60 * 60};
    AttemptBudget posts_per_address{120, 60 * 60};
    AttemptBudget comments_per_account{200, 60 * 60};
    AttemptBudget comments_per_address{1000, 60 * 60};
    AttemptBudget likes_per_account{600, 60 * 60};
    AttemptBudget likes_per_address{3000, 60 * 60};
    AttemptBudget reports_per_account{60, 60 * 60};
    AttemptBudget reports_per_address{300, 60 * 60};
};

// How long a sign-in lasts. A token unused for `idle_seconds`, or older than `lifetime_seconds`,
// is refused and deleted; an account keeps at most `max_per_account` (a new login drops the
// oldest). 0 switches a bound off.
struct TokenLifetimes {
    long long idle_seconds = 30LL * 24 * 60 * 60;
    long long lifetime_seconds = 180LL * 24 * 60 * 60;
    int max_per_account = 20;
};

}  // namespace velkor::server
