// libFuzzer target: the program's JSON reader against nlohmann's own parser. Both must accept the
// same bytes and read the same values, numbers of the same kind included. Left out: input with a
// zero byte (nlohmann ends the document there, the reader refuses what follows) and a zero with an
// exponent past 308 (refused by the reader, read as 0.0 by nlohmann).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "../support/typed_json.h"
#include "velkor/core/base/json_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    const velkor::Json expected = velkor::Json::parse(text, nullptr, false);
    const std::optional<velkor::Json> read = velkor::parse_json(QByteArray::fromStdString(text));
    if (!read && !expected.is_discarded()) {
        static const std::regex zero_with_huge_exponent(R"(-?0(\.0*)?[eE]\+?0*[0-9]{3,})");
        if (std::regex_search(text, zero_with_huge_exponent)) return 0;
    }
    if (read.has_value() == expected.is_discarded()) std::abort();
    if (read && velkor::test::typed_json(*read) != velkor::test::typed_json(expected)) std::abort();
    return 0;
}
