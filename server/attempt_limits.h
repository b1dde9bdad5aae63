#pragma once

#include <atomic>
#include <initializer_list>
#include <string>

#include "server/community_limits.h"
#include "server/database.h"

namespace velkor::server {

// One counted subject: the budget it draws on, the kind of attempt and who makes it (an account's
// name digest, an address).
struct AttemptSubject {
    const char *scope;
    std::string subject;
    AttemptBudget budget;
};

// Counters of attempts (logins, registrations) kept in the database, so that every instance on a
// shared database counts the same attempts.
class AttemptLimits {
public:
    explicit AttemptLimits(Database &db) : db_(db) {}

    // Counts one attempt against every subject, in one transaction. When any of them has used its
    // budget already nothing is counted and the seconds until that budget opens again come back
    // (the longest wait of them); 0 when the attempt may go ahead.
    long long take(std::initializer_list<AttemptSubject> subjects, long long now);
    // Gives one attempt back (a login that succeeded does not count against the address).
    void give_back(const AttemptSubject &subject);
    // Forgets a subject's count (an account whose password was just given correctly).
    void clear(const AttemptSubject &subject);

private:
    void drop_expired(long long now);

    Database &db_;
    std::atomic<long long> next_cleanup_{0};
};

}  // namespace velkor::server
