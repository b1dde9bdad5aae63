#pragma once

// AddressSanitizer adds shadow memory and keeps freed blocks in quarantine, so the resident-size
// ceilings some tests check do not hold in that build; the rest of those tests still runs.
#if defined(__SANITIZE_ADDRESS__)
#define VELKOR_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKOR_ASAN_BUILD 1
#endif
#endif

namespace velkor::test {

#ifdef VELKOR_ASAN_BUILD
inline constexpr bool memory_ceilings_hold = false;
#else
inline constexpr bool memory_ceilings_hold = true;
#endif

}  // namespace velkor::test
