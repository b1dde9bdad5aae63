// File writing on Windows: in-place writes (settings-like files, the login) and replacement
// through a temporary sibling, in a folder whose name is not ASCII.
#include <fstream>
#include <iterator>
#include <string>

#include "check.h"
#include "test_groups.h"
#include "velkor/platform/file_replace.h"

namespace velkor::wintest {

namespace {

// A file that cannot be opened gives an empty string, so a content comparison fails instead of
// throwing.
std::string read_all(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void run_file_checks(const Options &options) {
    group("files");
    // The wide literal keeps the Chinese name exact whatever the code page.
    const std::filesystem::path dir = options.sync_dir / L"\u6587\u4ef6 folder";  // "文件 folder"
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories gives no error for a folder that already exists, so a rerun reuses it.
    if (!check(!ec, "a scratch folder with a Chinese name")) return;
    const std::filesystem::path file = dir / L"session.json";

    const std::string longer = "{\"token\": \"a much longer first content\"}";
    // An empty result means success. The longer content goes first, so the shorter write shows
    // truncation: without it, "{}" would leave the rest of the old bytes behind.
    check(!platform::write_in_place(file, longer.data(), longer.size(), true) && read_all(file) == longer,
          "write_in_place creates the file with its bytes");
    const std::string shorter = "{}";
    check(!platform::write_in_place(file, shorter.data(), shorter.size(), false) && read_all(file) == shorter,
          "write_in_place truncates a longer file");
    // The parent folder does not exist, so the write must fail and return a non-empty message.
    const auto missing = platform::write_in_place(dir / L"no such folder" / L"x.json", "x", 1, false);
    check(missing && !missing->empty(), "write_in_place into a missing folder fails with the system's message");

    const std::string replaced = "[1, 2, 3]";
    // After the replacement the temporary sibling must be gone.
    check(!platform::write_and_replace(dir / L"session.json.tmp", file, replaced.data(), replaced.size()) &&
              read_all(file) == replaced && !std::filesystem::exists(dir / L"session.json.tmp"),
          "write_and_replace puts the new bytes in place and leaves no temporary file");
}

}  // namespace velkor::wintest
