// Process DPI awareness on Windows. The calls are looked up at run time: per-monitor version 2
// needs Windows 10 1703, version 1 contexts Windows 10 1607, shcore's call Windows 8.1.

#include "velkor/platform/dpi_awareness.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velkor::platform {
namespace {

// Looks the function up in the module if it is loaded, loading it otherwise, and returns nullptr
// when the module or the name is missing, which callers treat as the system lacking that call; a
// module loaded here is never freed.
template <typename Function>
Function find(const wchar_t *module, const char *name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = LoadLibraryW(module);
    return handle ? reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(handle, name))) : nullptr;
}

using SetContext = BOOL(WINAPI *)(DPI_AWARENESS_CONTEXT);
using GetThreadContext = DPI_AWARENESS_CONTEXT(WINAPI *)();
using ContextsEqual = BOOL(WINAPI *)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
using AwarenessOf = DPI_AWARENESS(WINAPI *)(DPI_AWARENESS_CONTEXT);
using SetShcoreAwareness = HRESULT(WINAPI *)(int);  // PROCESS_DPI_AWARENESS
using SetAware = BOOL(WINAPI *)();
using IsAware = BOOL(WINAPI *)();

// Per-monitor awareness in shcore's PROCESS_DPI_AWARENESS enumeration, passed as a plain int.
constexpr int PROCESS_PER_MONITOR_AWARE = 2;

}  // namespace

DpiAwareness current_dpi_awareness() {
    const auto get_context = find<GetThreadContext>(L"user32.dll", "GetThreadDpiAwarenessContext");
    const auto equal = find<ContextsEqual>(L"user32.dll", "AreDpiAwarenessContextsEqual");
    const auto awareness_of = find<AwarenessOf>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
    if (get_context && equal && awareness_of) {
        const DPI_AWARENESS_CONTEXT context = get_context();
        // Version 2 is tested by context equality first, because the awareness taken from its
        // context reads as plain per-monitor awareness.
        if (equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return DpiAwareness::per_monitor_v2;
        switch (awareness_of(context)) {
            case DPI_AWARENESS_UNAWARE: return DpiAwareness::unaware;
            case DPI_AWARENESS_SYSTEM_AWARE: return DpiAwareness::system_aware;
            case DPI_AWARENESS_PER_MONITOR_AWARE: return DpiAwareness::per_monitor;
            default: return DpiAwareness::unknown;
        }
    }
    // Systems without awareness contexts can only tell system-aware from unaware.
    if (const auto is_aware = find<IsAware>(L"user32.dll", "IsProcessDPIAware"))
        return is_aware() ? DpiAwareness::system_aware : DpiAwareness::unaware;
    return DpiAwareness::unknown;
}

DpiAwareness declare_per_monitor_dpi_awareness() {
    if (const auto set_context = find<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // A system without version 2 refuses it as an invalid parameter; one whose awareness is
        // already fixed refuses both with access denied.
        if (!set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    } else if (const auto set_shcore = find<SetShcoreAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        set_shcore(PROCESS_PER_MONITOR_AWARE);
    } else if (const auto set_aware = find<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
        set_aware();
    }
    // The results of the set calls are ignored; the awareness is read back instead, so a refused
    // declaration reports whatever is already in effect.
    return current_dpi_awareness();
}

}  // namespace velkor::platform
