// The Windows test program: runs the platform layer's Windows code (DPI awareness, GDI capture and
// the monitor list, SendInput clicks, the low-level keyboard hook, the recogniser through the
// Windows onnxruntime.dll) and checks its results. Exit code 0 when every check passed.

#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "check.h"
#include "velkor/platform/wine.h"
#include "test_groups.h"
#include "test_window.h"

using namespace velkor;
using namespace velkor::wintest;

namespace {

// Printed on stderr for a missing value, a malformed --screen and any unknown option.
void usage() {
    std::fputs(
        "usage: velkor_windows_test --fixtures DIR --models DIR --heroes FILE [--linux-readings FILE]\n"
        "       [--readings-out FILE] [--sync DIR] [--screen WxH] [--only GROUP]\n",
        stderr);
}

}  // namespace

// wmain gets the arguments as UTF-16, so non-ASCII paths reach Options intact.
int wmain(int argc, wchar_t **argv) {
    // First of all, before any window exists.
    const platform::DpiAwareness declared = platform::declare_per_monitor_dpi_awareness();

    Options options;
    std::wstring only;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // Every option takes a value, so an option given as the last argument is a usage error
        // with exit code 2.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        // The ++i here skips the value, so the loop's own ++i moves to the next option.
        const wchar_t *value = argv[++i];
        if (arg == L"--fixtures")
            options.fixtures = value;
        else if (arg == L"--models")
            options.models = value;
        else if (arg == L"--heroes")
            options.heroes = value;
        else if (arg == L"--linux-readings")
            options.linux_readings = value;
        else if (arg == L"--readings-out")
            options.readings_out = value;
        else if (arg == L"--sync")
            options.sync_dir = value;
        else if (arg == L"--screen") {
            // "--screen 1920x1080" sets 1920 and 1080; anything short of two numbers is a usage
            // error.
            if (std::swscanf(value, L"%dx%d", &options.screen_width, &options.screen_height) != 2) {
                usage();
                return 2;
            }
        } else if (arg == L"--only")
            only = value;
        else {
            // Usage errors exit with 2, apart from the 1 of failed checks.
            usage();
            return 2;
        }
    }
    // The test's own lookup of wine_get_version is the reference the platform layer is compared
    // with.
    const std::string wine = wine_version();
    note(wine.empty() ? "running on Windows" : "running under Wine " + wine);
    // The wine group runs whatever --only names.
    group("wine");
    check(platform::running_under_wine() == !wine.empty(), "the platform layer tells Wine from Windows");
    check(platform::wine_version() == wine, "the platform layer reads the same Wine version");

    // Without --only every group runs; with it, only an exact name runs, so an unknown name leaves
    // just the wine checks.
    const auto wanted = [&](const wchar_t *name) { return only.empty() || only == name; };
    try {
        if (wanted(L"dpi")) run_dpi_checks(declared);
        if (wanted(L"capture")) run_capture_checks(options);
        if (wanted(L"click")) run_click_checks(options);
        if (wanted(L"keys")) run_key_checks(options);
        if (wanted(L"recognition")) run_recognition_checks(options);
        if (wanted(L"files")) run_file_checks(options);
    } catch (const std::exception &error) {
        // An exception ends the remaining groups but becomes a failed check, so the summary and
        // the exit code still follow.
        check(false, std::string("no exception escapes: ") + error.what());
    }
    std::printf("%d checks, %d failed\n", check_count(), failure_count());
    // Exit code 0 needs at least one check and no failures.
    return failure_count() == 0 && check_count() > 0 ? 0 : 1;
}
