// DPI awareness: the process declared itself per-monitor aware before its first window, so the
// capture, the monitor list and SendInput below all work in device pixels.

#include "check.h"
#include "test_groups.h"
#include "test_window.h"

namespace velkor::wintest {

std::string wine_version() {
    using GetVersion = const char *(__cdecl *)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get =
        ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")))
              : nullptr;
    return get ? get() : "";
}

void run_dpi_checks(platform::DpiAwareness declared) {
    using platform::DpiAwareness;
    group("dpi");
    note(std::string("awareness after the declaration: ") + platform::dpi_awareness_name(declared));
    check(declared == DpiAwareness::per_monitor || declared == DpiAwareness::per_monitor_v2,
          "the process is per-monitor DPI aware before its first window");
    // Systems that know version 2 contexts must have taken version 2.
    if (IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        check(declared == DpiAwareness::per_monitor_v2, "per-monitor awareness is version 2");
    } else {
        skip("per-monitor awareness is version 2",
             "this system does not know the version 2 context (Wine 8 refuses it as an invalid parameter); "
             "version 1 per-monitor awareness is in effect");
    }
    check(platform::declare_per_monitor_dpi_awareness() == declared, "declaring again changes nothing");
    check(platform::current_dpi_awareness() == declared, "the awareness holds for the calling thread");
    note("system DPI " + std::to_string(GetDpiForSystem()));
}

}  // namespace velkor::wintest
