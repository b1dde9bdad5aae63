#include "server/request_json.h"

#include <charconv>
#include <climits>
#include <semaphore>

#include "server/api_error.h"

namespace velkor::server {

namespace {

// A request body is a flat object of a few members; far more values than this is not a request
// but an attempt to make the parse take memory (an empty object costs some 60 bytes for its 2).
constexpr std::size_t MAX_BODY_VALUES = 4096;
// Bodies parsed at once: the rest wait, so many large bodies do not add up their parse memory.
std::counting_semaphore<> parse_slots(4);

}  // namespace

Json body_object(const httplib::Request &request) {
    if (request.body.empty()) return Json::object();
    std::optional<Json> parsed;
    {
        parse_slots.acquire();
        // Viewed in place, not copied; parse_json also refuses nesting deeper than JSON_MAX_DEPTH.
        parsed = parse_json(QByteArray::fromRawData(request.body.data(), qsizetype(request.body.size())), nullptr,
                            MAX_BODY_VALUES);
        parse_slots.release();
    }
    if (!parsed) throw bad_request("请求内容不是有效的 JSON");
    if (!parsed->is_object()) throw bad_request("请求内容必须是 JSON 对象");
    return std::move(*parsed);
}

std::optional<std::string> text_member(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw bad_request(std::string("字段 ") + key + " 必须是文本");
    return it->get<std::string>();
}

std::string required_text(const Json &object, const char *key) {
    auto value = text_member(object, key);
    if (!value) throw bad_request(std::string("缺少字段 ") + key);
    return *value;
}

std::string required_id_text(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw bad_request(std::string("缺少字段 ") + key);
    // JSON numbers past the signed 64-bit range would wrap to another id.
    if (it->is_number_unsigned() && it->get<unsigned long long>() > (unsigned long long)LLONG_MAX)
        throw bad_request(std::string("字段 ") + key + " 超出范围");
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_string()) return it->get<std::string>();
    throw bad_request(std::string("字段 ") + key + " 必须是文本或整数");
}

std::string required_query(const httplib::Request &request, const char *key) {
    if (!request.has_param(key)) throw bad_request(std::string("缺少参数 ") + key);
    return request.get_param_value(key);
}

size_t utf8_length(const std::string &text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

bool has_control_characters(const std::string &text, bool allow_line_breaks) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            if (allow_line_breaks && (c == '\n' || c == '\r' || c == '\t')) continue;
            return true;
        }
        if (c == 0x7F) return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

long long path_id(const std::string &segment, const char *unknown_message) {
    long long id = 0;
    auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), id);
    if (ec != std::errc() || end != segment.data() + segment.size() || id <= 0) throw not_found(unknown_message);
    return id;
}

void send_json(httplib::Response &response, int status, const Json &body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

void send_error(httplib::Response &response, int status, const std::string &message) {
    send_json(response, status, Json{{"error", message}});
}

}  // namespace velkor::server
