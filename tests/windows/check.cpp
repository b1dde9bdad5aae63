/*
 * Keeps running totals of checks and failures and prints one tagged line per check, skip or note;
 * skips are neither counted nor failed.
 */
#include "check.h"

#include <cstdio>

namespace velkor::wintest {
namespace {

int checks = 0;
int failures = 0;

void print_line(const char *tag, const std::string &text) {
    // Pads the tag to five columns so that every message starts aligned.
    std::printf("%-5s %s\n", tag, text.c_str());
    // Flushed at once so each line appears even if the program dies soon after.
    std::fflush(stdout);
}

}  // namespace

bool check(bool ok, const std::string &what) {
    ++checks;
    if (!ok) ++failures;
    print_line(ok ? "ok" : "FAIL", what);
    return ok;
}

void skip(const std::string &what, const std::string &why) { print_line("skip", what + " — " + why); }

void note(const std::string &text) { print_line("note", text); }

void group(const std::string &name) {
    std::printf("== %s\n", name.c_str());
    std::fflush(stdout);
}

int failure_count() { return failures; }
int check_count() { return checks; }

}  // namespace velkor::wintest
