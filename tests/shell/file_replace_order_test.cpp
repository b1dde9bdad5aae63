// The order in which a replace reaches the disk: the new bytes are flushed before the rename makes
// them the file, so a power loss cannot leave a renamed but empty file, and the folder is flushed
// after it. The C library's fsync, fdatasync and rename are wrapped for this program to record
// the calls of the thread that asks for them.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "velkor/core/base/json_io.h"

namespace {

thread_local std::vector<std::string> *recorded = nullptr;

std::string fd_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string("?");
}

template <class Function>
Function next_definition(const char *name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto next = next_definition<int (*)(int)>("fsync");
    if (recorded) recorded->push_back("flush " + fd_path(fd));
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto next = next_definition<int (*)(int)>("fdatasync");
    if (recorded) recorded->push_back("flush " + fd_path(fd));
    return next(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept {
    static const auto next = next_definition<int (*)(const char *, const char *)>("rename");
    if (recorded) recorded->push_back(std::string("rename ") + from + " -> " + to);
    return next(from, to);
}

TEST(FileReplace, NewBytesReachTheDiskBeforeTheRenameNamesThem) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString path = folder + "/saved_lineups.json";
    velkor::write_file_atomic(path, "old");

    std::vector<std::string> calls;
    recorded = &calls;
    velkor::write_file_atomic(path, "{\"lineups\": []}");
    recorded = nullptr;

    const std::string target = path.toStdString(), temporary = target + ".tmp";
    EXPECT_EQ(calls, std::vector<std::string>({"flush " + temporary, "rename " + temporary + " -> " + target,
                                               "flush " + folder.toStdString()}));
    EXPECT_EQ(velkor::read_file(path), QByteArray("{\"lineups\": []}"));
}
