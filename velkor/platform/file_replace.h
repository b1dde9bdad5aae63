#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velkor::platform {

// Writes `size` bytes to `temporary` (created or truncated), flushes them to the disk, and moves
// the file over `target` in one replace step, so that a reader sees the old or the new file and,
// after a power loss, never a renamed but empty one. On POSIX systems the folder entry is flushed
// too. Returns the empty text on success, else the system's message (UTF-8); on failure the
// temporary file is removed and `target` keeps its old content.
std::string write_and_replace(const std::filesystem::path &temporary, const std::filesystem::path &target,
                              const char *data, std::size_t size);

}  // namespace velkor::platform
