#pragma once

#include <cstdint>

namespace velkor {

// Decoding limits for pictures from outside, shared by the program's image cache and the service's
// upload check, so that the service stores no picture the program would refuse to show. A picture
// claiming more than IMAGE_MAX_SOURCE_PIXELS is refused before any pixel is decoded (a small file
// can claim 30000 x 30000); no decoder may allocate more than IMAGE_ALLOCATION_LIMIT_MB for one
// picture.
inline constexpr std::int64_t IMAGE_MAX_SOURCE_PIXELS = 32'000'000;
inline constexpr int IMAGE_ALLOCATION_LIMIT_MB = 128;

}  // namespace velkor
