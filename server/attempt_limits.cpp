#include "server/attempt_limits.h"

#include <algorithm>

namespace velkor::server {

namespace {

// Windows longer than this are not kept: expired counters older than it are deleted.
constexpr long long LONGEST_WINDOW_SECONDS = 7 * 24 * 3600;
constexpr long long CLEANUP_INTERVAL_SECONDS = 600;

}  // namespace

long long AttemptLimits::take(std::initializer_list<AttemptSubject> subjects, long long now) {
    long long wait = db_.write([&](Connection &c) -> long long {
        long long longest = 0;
        for (const AttemptSubject &s : subjects) {
            if (s.budget.limit <= 0) continue;
            auto row = c.prepare("SELECT window_start, attempts FROM attempt_counts WHERE scope = ?1 AND subject = ?2");
            row.bind(1, s.scope).bind(2, s.subject);
            if (!row.step()) continue;
            long long ends = row.int_at(0) + s.budget.window_seconds;
            if (ends > now && row.int_at(1) >= s.budget.limit) longest = std::max(longest, ends - now);
        }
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
    drop_expired(now);
    return wait;
}

void AttemptLimits::give_back(const AttemptSubject &s) {
    if (s.budget.limit <= 0) return;
    db_.write(Isolation::read_committed, [&](Connection &c) {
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
    if (now < due || !next_cleanup_.compare_exchange_strong(due, now + CLEANUP_INTERVAL_SECONDS)) return;
    db_.write(Isolation::read_committed, [&](Connection &c) {
        c.prepare("DELETE FROM attempt_counts WHERE window_start < ?1").bind(1, now - LONGEST_WINDOW_SECONDS).run();
    });
}

}  // namespace velkor::server
