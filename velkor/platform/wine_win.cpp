// Wine detection on Windows: ntdll.dll is loaded in every process, and only Wine's exports
// wine_get_version.

#include "velkor/platform/wine.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velkor::platform {
namespace {

using GetWineVersion = const char *(__cdecl *)();

GetWineVersion wine_get_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<GetWineVersion>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")))
                 : nullptr;
}

}  // namespace

bool running_under_wine() { return wine_get_version() != nullptr; }

std::string wine_version() {
    const GetWineVersion get = wine_get_version();
    const char *version = get ? get() : nullptr;
    return version ? version : "";
}

}  // namespace velkor::platform
