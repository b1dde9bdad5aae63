#pragma once

// Process DPI awareness. On Windows the process declares itself per-monitor DPI aware before its
// first window exists, so that screen capture, the monitor list and synthetic clicks all speak
// device pixels whatever scaling each monitor has. Elsewhere there is nothing to declare. Free of
// Qt: it runs before the application object is created.

namespace velkor::platform {

enum class DpiAwareness {
    not_applicable,  // a system without process DPI awareness
    unknown,         // Windows did not say
    unaware,         // the system scales the process's pictures and coordinates
    system_aware,    // device pixels of the primary monitor's scale only
    per_monitor,     // device pixels on every monitor (version 1 rules for windows)
    per_monitor_v2,  // the same, with version 2 rules (non-client areas and dialogs scale too)
};

// A short English name for log records and test output.
const char *dpi_awareness_name(DpiAwareness awareness);

#ifdef _WIN32
// Declares per-monitor awareness version 2, falling back to version 1 and then to the older
// shcore and user32 calls where the system lacks it. Returns the awareness now in effect: a
// process whose awareness was already fixed (by its manifest, an earlier call or the system)
// keeps it. Call before the first window is created.
DpiAwareness declare_per_monitor_dpi_awareness();
// The awareness of the calling thread.
DpiAwareness current_dpi_awareness();
#else
inline DpiAwareness declare_per_monitor_dpi_awareness() { return DpiAwareness::not_applicable; }
inline DpiAwareness current_dpi_awareness() { return DpiAwareness::not_applicable; }
#endif

inline const char *dpi_awareness_name(DpiAwareness awareness) {
    switch (awareness) {
        case DpiAwareness::not_applicable: return "not applicable";
        case DpiAwareness::unknown: return "unknown";
        case DpiAwareness::unaware: return "unaware";
        case DpiAwareness::system_aware: return "system aware";
        case DpiAwareness::per_monitor: return "per-monitor";
        case DpiAwareness::per_monitor_v2: return "per-monitor v2";
    }
    return "unknown";
}

}  // namespace velkor::platform
