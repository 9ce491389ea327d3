#include "remote/connect_failure_text.h"

#include <regex>

#include "remote/address.h"

namespace vx {
namespace {

bool mentions(const Error& error, const char* text) { return error.message.find(text) != std::string::npos; }

struct Target {
    std::string host;
    std::string port;
    std::string user;
    std::string jumpLabel;  // set when a jump host on the way failed
    bool through = false;   // ... to reach the next host, named above
};

// The hop the dial names in "jump host USER@HOST:PORT: cause" (the last
// one named failed: outer hops wrap inner ones), else the server itself.
Target targetOf(const Error& error, const Server& server) {
    static const std::regex hop(R"(jump host ([^@\s]+)@(\[[^\]]+\]:[0-9]+|[^:\s]+:[0-9]+): )");
    std::string label, user, address;
    for (std::sregex_iterator it(error.message.begin(), error.message.end(), hop), end; it != end; ++it) {
        user = (*it)[1].str();
        address = (*it)[2].str();
        label = user + "@" + address;
    }
    if (!label.empty()) {
        // "jump host H: open channel to NEXT: cause": H was reached, NEXT not.
        static const std::regex next(R"(open channel to (\S+): )");
        std::smatch m;
        if (std::regex_search(error.message, m, next))
            if (auto hp = splitHostPort(m[1].str())) return {hp->host, hp->port, user, label, true};
        if (auto hp = splitHostPort(address)) return {hp->host, hp->port, user, label};
    }
    auto hp = splitHostPort(server.networkAddress());
    if (!hp) return {server.host, "22", server.username, ""};
    return {hp->host, hp->port, server.username, ""};
}

std::string sentence(const Error& error, const Target& t);

// Where the recorded key sits, as known_hosts.cpp words it: "(a different
// key is recorded in PATH line N)" or "(PATH line N, @revoked)".
std::string knownHostsPlace(const Error& error) {
    static const std::regex recorded(R"(recorded in (.+ line [0-9]+)\))");
    static const std::regex revoked(R"(\((.+ line [0-9]+), )");
    std::smatch m;
    if (std::regex_search(error.message, m, recorded) || std::regex_search(error.message, m, revoked))
        return m[1].str();
    return "the known_hosts file";
}

// getaddrinfo's words for a name that does not resolve, after "lookup HOST: ".
bool isNameLookup(const Error& error) { return error.is(ErrorCode::Connect) && mentions(error, ": lookup "); }

}  // namespace

bool isConnectFailure(const Error& error) {
    switch (error.code) {
        case ErrorCode::HostKeyChanged:
        case ErrorCode::HostKeyRevoked:
        case ErrorCode::Auth:
        case ErrorCode::NoLocalKey:
        case ErrorCode::Passphrase:
        case ErrorCode::Timeout:
        case ErrorCode::Connect:
        case ErrorCode::ConnectionLost:
            return true;
        default:
            return false;
    }
}

std::string connectFailureReason(const Error& error, const Server& server) {
    const Target t = targetOf(error, server);
    std::string text = sentence(error, t);
    if (t.jumpLabel.empty() || !isConnectFailure(error)) return text;
    return text + (t.through ? " (through jump host " : " (jump host ") + t.jumpLabel + ")";
}

namespace {

std::string sentence(const Error& error, const Target& t) {
    switch (error.code) {
        case ErrorCode::HostKeyChanged:
            return "Host key has changed — see " + knownHostsPlace(error);
        case ErrorCode::HostKeyRevoked:
            return "Host key is revoked — see " + knownHostsPlace(error);
        case ErrorCode::Auth:
        case ErrorCode::NoLocalKey:
            return "Login failed for " + t.user;
        case ErrorCode::Timeout:
            return "No answer from " + t.host + " (timed out)";
        case ErrorCode::ConnectionLost:
            return "Connection to " + t.host + " was lost";
        case ErrorCode::Connect:
            if (isNameLookup(error)) return "Host name not found";
            if (mentions(error, "Connection refused")) return "Connection refused on port " + t.port;
            if (mentions(error, "No route to host") || mentions(error, "Network is unreachable"))
                return "No route to " + t.host;
            return "Cannot connect to " + t.host + " on port " + t.port;
        default:
            return error.message;
    }
}

}  // namespace

}  // namespace vx
