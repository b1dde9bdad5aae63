#pragma once

#include <string>

#include "velkor/core/base/json_io.h"

namespace velkor::test {

// The document as text with each number's kind marked (u unsigned, i signed, f real), since JSON
// equality counts 1, 1u and 1.0 as equal.
inline std::string typed_json(const Json &value) {
    switch (value.type()) {
        case Json::value_t::number_unsigned: return "u" + value.dump();
        case Json::value_t::number_integer: return "i" + value.dump();
        case Json::value_t::number_float: return "f" + value.dump();
        case Json::value_t::array: {
            std::string out = "[";
            for (const Json &item : value) out += typed_json(item) + ",";
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            for (auto it = value.begin(); it != value.end(); ++it)
                out += Json(it.key()).dump() + ":" + typed_json(*it) + ",";
            return out + "}";
        }
        default: return value.dump();
    }
}

}  // namespace velkor::test
