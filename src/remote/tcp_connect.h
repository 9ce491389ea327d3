// TCP connections with a time limit: the first step of every SSH dial.
#pragma once

#include <chrono>
#include <string>

#include "common/error.h"

namespace vx {

// Connects to the first address of `address` ("host:port", "[v6]:port")
// that answers before `timeout` ends (for all addresses together). Gives
// a non-blocking socket with TCP_NODELAY set; errors read
// "dial tcp ADDRESS: connect: Connection refused", "...: i/o timeout".
Result<int> tcpConnect(const std::string& address, std::chrono::milliseconds timeout);

// Begins a connect to the first address of `address` now, for a dial that
// follows shortly: a program still opening its secrets saves the round
// trip. The next tcpConnect to the same address takes it over; one that
// failed, or is older than kHeadStartFreshFor (the server may have given
// up on it), is closed and tcpConnect connects afresh; an address that
// cannot be looked up fails the dial with that error, without a second
// lookup. Waits only for the lookup, which the dial would make anyway.
inline constexpr std::chrono::seconds kHeadStartFreshFor{10};
void startTcpConnect(const std::string& address);

// libssh does not close a socket handed over with SSH_OPTIONS_FD, except
// on some error paths. Whoever frees the session therefore closes the
// socket afterwards, but only when the descriptor still names the same
// socket (a closed number may have been reused by another thread).
struct SocketIdentity {
    int fd = -1;
    unsigned long long dev = 0, ino = 0;
};
SocketIdentity socketIdentity(int fd);
void closeIfSameSocket(const SocketIdentity& id);

// Milliseconds left until `deadline`, never negative.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace vx
