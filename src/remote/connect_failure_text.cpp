#include "remote/connect_failure_text.h"

#include <regex>

#include "remote/address.h"

namespace vx {
namespace {

bool mentions(const Error& error, const char* text) { return error.message.find(text) != std::string::npos; }

struct Target {
    std::string host;
    std::string port;
};

Target targetOf(const Server& server) {
    auto hp = splitHostPort(server.networkAddress());
    if (!hp) return {server.host, "22"};
    return {hp->host, hp->port};
}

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
    const Target t = targetOf(server);
    switch (error.code) {
        case ErrorCode::HostKeyChanged:
            return "Host key has changed — see " + knownHostsPlace(error);
        case ErrorCode::HostKeyRevoked:
            return "Host key is revoked — see " + knownHostsPlace(error);
        case ErrorCode::Auth:
        case ErrorCode::NoLocalKey:
            return "Login failed for " + server.username;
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

}  // namespace vx
