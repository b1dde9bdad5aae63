#include "velkor/platform/file_replace.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::platform {

namespace {

bool flush_fd(int fd) {
#ifdef F_FULLFSYNC
    // macOS: fsync() leaves the data in the drive's cache; F_FULLFSYNC asks the drive to write it.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
    return ::fsync(fd) == 0;
}

}  // namespace

std::optional<ReplaceFailure> write_and_replace(const std::filesystem::path &temporary,
                                                const std::filesystem::path &target, const char *data,
                                                std::size_t size) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ReplaceFailure{std::strerror(errno), true};
    bool replacing = false;
    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return ReplaceFailure{std::strerror(err), !replacing};
    };
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        data += n;
        size -= std::size_t(n);
    }
    if (!flush_fd(fd)) return fail(errno);
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errno);
    }
    fd = -1;
    replacing = true;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    // The rename itself lives in the folder: flush it so the new name survives a power loss. A
    // folder that cannot be opened or flushed (some file systems refuse) leaves the rename done.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> write_in_place(const std::filesystem::path &path, const char *data, std::size_t size,
                                          bool private_mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_mode ? 0600 : 0644);
    auto fail = [&](int err) -> std::optional<std::string> {
        if (fd >= 0) ::close(fd);
        return std::string(std::strerror(err));
    };
    if (fd < 0) return fail(errno);
    // An older file may have been created with wider access; narrow it before writing the secret.
    if (private_mode && ::fchmod(fd, 0600) != 0) return fail(errno);
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        data += n;
        size -= std::size_t(n);
    }
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errno);
    }
    return std::nullopt;
}

}  // namespace velkor::platform
