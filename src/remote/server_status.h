// Connection status of the stored servers: one check per server (SSH
// reachability over the pooled background client, TCP connect time,
// resolved address, the server's own host name) and a refresher that runs
// the checks of all servers in parallel. Plain C++; the desktop sidebar and
// `vexarinctl status` share it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx {

struct ServerConnectionState {
    bool connected = false;  // the last SSH check passed
    std::chrono::system_clock::time_point lastChecked{};
    std::string lastError;    // empty when the check passed or was skipped
    std::string ping;         // "%dms", or "-" when the TCP connect failed
    std::string displayIP;    // resolved address, or the host text
    std::string displayHost;  // the server's own host name, or the trimmed host
};

using ServerStateMap = std::map<int64_t, ServerConnectionState>;

inline constexpr std::chrono::milliseconds kPingTimeout{900};

// TCP connect time to the server's network address (to its first jump
// host when it has one) in whole milliseconds ("12ms"), or "-" when no
// connection was made within `timeout`.
std::string measureServerPing(const Server& server, std::chrono::milliseconds timeout = kPingTimeout);

// The trimmed host's address: an IP literal as given, else the first
// address the system resolver returns, else the host part unchanged;
// empty for a blank host.
std::string resolveServerIP(const Server& server);

// The probes a status check runs; replaceable for tests.
struct StatusProbes {
    std::function<Status(const Server&)> checkConnection;
    std::function<std::string(const Server&)> ping;
    std::function<std::string(const Server&)> resolveIP;
    std::function<std::string(const Server&)> hostname;
    // Optional, used instead of checkConnection when set: the SSH check
    // with the time its session took to open on an already connected
    // client (empty when it had to dial). That time is the ping then: one
    // round trip, without a TCP connection of its own, which would make
    // the server start and log an SSH session for every refresh.
    std::function<Result<std::optional<std::chrono::microseconds>>(const Server&)> timedCheck;

    static StatusProbes real();
};

// The new state of one server. With `skipSsh` the SSH check and the host
// name fetch are skipped and `connected` carries over from `previous`; the
// host name is fetched only while `previous` has none. The ping is the
// check's round trip when it ran on an open connection, else the TCP
// connect time.
ServerConnectionState computeServerState(const Server& server, const ServerConnectionState& previous, bool skipSsh,
                                         const StatusProbes& probes);

// Runs the checks of every server at once, one thread per server. A check
// still running from an earlier refresh is not started again, so there are
// never more threads than servers, and a slow server does not hold up the
// others: refresh() returns within `wait` of its call, and a server whose check has not
// finished keeps its previous state until a later refresh picks the result
// up. Results of servers no longer listed are dropped.
class ServerStateRefresher {
public:
    explicit ServerStateRefresher(StatusProbes probes = StatusProbes::real());
    // stop(), then waits for the running checks: they end soon once the
    // remote work is cancelled (remote_cancel.h), as the exit does first.
    ~ServerStateRefresher();
    ServerStateRefresher(const ServerStateRefresher&) = delete;
    ServerStateRefresher& operator=(const ServerStateRefresher&) = delete;

    ServerStateMap refresh(const std::vector<Server>& servers, const ServerStateMap& previous, bool skipSsh,
                           std::chrono::milliseconds wait);

    // Wakes a waiting refresh() at once and makes later ones return the
    // previous states without checking anything.
    void stop();

    // Checks running now (for tests and diagnostics).
    size_t running() const;
    // Waits until no check runs or `timeout` passed; true when idle.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    struct Shared {
        mutable std::mutex mu;
        std::condition_variable cv;
        std::set<int64_t> running;
        ServerStateMap finished;
        bool stopped = false;
    };
    StatusProbes probes_;
    std::shared_ptr<Shared> shared_;
    std::mutex threadsMu_;  // guards threads_
    // The last check thread of each server; joined before the next one of
    // that server starts (the old one has ended by then) and at the end.
    std::map<int64_t, std::thread> threads_;
};

}  // namespace vx
