#include "store/server.h"

#include "common/text.h"

namespace vx {
namespace {

// True when `s` already has the form host:port or [v6]:port.
bool hasPort(const std::string& s) {
    if (s.empty()) return false;
    size_t colon;
    if (s.front() == '[') {
        size_t close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
        colon = close + 1;
    } else {
        colon = s.rfind(':');
        if (colon == std::string::npos || s.find(':') != colon) return false;  // none, or a bare IPv6
    }
    // The port may be empty or a service name as far as the split goes;
    // the dialer reports what it cannot use.
    return s.find(']', colon) == std::string::npos;
}

}  // namespace

std::string Server::networkAddress() const {
    std::string h = trim(host);
    if (h.empty()) return "";
    if (hasPort(h)) return h;
    // "[v6]" without a port is already bracketed: only the port is missing.
    if (h.front() == '[' && h.back() == ']' && h.find(']') == h.size() - 1) return h + ":22";
    if (h.find(':') == std::string::npos) return h + ":22";
    return "[" + h + "]:22";
}

std::string Server::userLabel() const {
    return trim(username) + "@" + trim(host);
}

}  // namespace vx
