#pragma once

// The Windows test program's own small checking: every check prints one line, and the program's
// exit code says whether any failed. (GoogleTest is not available for mingw here.)

#include <string>

namespace velkor::wintest {

// Prints "ok" or "FAIL" with `what`; returns `ok`.
bool check(bool ok, const std::string &what);
// A check that cannot run on this system, with the reason.
void skip(const std::string &what, const std::string &why);
// Something worth showing in the output that is not a check.
void note(const std::string &text);
// Starts a group of checks in the output.
void group(const std::string &name);

int failure_count();
int check_count();

}  // namespace velkor::wintest
