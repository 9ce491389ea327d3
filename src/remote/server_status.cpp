/*
 * Gathers what the sidebar shows about a server and runs those checks for many servers side by
 * side. One state is built by computeServerState from a set of replaceable probes; the real ones
 * connect, resolve and ask over SSH. The refresher marks a server's id as running, hands the check
 * to a thread, and that thread files its state and clears the mark under one shared mutex. A
 * refresh then waits up to its deadline and merges the filed states over the previous ones, so a
 * late result is delivered by a later call.
 */
#include "remote/server_status.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/text.h"
#include "remote/address.h"
#include "remote/jump_chain.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"
#include "remote/runners.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the resolver's list, so each early return after a lookup still frees it. The list stays
// null when the lookup fails, and freeaddrinfo must not be given null.
struct AddrInfo {
    addrinfo* list = nullptr;
    ~AddrInfo() {
        if (list) freeaddrinfo(list);
    }
};

// One non-blocking connect, true when it completed before `deadline`.
bool connectBefore(const addrinfo* ai, Clock::time_point deadline) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return false;
    bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int rc = 0;
        // Short slices, so that the exit's cancel is seen while waiting.
        long long left;
        do {
            if (remoteWorkCancelled()) break;
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // With 250 ms left this polls 100, 100 and then about 50 ms; the last slice leaves
            // `left` at 100 or less, which ends the loop. A deadline already passed clamps to 0, a
            // poll that does not wait.
            rc = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 100)));
        } while ((rc < 0 && errno == EINTR) || (rc == 0 && left > 100));
        int err = 0;
        socklen_t len = sizeof err;
        // A refused connection also wakes the poll, so only SO_ERROR tells success from failure.
        // After a timeout or a cancel `rc` is not positive and the result is false.
        ok = rc > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    return ok;
}

// A ping as the sidebar shows it: whole milliseconds, "12ms".
std::string pingText(Clock::duration took) {
    // The cast cuts off and does not round: 12,900 microseconds give "12ms", and anything under a
    // millisecond gives "0ms".
    return strprintf("%lldms", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace

std::string measureServerPing(const Server& server, std::chrono::milliseconds timeout) {
    // Taken before the name lookup, so the lookup and any addresses that failed first count in the
    // ping: 5 ms of lookup and 12 ms of connecting show as "17ms".
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    // Behind a jump host the server is not reachable from here: the time
    // to the first hop is what a connection waits for.
    std::string address = server.networkAddress();
    if (!trim(server.jumpHost).empty()) {
        auto hops = jumpChainFor(server);
        if (!hops || hops->empty()) return "-";
        address = hops->front().networkAddress();
    }
    auto hp = splitHostPort(address);
    if (!hp) return "-";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddrInfo res;
    if (getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res.list) != 0) return "-";
    // Addresses are tried one after another in the resolver's order against one shared deadline,
    // so a slow first address leaves less time for the next.
    for (const addrinfo* ai = res.list; ai && Clock::now() < deadline; ai = ai->ai_next) {
        if (!connectBefore(ai, deadline)) continue;
        return pingText(Clock::now() - start);
    }
    return "-";
}

std::string resolveServerIP(const Server& server) {
    const std::string host = trim(server.host);
    if (host.empty()) return "";
    std::string part = host;
    // Through the dial address, which also brackets a bare "[v6]".
    if (auto hp = splitHostPort(server.networkAddress())) part = hp->host;
    // A literal needs no lookup and comes back without the brackets or port of the dial address.
    if (canonicalIP(part)) return part;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddrInfo res;
    if (getaddrinfo(part.c_str(), nullptr, &hints, &res.list) != 0 || !res.list) return part;
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* sa = res.list->ai_addr;
    // The raw address sits at a different place in each family's structure, and inet_ntop needs a
    // pointer to exactly that field.
    const void* raw = sa->sa_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr)
                                               : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
    if (!inet_ntop(sa->sa_family, raw, text, sizeof text)) return part;
    return text;
}

// Since timedCheck is set here, computeServerState does not call checkConnection with these
// probes. The ping runs with its default timeout, kPingTimeout.
StatusProbes StatusProbes::real() {
    return StatusProbes{
        .checkConnection = [](const Server& s) { return checkServerConnection(s); },
        .ping = [](const Server& s) { return measureServerPing(s); },
        .resolveIP = [](const Server& s) { return resolveServerIP(s); },
        .hostname = [](const Server& s) { return fetchRemoteHostname(s); },
        .timedCheck = [](const Server& s) { return timeServerConnection(s); },
    };
}

