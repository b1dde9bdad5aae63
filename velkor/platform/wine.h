#pragma once

// Whether the Windows program runs under Wine. Wine's ntdll.dll exports wine_get_version, which
// no Windows ntdll.dll has. Free of Qt: it is asked before the application object exists.

#include <string>

namespace velkor::platform {

#ifdef _WIN32
// True under Wine, false on Windows.
bool running_under_wine();
// Wine's version ("8.0"); empty on Windows.
std::string wine_version();
#else
inline bool running_under_wine() { return false; }
inline std::string wine_version() { return {}; }
#endif

}  // namespace velkor::platform
