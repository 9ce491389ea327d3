// Plain words for why a server could not be used: "Connection refused on
// port 22" instead of "connect to root@web: dial tcp web:22: connect:
// Connection refused". Pages show this sentence and keep the technical
// text (the error's message) for the log and a details view. Plain C++.
#pragma once

#include <string>

#include "common/error.h"
#include "store/server.h"

namespace vx {

// The sentence for the common causes of a failed connection (refused,
// timed out, unknown host name, changed or revoked host key, refused
// login, lost connection), worded with the server's host, port and user.
// Any other error is not about reaching the server: its message is
// returned unchanged.
std::string connectFailureReason(const Error& error, const Server& server);

// True when connectFailureReason() found one of the causes above.
bool isConnectFailure(const Error& error);

}  // namespace vx
