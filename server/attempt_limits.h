#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>

#include "server/community_limits.h"
#include "server/database.h"

namespace velkor::server {

// One counted subject: the budget it draws on, the kind of attempt and who makes it (an account's
// name digest or id, an address).
struct AttemptSubject {
    const char *scope;
    std::string subject;
    AttemptBudget budget;
};

// Counters of attempts (logins, registrations, writes) kept in the database, so that every
// instance on a shared database counts the same attempts.
class AttemptLimits {
public:
    explicit AttemptLimits(Database &db);

    // The time windows are counted in, in Unix seconds. On SQLite it is the wall clock at start
    // plus the monotonic time since, so that a clock step while the service runs moves no window;
    // instances sharing a PostgreSQL database need one time for all and count on the wall clock.
    long long now() const;

    // Counts one attempt against every subject, in one transaction. When any of them has used its
    // budget already nothing is counted and the seconds until that budget opens again come back
    // (the longest wait of them); 0 when the attempt may go ahead. A window that starts after
    // `now` (counted while the clock was ahead) is moved to `now`.
    long long take(std::initializer_list<AttemptSubject> subjects, long long now);
    // Gives one attempt back (a login that succeeded does not count against the address).
    void give_back(const AttemptSubject &subject);
    // Forgets a subject's count (an account whose password was just given correctly).
    void clear(const AttemptSubject &subject);

private:
    void drop_expired(long long now);

    Database &db_;
    bool monotonic_;
    long long start_wall_;
    std::chrono::steady_clock::time_point start_steady_;
    std::atomic<long long> next_cleanup_{0};
};

}  // namespace velkor::server
