/*
 * Escapes text byte by byte into a quoted JSON string, leaving UTF-8 sequences as they are.
 */
#include "cli/json_text.h"

#include "common/text.h"

namespace vx::cli {

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    // Unsigned, since a signed char from 0x80 up would be negative and pass the c < 0x20 test.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) out += strprintf("\\u%04x", c);
            else out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace vx::cli
