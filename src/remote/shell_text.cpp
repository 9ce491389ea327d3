#include "remote/shell_text.h"

#include <regex>

namespace vx {
namespace {

// Compiled once: OSC (ended by BEL or ESC \), CSI, then any other
// two-character escape, applied in this order.
const std::regex& oscPattern() {
    static const std::regex re("\x1b\\][^\x07\x1b]*(\x07|\x1b\\\\)");
    return re;
}
const std::regex& csiPattern() {
    static const std::regex re("\x1b\\[[0-9;?]*[ -/]*[@-~]");
    return re;
}
const std::regex& escPattern() {
    static const std::regex re("\x1b[@-_]");
    return re;
}

}  // namespace

std::string normalizeShellText(std::string_view chunk) {
    std::string s;
    s.reserve(chunk.size());
    for (size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] == '\r') {
            s += '\n';
            if (i + 1 < chunk.size() && chunk[i + 1] == '\n') ++i;
        } else {
            s += chunk[i];
        }
    }
    if (s.find('\x1b') != std::string::npos) {
        s = std::regex_replace(s, oscPattern(), "");
        s = std::regex_replace(s, csiPattern(), "");
        s = std::regex_replace(s, escPattern(), "");
    }
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
    return out;
}

}  // namespace vx
