// When an interactive shell comes back by itself, and how often it tries.
// A shell whose link broke (network cut, sleep, a server going down, a peer
// that stopped answering its keepalives) is opened again; one that ended
// on its own (exit, logout, Ctrl+D: any exit status) or was closed here is
// not. Attempts wait 1, 2, 4 ... up to 30 s apart, for as long as the user
// lets them; a refusal that another try cannot change (host key, login)
// ends them. Plain C++; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "common/error.h"

namespace vx {

enum class ShellEnd {
    Exited,      // the remote shell ended itself
    Lost,        // the connection broke: come back
    ClosedHere,  // the view or the app closed it
};

// `pumpResult` is what the shell's pump gave, `exitStatus` the status the
// remote shell sent (none when it sent none), `closedHere` whether this side
// closed the session. A shell that died of a signal sent no status: that is
// how a session ends when its server goes down, so it counts as lost.
ShellEnd classifyShellEnd(const Status& pumpResult, std::optional<int> exitStatus, bool closedHere);

// Whether an attempt that failed with `error` is worth another. A changed
// or revoked host key, refused credentials and local key trouble stay as
// they are (and repeated failed logins get an address banned): no.
bool worthRetrying(const Error& error);

class ReconnectBackoff {
public:
    using Delays = std::vector<std::chrono::milliseconds>;
    // 1, 2, 4, 8, 16, 30 s; the last one repeats.
    static Delays standard();

    // An empty list means no wait at all.
    explicit ReconnectBackoff(Delays delays = standard());
    // The wait before attempt `attempt` (1 for the first after the drop).
    std::chrono::milliseconds delayBefore(int attempt) const;

private:
    Delays delays_;
};

}  // namespace vx
