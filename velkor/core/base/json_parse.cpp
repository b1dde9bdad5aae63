// The one JSON reader: RapidJSON's SAX reader checks the grammar and the UTF-8, a builder turns its
// events into the nlohmann values the program works with.
//
// The builder keeps the members of the open arrays and objects on two scratch stacks and makes
// each container once, at its end, with exactly its size: no vector grows and moves its values, and
// a document takes about one allocation per container and per long text. Numbers arrive as text
// and are classified as nlohmann's own parser does (unsigned, signed, then real), so documents read
// the same as before.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "velkor/core/base/json_io.h"

namespace velkor {

namespace {

// What a number text holds, as nlohmann reads it: a whole number without a sign is unsigned, one
// with a sign is signed, either falls back to a real when it does not fit; a real that rounds to
// infinity is refused, one that rounds below the smallest real becomes zero.
std::optional<Json> number_value(const char *text, std::size_t length) {
    const char *end = text + length;
    const bool whole = std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
    if (whole && text[0] != '-') {
        Json::number_unsigned_t n = 0;
        if (std::from_chars(text, end, n).ec == std::errc()) return Json(n);
    } else if (whole) {
        Json::number_integer_t n = 0;
        if (std::from_chars(text, end, n).ec == std::errc()) return Json(n);
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(text, end, d);
    if (ec == std::errc() && ptr == end) return Json(d);
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: too small (a zero of the number's sign) or too large (refused). The decimal
    // exponent of the first significant digit tells which.
    const char *p = text + (text[0] == '-');
    long long magnitude = 0;
    bool found = false;
    long long integer_digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++integer_digits)
        if (!found && *p != '0') {
            found = true;
            magnitude = -integer_digits;  // completed below with the count of integer digits
        }
    if (found) magnitude += integer_digits - 1;
    if (p < end && *p == '.') {
        long long position = 0;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            ++position;
            if (!found && *p != '0') {
                found = true;
                magnitude = -position;
            }
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        long long exponent = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        magnitude += negative ? -exponent : exponent;
    }
    if (magnitude >= 0) return std::nullopt;
    return Json(text[0] == '-' ? -0.0 : 0.0);
}

// A UTF-8 text holding an encoded surrogate (ED A0..BF): RapidJSON writes one for an escaped low
// surrogate that follows no high one, which is not a character.
bool holds_surrogate(const char *text, std::size_t length) {
    const char *end = text + length;
    for (const char *p = text; (p = static_cast<const char *>(std::memchr(p, 0xED, std::size_t(end - p))));) {
        if (++p < end && static_cast<unsigned char>(*p) >= 0xA0) return true;
    }
    return false;
}

class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    explicit Builder(std::size_t max_values) : max_values_(max_values) {}

    bool Null() { return add(Json(nullptr)); }
    bool Bool(bool b) { return add(Json(b)); }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool) {
        std::optional<Json> number = number_value(text, length);
        if (!number) return fail(Syntax);
        return add(std::move(*number));
    }
    bool String(const char *text, rapidjson::SizeType length, bool) {
        if (holds_surrogate(text, length)) return fail(Syntax);
        return add(Json(std::string(text, length)));
    }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool Key(const char *text, rapidjson::SizeType length, bool) {
        if (holds_surrogate(text, length)) return fail(Syntax);
        Frame &frame = frames_.back();
        frame.replace = find_key(frame, text, length);
        if (frame.replace == NONE) {
            keys_.emplace_back(text, length);
            if (frame.index) frame.index->emplace(keys_.back(), keys_.size() - 1 - frame.first_key);
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        Json object(Json::value_t::object);
        auto &members = object.get_ref<Json::object_t &>();
        const std::size_t count = keys_.size() - frame.first_key;
        members.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            members.emplace_back(std::move(keys_[frame.first_key + i]), std::move(values_[frame.first_value + i]));
        keys_.resize(frame.first_key);
        values_.resize(frame.first_value);
        return place(std::move(object));
    }
    bool EndArray(rapidjson::SizeType) {
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        Json array(Json::value_t::array);
        auto &items = array.get_ref<Json::array_t &>();
        items.reserve(values_.size() - frame.first_value);
        for (std::size_t i = frame.first_value; i < values_.size(); ++i) items.push_back(std::move(values_[i]));
        values_.resize(frame.first_value);
        return place(std::move(array));
    }

    enum Failure { None, Syntax, TooDeep, TooMany };
    Failure failure() const { return failure_; }
    Json take_root() { return std::move(root_); }

private:
    static constexpr std::size_t NONE = std::size_t(-1);
    // Below this many keys a search is quicker than an index.
    static constexpr std::size_t INDEXED_FROM = 16;

    struct Frame {
        bool object;
        std::size_t first_value;
        std::size_t first_key;
        // For an object: the place among its members of a repeated key the next value replaces.
        std::size_t replace = NONE;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // The place of the key among the frame's members, or NONE. Builds the index once the object
    // reaches INDEXED_FROM keys, so reading n keys takes time in proportion to n.
    std::size_t find_key(Frame &frame, const char *text, std::size_t length) {
        const std::size_t count = keys_.size() - frame.first_key;
        if (!frame.index && count >= INDEXED_FROM) {
            frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            frame.index->reserve(count * 2);
            for (std::size_t i = 0; i < count; ++i) frame.index->emplace(keys_[frame.first_key + i], i);
        }
        if (frame.index) {
            auto at = frame.index->find(std::string(text, length));
            return at == frame.index->end() ? NONE : at->second;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::string &key = keys_[frame.first_key + i];
            if (key.size() == length && std::memcmp(key.data(), text, length) == 0) return i;
        }
        return NONE;
    }

    bool fail(Failure failure) {
        failure_ = failure;
        return false;
    }
    bool counted() { return max_values_ == 0 || ++values_seen_ <= max_values_ || fail(TooMany); }
    bool add(Json &&value) { return counted() && place(std::move(value)); }
    bool open(bool object) {
        if (frames_.size() >= std::size_t(JSON_MAX_DEPTH)) return fail(TooDeep);
        if (!counted()) return false;
        frames_.push_back({object, values_.size(), keys_.size(), NONE, nullptr});
        return true;
    }
    // A finished value goes to the open container, or becomes the document.
    bool place(Json &&value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame &frame = frames_.back();
        if (frame.object && frame.replace != NONE) {
            values_[frame.first_value + frame.replace] = std::move(value);
            frame.replace = NONE;
        } else {
            values_.push_back(std::move(value));
        }
        return true;
    }

    std::size_t max_values_;
    std::size_t values_seen_ = 0;
    std::vector<Frame> frames_;
    std::vector<Json> values_;
    std::vector<std::string> keys_;
    Json root_;
    Failure failure_ = None;
};

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of the first byte that is not well-formed UTF-8 (an overlong form, a surrogate, a code
// point past U+10FFFF, a cut sequence), or `size`. One pass, eight ASCII bytes at a time, is
// quicker than checking inside each text.
std::size_t utf8_fault(const char *data, std::size_t size) {
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::ptrdiff_t continuation = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            continuation = 1;
        else if (c == 0xE0)
            continuation = 2, low = 0xA0;
        else if (c == 0xED)
            continuation = 2, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF)
            continuation = 2;
        else if (c == 0xF0)
            continuation = 3, low = 0x90;
        else if (c == 0xF4)
            continuation = 3, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3)
            continuation = 3;
        else
            break;
        if (end - p <= continuation || p[1] < low || p[1] > high) break;
        std::ptrdiff_t i = 2;
        while (i <= continuation && (p[i] & 0xC0) == 0x80) ++i;
        if (i <= continuation) break;
        p += continuation + 1;
    }
    return std::size_t(p - reinterpret_cast<const unsigned char *>(data));
}

// Parses the document after `skipped` bytes; the offset of a failure, or of the first byte after
// the document, counts from the start of `data`.
template <unsigned Flags>
bool parse_with(const char *data, std::size_t size, std::size_t skipped, Builder &builder, std::size_t &failed_at) {
    rapidjson::MemoryStream stream(data + skipped, size - skipped);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<Flags>(stream, builder);
    if (result.IsError()) {
        failed_at = skipped + result.Offset();
        return false;
    }
    // The reader stops after the document; what follows is checked here, since the stream reads a
    // zero byte as its end.
    std::size_t at = skipped + stream.Tell();
    while (at < size && json_space(data[at])) ++at;
    failed_at = at;
    return at == size;
}

}  // namespace