ServerConnectionState computeServerState(const Server& server, const ServerConnectionState& previous, bool skipSsh,
                                         const StatusProbes& probes) {
    ServerConnectionState next;
    std::optional<std::chrono::microseconds> roundTrip;
    if (skipSsh) {
        next.connected = previous.connected;
    } else if (probes.timedCheck) {
        auto check = probes.timedCheck(server);
        next.connected = check.has_value();
        // May still be empty after a passed check, when the client had to dial first; the ping
        // below then falls back to the TCP probe, as it does for a failed or skipped check.
        if (check) roundTrip = *check;
        else next.lastError = check.error().what();
    } else {
        Status check = probes.checkConnection(server);
        next.connected = check.has_value();
        if (!check) next.lastError = check.error().what();
    }
    next.lastChecked = std::chrono::system_clock::now();
    next.ping = roundTrip ? pingText(*roundTrip) : probes.ping(server);
    next.displayIP = probes.resolveIP(server);
    // Fetched once per run: the name stays once it is known.
    next.displayHost = previous.displayHost;
    if (next.displayHost.empty() && !skipSsh) next.displayHost = probes.hostname(server);
    if (next.displayHost.empty()) next.displayHost = trim(server.host);
    return next;
}

ServerStateRefresher::ServerStateRefresher(StatusProbes probes)
    : probes_(std::move(probes)), shared_(std::make_shared<Shared>()) {}

ServerStateRefresher::~ServerStateRefresher() {
    stop();
    // Held while joining, which cannot deadlock: a check thread takes only the shared mutex, never
    // this one.
    std::lock_guard lock(threadsMu_);
    for (auto& [id, thread] : threads_)
        if (thread.joinable()) thread.join();
}

void ServerStateRefresher::stop() {
    {
        // Set under the mutex, or a refresh that has just tested the flag and is about to sleep
        // would miss the notification.
        std::lock_guard lock(shared_->mu);
        shared_->stopped = true;
    }
    shared_->cv.notify_all();
}

size_t ServerStateRefresher::running() const {
    std::lock_guard lock(shared_->mu);
    return shared_->running.size();
}

bool ServerStateRefresher::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mu);
    return shared_->cv.wait_for(lock, timeout, [&] { return shared_->running.empty(); });
}

ServerStateMap ServerStateRefresher::refresh(const std::vector<Server>& servers, const ServerStateMap& previous,
                                             bool skipSsh, std::chrono::milliseconds wait) {
    // Counted from here, so the start of the checks is inside the wait.
    const auto deadline = Clock::now() + wait;
    // The ids this call marked as running itself; only these get a thread and are waited for
    // below.
    std::vector<int64_t> started;
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->stopped) return previous;
        for (const Server& s : servers)
            if (shared_->running.insert(s.id).second) started.push_back(s.id);
    }
    for (const Server& s : servers) {
        if (std::find(started.begin(), started.end(), s.id) == started.end()) continue;
        auto it = previous.find(s.id);
        ServerConnectionState prev = it == previous.end() ? ServerConnectionState{} : it->second;
        // The thread owns copies of everything it touches, so a refresh
        // never waits longer than `wait` for a slow server.
        std::lock_guard threadsLock(threadsMu_);
        std::thread& slot = threads_[s.id];
        if (slot.joinable()) slot.join();  // its check ended: `running` let this one start
        // The shared block is captured by its shared_ptr, not through `this`, so the thread does
        // not reach into the refresher's members.
        slot = std::thread([shared = shared_, probes = probes_, server = s, prev = std::move(prev), skipSsh] {
            ServerConnectionState state = computeServerState(server, prev, skipSsh, probes);
            {
                std::lock_guard lock(shared->mu);
                // Filed in the same locked step that clears the running mark, so a waiter that
                // sees the mark gone also finds the state.
                shared->finished[server.id] = std::move(state);
                shared->running.erase(server.id);
            }
            shared->cv.notify_all();
        });
    }

    std::unique_lock lock(shared_->mu);
    shared_->cv.wait_until(lock, deadline, [&] {
        if (shared_->stopped) return true;
        for (int64_t id : started)
            if (shared_->running.contains(id)) return false;
        return true;
    });
    ServerStateMap next;
    for (const Server& s : servers) {
        // May be a result that came too late for an earlier refresh; it still beats the caller's
        // previous state. A server with neither gets no entry.
        if (auto done = shared_->finished.find(s.id); done != shared_->finished.end()) next[s.id] = done->second;
        else if (auto prev = previous.find(s.id); prev != previous.end()) next[s.id] = prev->second;
    }
    // Cleared under the lock held since the merge, so no result can land in between and be lost.
    shared_->finished.clear();
    return next;
}

}  // namespace vx
