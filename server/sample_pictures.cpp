/*
 * Serves the sample PNG files under one URL pattern. sample_picture_file turns the captured path
 * into a file name only when allowed_path accepts it, and device_name rejects any path component
 * that names a device. The route then reads at most one mebibyte of the file and answers 404 for a
 * refused path, a missing file, an empty file or a file that is too large.
 */
#include "server/sample_pictures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include <httplib.h>

namespace velkor::server {

namespace {

// The largest file served, in bytes (1 MiB).
constexpr std::streamsize MAX_PICTURE_BYTES = 1 << 20;

// Names Windows opens as devices whatever the folder or extension ("con.png" is the console), so
// no path component may be one of them; the same rule holds on every system.
bool device_name(std::string_view component) {
    // The stem is everything before the first dot, so "con.tar.png" is checked as "con". The match
    // is case-sensitive, but allowed_path only lets lower-case letters through.
    const std::string_view stem = component.substr(0, component.find('.'));
    for (const char *name : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (stem == name) return true;
    // Matches "com" or "lpt" followed by any single digit, 0 through 9.
    return stem.size() == 4 && (stem.substr(0, 3) == "com" || stem.substr(0, 3) == "lpt") && stem[3] >= '0' &&
           stem[3] <= '9';
}

// Leading, trailing and doubled slashes are refused, so no path component is ever empty. ".." is
// refused anywhere in the path, even inside a name such as "a..b.png".
bool allowed_path(const std::string &path) {
    if (path.empty() || path.size() > 512 || path.front() == '/' || path.back() == '/') return false;
    for (char c : path) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
        if (!ok) return false;
    }
    if (path.find("..") != std::string::npos || path.find("//") != std::string::npos) return false;
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (device_name(std::string_view(path).substr(start, end - start))) return false;
        start = end + 1;
    }
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
}

void not_found(httplib::Response &response) {
    response.status = 404;
    response.set_content(R"({"error":"图片不存在"})", "application/json; charset=utf-8");
}

}  // namespace

std::string sample_picture_file(const std::string &dir, const std::string &relative_path) {
    if (dir.empty() || !allowed_path(relative_path)) return {};
    return dir + "/" + relative_path;
}

void install_sample_picture_route(httplib::Server &http, const std::string &dir) {
    // The regular expression captures everything after "/latest/game/", and the lambda adds that
    // prefix back before checking the path.
    const std::string pattern = std::string(SAMPLE_PICTURES_PREFIX) + R"(/latest/game/(.+))";
    http.Get(pattern, [dir](const httplib::Request &request, httplib::Response &response) {
        const std::string path = sample_picture_file(dir, "latest/game/" + std::string(request.matches[1]));
        if (path.empty()) return not_found(response);
        // The folder's name is UTF-8, which Windows' narrow file names would read as ANSI.
        std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
        if (!file) return not_found(response);
        std::string bytes;
        // The buffer is one byte larger than the limit, so a file over 1 MiB fills it past the
        // limit and can be told apart from one of exactly 1 MiB.
        bytes.resize(size_t(MAX_PICTURE_BYTES) + 1);
        file.read(bytes.data(), MAX_PICTURE_BYTES + 1);
        const std::streamsize got = file.gcount();
        if (got <= 0 || got > MAX_PICTURE_BYTES) return not_found(response);
        bytes.resize(size_t(got));
        // Lets clients cache the picture for one day (86400 seconds).
        response.set_header("Cache-Control", "max-age=86400");
        response.set_content(bytes, "image/png");
    });
}

}  // namespace velkor::server
