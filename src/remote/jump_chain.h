// Which hosts a dial passes on its way to a server: the server's jump host
// (a stored server by friendly name, "user@host" or host, else free text
// "[user@]host[:port]"), that one's own jump host, and so on, outermost
// first. Plain C++; the stored servers come from the directory the app or
// the command line registers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx {

// Longest chain accepted; a longer one is almost certainly a mistake.
inline constexpr size_t kMaxJumpHops = 8;

// "user@host:port" of a hop, the name errors and log lines give it.
std::string jumpHopLabel(const Server& hop);

// A hop given as free text: "[user@]host[:port]", the user defaulting to
// the local login name (as OpenSSH does). The record has no secrets: it
// logs in with the default keys. "invalid jump host %q" when unusable.
Result<Server> jumpHostFromText(const std::string& text);

// The hops for `target`, outermost first; empty when it has no jump host.
// A stored hop brings its own jump host along (only the first entry of a
// comma-separated list does: later entries are reached through the ones
// before). Errors: "jump host loop: a -> b -> a", "jump host %q is
// ambiguous: ...", "jump host chain is longer than 8 hops", invalid text.
Result<std::vector<Server>> resolveJumpChain(const Server& target, const std::vector<Server>& stored);

// The stored servers that jump host names are looked up in. Until one is
// registered, every jump host is free text.
using ServerDirectory = std::function<Result<std::vector<Server>>()>;
void setServerDirectory(ServerDirectory directory);
// resolveJumpChain with the registered directory (read only when
// `target` has a jump host).
Result<std::vector<Server>> jumpChainFor(const Server& target);

}  // namespace vx
