/*
 * Splits, canonicalises and normalises address texts without any name lookup.
 * normalizeKnownHostAddress builds on splitHostPort and treats whatever that cannot split as a
 * host on port 22. Ports stay text throughout and are not checked to be numbers.
 */
#include "remote/address.h"

#include <arpa/inet.h>

#include "common/text.h"

namespace vx {

std::optional<HostPort> splitHostPort(const std::string& a) {
    if (!a.empty() && a.front() == '[') {
        size_t close = a.find(']');
        // The closing bracket must be followed by a colon, so "[::1]" alone is no match, while
        // "[::1]:22" gives "::1" and "22".
        if (close == std::string::npos || close + 1 >= a.size() || a[close + 1] != ':') return std::nullopt;
        std::string host = a.substr(1, close - 1), port = a.substr(close + 2);
        if (port.find_first_of("[]:") != std::string::npos) return std::nullopt;
        return HostPort{host, port};
    }
    size_t colon = a.rfind(':');
    // First and last colon must be the same one; "::1" is refused here rather than split into a
    // wrong host and port.
    if (colon == std::string::npos || a.find(':') != colon) return std::nullopt;
    std::string host = a.substr(0, colon);
    if (host.find_first_of("[]") != std::string::npos) return std::nullopt;
    return HostPort{host, a.substr(colon + 1)};
}

std::optional<std::string> canonicalIP(const std::string& s) {
    // 16 bytes hold an IPv6 address; an IPv4 one uses the first 4.
    unsigned char buf[16];
    char out[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, s.c_str(), buf) == 1 && inet_ntop(AF_INET, buf, out, sizeof out)) return std::string(out);
    if (inet_pton(AF_INET6, s.c_str(), buf) == 1 && inet_ntop(AF_INET6, buf, out, sizeof out)) return std::string(out);
    return std::nullopt;
}

std::string normalizeKnownHostAddress(const std::string& address) {
    std::string host = address, port = "22";
    if (auto hp = splitHostPort(address)) {
        host = hp->host;
        port = hp->port;
    } else if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        host = address.substr(1, address.size() - 2);  // "[v6]": port 22
    }
    host = toLower(host);
    // "Host:2222" becomes "[host]:2222", "[::1]:22" becomes "::1", and a bare "::1" stays as it
    // is.
    if (port == "22") return host;
    return "[" + host + "]:" + port;
}

}  // namespace vx
