// Host and port texts: splitting "host:port" / "[v6]:port", IP literals in
// canonical form, and the OpenSSH known_hosts form of an address.
#pragma once

#include <optional>
#include <string>

namespace vx {

struct HostPort {
    std::string host;  // brackets of an IPv6 literal removed
    std::string port;
};

// "host:port" or "[host]:port"; nullopt for a bare host or a bare IPv6
// literal (too many colons), as with the usual split rules.
std::optional<HostPort> splitHostPort(const std::string& address);

// Canonical text of an IPv4 or IPv6 literal, or nullopt when `s` is not one.
std::optional<std::string> canonicalIP(const std::string& s);

// OpenSSH host form: "host" for port 22 (IPv6 without brackets), else
// "[host]:port"; lower-cased. An address without a port ("[v6]" too)
// counts as port 22.
std::string normalizeKnownHostAddress(const std::string& address);

}  // namespace vx
