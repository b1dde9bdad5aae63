#pragma once

#include <optional>
#include <string>

#include <httplib.h>

#include "velkor/core/base/json_io.h"

namespace velkor::server {

// The request body as a JSON object. An empty body gives an empty object; anything that is not a
// JSON object is refused with a 400 ApiError.
Json body_object(const httplib::Request &request);

// A text member: absent gives nullopt, a value of another type is refused.
std::optional<std::string> text_member(const Json &object, const char *key);
// A text member that must be present.
std::string required_text(const Json &object, const char *key);
// An identifier given as text or as a whole number; numbers are written in decimal.
std::string required_id_text(const Json &object, const char *key);
// A query parameter that must be present.
std::string required_query(const httplib::Request &request, const char *key);

// Number of code points in UTF-8 text (the parser has already refused malformed UTF-8).
size_t utf8_length(const std::string &text);
// True when the text holds a C0 control character, DEL or a C1 control character.
bool has_control_characters(const std::string &text, bool allow_line_breaks);

// A decimal path segment as a positive row id; anything else is an unknown id.
long long path_id(const std::string &segment, const char *unknown_message);

void send_json(httplib::Response &response, int status, const Json &body);
void send_error(httplib::Response &response, int status, const std::string &message);

}  // namespace velkor::server
