#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace velkor::server {

// Address prefix of the stand-in pictures: the program's asset base is the service address plus
// this prefix.
inline constexpr const char *SAMPLE_PICTURES_PREFIX = "/sample-assets";

// Serves the PNG files below `dir` (drawn by make-sample-pictures) at
// SAMPLE_PICTURES_PREFIX + "/latest/game/<path>.png". Only lower-case paths of letters, digits and
// "._-/" without ".." segments are looked up; anything else, or a missing file, is 404.
void install_sample_picture_route(httplib::Server &http, const std::string &dir);

// The file below `dir` that a request path names, or empty when the path is refused (exposed for
// tests).
std::string sample_picture_file(const std::string &dir, const std::string &relative_path);

}  // namespace velkor::server