std::optional<Json> parse_json(const QByteArray &bytes, QString *error, std::size_t max_values) {
    const char *data = bytes.constData();
    std::size_t size = std::size_t(bytes.size());
    // A byte order mark before the document is skipped, as most readers do.
    std::size_t skipped = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) skipped = 3;

    // Numbers arrive as text and are classified by number_value; the reader checks UTF-8 itself only
    // when the quick check found a fault, to point at its byte.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    Builder builder(max_values);
    std::size_t failed_at = 0;
    bool ok = false;
    try {
        const std::size_t fault = utf8_fault(data, size);
        if (fault == size) {
            ok = parse_with<flags>(data, size, skipped, builder, failed_at);
        } else {
            ok = parse_with<flags | rapidjson::kParseValidateEncodingFlag>(data, size, skipped, builder, failed_at);
            if (ok || failed_at > fault) failed_at = fault;
            ok = false;
        }
    } catch (const std::exception &) {
        ok = false;  // a container too large for this machine
    }
    if (ok) return builder.take_root();
    if (error) {
        if (builder.failure() == Builder::TooDeep)
            *error = QStringLiteral("JSON 嵌套超过 %1 层").arg(JSON_MAX_DEPTH);
        else if (builder.failure() == Builder::TooMany)
            *error = QStringLiteral("JSON 的值超过 %1 个").arg(qulonglong(max_values));
        else
            *error = QStringLiteral("JSON 格式错误（第 %1 字节）").arg(qulonglong(failed_at) + 1);
    }
    return std::nullopt;
}

}  // namespace velkor
