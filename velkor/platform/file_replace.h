#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velkor::platform {

// Why a replace failed: the system's message (UTF-8) and whether writing the temporary file
// failed (else the move over the target did).
struct ReplaceFailure {
    std::string message;
    bool in_temporary = false;
};

// Writes `size` bytes to `temporary` (created or truncated), flushes them to the disk, and moves
// the file over `target` in one replace step, so that a reader sees the old or the new file and,
// after a power loss, never a renamed but empty one. On POSIX systems the folder entry is flushed
// too. On failure the temporary file is removed and `target` keeps its old content.
std::optional<ReplaceFailure> write_and_replace(const std::filesystem::path &temporary,
                                                const std::filesystem::path &target, const char *data,
                                                std::size_t size);

// Writes `size` bytes to `path` in place (created or truncated). `private_mode` makes the file
// readable by its owner only, also when it existed with wider access before. Returns the
// system's message (UTF-8) on failure.
std::optional<std::string> write_in_place(const std::filesystem::path &path, const char *data, std::size_t size,
                                          bool private_mode);

}  // namespace velkor::platform
