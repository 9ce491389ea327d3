/*
 * Sorts a typed host into one of three forms and checks each part by its own rule. A leading "["
 * means bracketed IPv6, two or more colons mean bare IPv6, and the rest is a name or IPv4 address
 * with at most one colon before the port. The checks look at the text alone; no name is resolved.
 * Input is not trimmed, so surrounding spaces are refused.
 */
#include "store/server_address_check.h"

#include <cctype>
#include <charconv>
#include <string>

namespace vx {
namespace {

bool isPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so the end check is what refuses "22x". Leading
    // zeros pass within five characters: "00022" is 22.
    return ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

// Labels of letters, digits, "-" and "_" joined by dots; covers IPv4 too.
bool isHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
        if (++label > 63) return false;
    }
    // The label count is 0 here after a final dot, so "example.com." passes through the second
    // test. "a..b" and "." have already failed at a dot with an empty label before it.
    return label > 0 || name.back() == '.';
}

// Hex groups and colons (an IPv4 tail allowed), an optional "%zone".
bool isIPv6(std::string_view text) {
    // The zone is cut off before the hex test, because a zone such as "eth0" in "fe80::1%eth0" is
    // not hexadecimal.
    if (size_t zone = text.find('%'); zone != std::string_view::npos) {
        if (zone + 1 >= text.size()) return false;
        text = text.substr(0, zone);
    }
    if (text.find(':') == std::string_view::npos || text.size() > 45) return false;
    for (char c : text)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    return true;
}

}  // namespace

Status checkServerAddress(std::string_view host) {
    if (host.empty()) return fail(ErrorCode::Validation, kBadHostMessage);
    if (host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos || !isIPv6(host.substr(1, close - 1)))
            return fail(ErrorCode::Validation, kBadHostMessage);
        std::string_view after = host.substr(close + 1);
        if (after.empty()) return {};
        if (after.front() != ':') return fail(ErrorCode::Validation, kBadHostMessage);
        return isPort(after.substr(1)) ? Status{} : fail(ErrorCode::Validation, kBadPortMessage);
    }
    if (host.find('/') != std::string_view::npos) return fail(ErrorCode::Validation, kBadHostMessage);  // a URL
    const size_t first = host.find(':');
    if (first != std::string_view::npos && host.find(':', first + 1) != std::string_view::npos)
        return isIPv6(host) ? Status{} : fail(ErrorCode::Validation, kBadHostMessage);  // a bare IPv6
    // With no colon, first is npos and substr takes the whole text as the name.
    std::string_view name = host.substr(0, first);
    if (!isHostName(name)) return fail(ErrorCode::Validation, kBadHostMessage);
    if (first == std::string_view::npos) return {};
    return isPort(host.substr(first + 1)) ? Status{} : fail(ErrorCode::Validation, kBadPortMessage);
}

}  // namespace vx
