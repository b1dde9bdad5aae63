/*
 * AttemptLimits counts attempts per scope and subject in the attempt_counts table, each within a
 * fixed window set by its budget. take checks every subject with a positive limit, and only if
 * none is used up does it count the attempt against all of them in the same write; otherwise it
 * returns the seconds to wait. give_back undoes one attempt, clear resets a subject, and
 * drop_expired deletes old rows at most once per cleanup interval. Budgets with a limit of 0 or
 * less are never counted.
 */
#include "server/attempt_limits.h"

#include <algorithm>
#include <ctime>

namespace velkor::server {

namespace {

// Windows longer than this are not kept: expired counters older than it are deleted.
constexpr long long LONGEST_WINDOW_SECONDS = 7 * 24 * 3600;
constexpr long long CLEANUP_INTERVAL_SECONDS = 600;

}  // namespace

// With a sqlite database the clock is the wall time at construction advanced by the steady clock,
// so later changes to the system clock do not move it.
AttemptLimits::AttemptLimits(Database &db)
    : db_(db),
      monotonic_(db.engine() == Engine::sqlite),
      start_wall_(static_cast<long long>(std::time(nullptr))),
      start_steady_(std::chrono::steady_clock::now()) {}

long long AttemptLimits::now() const {
    if (!monotonic_) return static_cast<long long>(std::time(nullptr));
    auto since = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_steady_);
    return start_wall_ + since.count();
}

long long AttemptLimits::take(std::initializer_list<AttemptSubject> subjects, long long now) {
    // No subject with a positive limit, including an empty list, means no wait and no database
    // write.
    if (std::none_of(subjects.begin(), subjects.end(), [](const AttemptSubject &s) { return s.budget.limit > 0; }))
        return 0;
    long long wait = db_.write([&](Connection &c) -> long long {
        long long longest = 0;
        for (const AttemptSubject &s : subjects) {
            if (s.budget.limit <= 0) continue;
            auto row = c.prepare("SELECT window_start, attempts FROM attempt_counts WHERE scope = ?1 AND subject = ?2");
            row.bind(1, s.scope).bind(2, s.subject);
            // No row: the subject has not tried yet and cannot be blocked.
            if (!row.step()) continue;
            long long start = row.int_at(0), attempts = row.int_at(1);
            row.run();
            if (start > now) {
                // The window began while the clock was ahead and it has been set back since: it
                // starts now instead, else it would last the window plus the whole step.
                start = now;
                c.prepare("UPDATE attempt_counts SET window_start = ?3 WHERE scope = ?1 AND subject = ?2")
                    .bind(1, s.scope)
                    .bind(2, s.subject)
                    .bind(3, now)
                    .run();
            }
            long long ends = start + s.budget.window_seconds;
            // Example: window 60, limit 5, start 100, attempts 5, now 130 gives ends 160 and a
            // wait of 30; at now 160 the window has ended and does not block.
            if (ends > now && attempts >= s.budget.limit) longest = std::max(longest, ends - now);
        }
        // A refused attempt spends no subject's budget; the wait is the longest of the blocked
        // windows.
        if (longest > 0) return longest;
        for (const AttemptSubject &s : subjects) {
            if (s.budget.limit <= 0) continue;
            // A window that has ended starts again with this attempt.
            c.prepare(
                 "INSERT INTO attempt_counts (scope, subject, window_start, attempts) VALUES (?1, ?2, ?3, 1) "
                 "ON CONFLICT (scope, subject) DO UPDATE SET "
                 "attempts = CASE WHEN attempt_counts.window_start > ?4 THEN attempt_counts.attempts + 1 ELSE 1 END, "
                 "window_start = CASE WHEN attempt_counts.window_start > ?4 THEN attempt_counts.window_start "
                 "ELSE ?3 END")
                .bind(1, s.scope)
                .bind(2, s.subject)
                .bind(3, now)
                .bind(4, now - s.budget.window_seconds)
                .run();
        }
        return 0;
    });
    // Runs whether the attempt was refused or counted.
    drop_expired(now);
    return wait;
}

void AttemptLimits::give_back(const AttemptSubject &s) {
    if (s.budget.limit <= 0) return;
    db_.write(Isolation::read_committed, [&](Connection &c) {
        // attempts > 0 keeps the count from going below zero.
        c.prepare(
             "UPDATE attempt_counts SET attempts = attempts - 1 WHERE scope = ?1 AND subject = ?2 AND attempts > 0")
            .bind(1, s.scope)
            .bind(2, s.subject)
            .run();
    });
}

void AttemptLimits::clear(const AttemptSubject &s) {
    if (s.budget.limit <= 0) return;
    db_.write(Isolation::read_committed, [&](Connection &c) {
        c.prepare("DELETE FROM attempt_counts WHERE scope = ?1 AND subject = ?2")
            .bind(1, s.scope)
            .bind(2, s.subject)
            .run();
    });
}

// Counters of subjects that stopped trying would otherwise stay for ever.
void AttemptLimits::drop_expired(long long now) {
    long long due = next_cleanup_.load();
    // Only the caller whose exchange succeeds moves the due time forward and deletes; the others
    // return at once.
    if (now < due || !next_cleanup_.compare_exchange_strong(due, now + CLEANUP_INTERVAL_SECONDS)) return;
    db_.write(Isolation::read_committed, [&](Connection &c) {
        c.prepare("DELETE FROM attempt_counts WHERE window_start < ?1").bind(1, now - LONGEST_WINDOW_SECONDS).run();
    });
}

}  // namespace velkor::server
