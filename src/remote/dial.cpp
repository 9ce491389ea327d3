/*
 * Turns a server record into an authenticated SshConnection, directly or through a chain of jump
 * hosts. The entry point builds the config, starts reading keys beside the dial, and picks the
 * direct or the chained path; both end in the same handshake over a connected socket. There the
 * host key is checked first, then the keys are awaited, then the login runs. Until that succeeds a
 * local guard owns the session; afterwards the connection does, together with the tunnel that
 * carries its socket.
 */
#include "remote/dial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/logger.h"
#include "common/repeated_log.h"
#include "common/text.h"
#include "remote/address.h"
#include "remote/forward_tunnel.h"
#include "remote/jump_chain.h"
#include "remote/login_keys_task.h"
#include "remote/remote_cancel.h"
#include "remote/tcp_connect.h"

namespace vx {

// Declared ahead, outside the unnamed namespace, because dialHops() calls it before its definition
// and the definition has external linkage.
Result<std::shared_ptr<SshConnection>> dialThrough(std::shared_ptr<SshConnection> jump, const Server& jumpHop,
                                                   const std::string& address, const ClientConfig& cfg);

namespace {

using Clock = std::chrono::steady_clock;

// A session being dialled, freed with its socket unless handed over.
struct PendingSession {
    // Null means there is nothing to free: either ssh_new() failed or the connection has taken the
    // session over.
    ssh_session session = nullptr;
    SocketIdentity socket;
    ~PendingSession() {
        if (!session) return;
        ssh_disconnect(session);
        ssh_free(session);
        closeIfSameSocket(socket);
    }
};

// Gives "ip:port", with IPv6 in brackets as in "[::1]:22" so that the port stays separable. The
// text is empty when the peer cannot be read or is not an IP socket.
std::string peerAddress(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    if (ss.ss_family != AF_INET && ss.ss_family != AF_INET6) return "";  // a tunnel's socket pair
    char ip[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (ss.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
        port = ntohs(a->sin_port);
        return strprintf("%s:%d", ip, port);
    }
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
    port = ntohs(a->sin6_port);
    return strprintf("[%s]:%d", ip, port);
}

// Repeats a non-blocking libssh call until it is done or the deadline passes.
Result<int> untilDone(ssh_session s, Clock::time_point deadline, const std::function<int()>& fn,
                      const std::function<bool()>& abandoned = {}) {
    while (true) {
        int rc = fn();
        // Both codes are tested because the key exchange and the login calls report "not finished"
        // differently. A finished result is returned before the cancel and deadline checks, so a
        // call that completes late still counts.
        if (rc != SSH_AGAIN && rc != SSH_AUTH_AGAIN) return rc;
        if (remoteWorkCancelled()) return std::unexpected(remoteWorkCancelledError());
        if (abandoned && abandoned()) return fail(ErrorCode::Cancelled, "cancelled");
        if (Clock::now() >= deadline) return fail(ErrorCode::Timeout, "ssh handshake or authentication timed out");
        short events = POLLIN;
        // POLLOUT is asked for only with data waiting to go out; a socket is nearly always
        // writable, so asking each time would make this loop spin. The 100 ms cap on the sleep
        // lets a cancel be noticed while the peer is silent.
        if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) events |= POLLOUT;
        pollfd p{ssh_get_fd(s), events, 0};
        ::poll(&p, 1, std::min(millisecondsUntil(deadline), 100));
    }
}

Status checkHostKey(ssh_session s, const std::string& address, const std::string& remote, const ClientConfig& cfg) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(s, &raw) != SSH_OK || raw == nullptr)
        return fail(ErrorCode::Connect, "ssh: no host key from server");
    // Takes ownership of the raw key, so it is freed on each return below.
    Signer key(raw, SshKeyDeleter{});
    auto text = VX_TRY(publicKeyText(raw));
    // A config without a check refuses the server instead of accepting whatever key it shows.
    if (!cfg.hostKeyCheck) return fail(ErrorCode::Connect, "ssh: no host-key check configured");
    return cfg.hostKeyCheck(address, remote, text);
}

Status authenticate(ssh_session s, const ClientConfig& cfg, Clock::time_point deadline) {
    std::vector<std::string> tried;
    // Sorts one method's result: a Status ends the login (success or a hard error), nullopt moves
    // on. SSH_AUTH_ERROR is a failure of the exchange, not a refusal, hence Connect and not Auth.
    auto outcome = [&](Result<int> rc, const char* method) -> std::optional<Status> {
        if (!rc) return std::unexpected(rc.error());
        if (*rc == SSH_AUTH_SUCCESS) return Status{};
        if (*rc == SSH_AUTH_ERROR) return fail(ErrorCode::Connect, std::string("ssh: ") + ssh_get_error(s));
        // Repeats in a row are listed once: three refused keys and then a refused password give
        // "publickey, password, keyboard-interactive".
        if (tried.empty() || tried.back() != method) tried.push_back(method);
        return std::nullopt;  // denied or partial: go on with the next method
    };
    for (const auto& signer : cfg.signers) {
        auto rc = untilDone(s, deadline, [&] { return ssh_userauth_publickey(s, nullptr, signer.get()); }, cfg.abandoned);
        if (auto r = outcome(rc, "publickey")) return *r;
    }
    if (!cfg.agentSocket.empty()) {
        // Offers each of the agent's keys in turn; the agent signs.
        auto rc = untilDone(s, deadline, [&] { return ssh_userauth_agent(s, nullptr); });
        if (auto r = outcome(rc, "agent")) return *r;
    }
    if (cfg.password) {
        const char* pw = cfg.password->c_str();
        auto rc = untilDone(s, deadline, [&] { return ssh_userauth_password(s, nullptr, pw); }, cfg.abandoned);
        if (auto r = outcome(rc, "password")) return *r;

        // Every prompt of every round gets the password, whatever it asks.
        auto kbd = untilDone(s, deadline, [&] { return ssh_userauth_kbdint(s, nullptr, nullptr); }, cfg.abandoned);
        // The server decides how many rounds it asks for, so the count is capped at 16. A round
        // without prompts just sends the empty reply and goes on.
        for (int round = 0; kbd && *kbd == SSH_AUTH_INFO && round < 16; ++round) {
            int n = ssh_userauth_kbdint_getnprompts(s);
            for (int i = 0; i < n; ++i) ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), pw);
            kbd = untilDone(s, deadline, [&] { return ssh_userauth_kbdint(s, nullptr, nullptr); }, cfg.abandoned);
        }
        // Still being asked after the last round counts as a refusal, so the method is listed
        // among those tried.
        if (kbd && *kbd == SSH_AUTH_INFO) kbd = SSH_AUTH_DENIED;
        if (auto r = outcome(kbd, "keyboard-interactive")) return *r;
    }
    std::string list;
    for (const auto& m : tried) list += (list.empty() ? "" : ", ") + m;
    std::string message = "ssh: unable to authenticate, attempted methods [" + list + "]";
    for (const auto& skipped : cfg.skippedKeys) message += "; not offered: " + skipped.what();
    return fail(ErrorCode::Auth, message);
}

// The SSH session on a connected socket `fd` (TCP, or a tunnel's end):
// handshake, host-key check for `address`, login. The socket is the
// session's from here on, as is the tunnel that carries it.
Result<std::shared_ptr<SshConnection>> handshake(int fd, const std::string& address, ClientConfig cfg,
                                                 std::unique_ptr<ForwardTunnel> tunnel) {
    // Read while `fd` is known to be open; it stays empty for a tunnel, and goes to both the
    // host-key check and the connection.
    std::string remote = peerAddress(fd);
    // A local, while `tunnel` is a parameter: on an early return the session is closed first and
    // the tunnel that carries it goes after.
    PendingSession pending{ssh_new(), socketIdentity(fd)};
    ssh_session s = pending.session;
    // The guard does nothing for a null session, so the socket must be closed by hand here.
    if (!s) {
        ::close(fd);
        return fail(ErrorCode::Connect, "ssh: cannot create session");
    }
    auto hp = splitHostPort(address);
    int no = 0;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);  // no ~/.ssh/config surprises
    ssh_options_set(s, SSH_OPTIONS_HOST, hp ? hp->host.c_str() : address.c_str());
    ssh_options_set(s, SSH_OPTIONS_USER, cfg.user.c_str());
    if (!cfg.agentSocket.empty()) ssh_options_set(s, SSH_OPTIONS_IDENTITY_AGENT, cfg.agentSocket.c_str());
    socket_t sfd = fd;
    ssh_options_set(s, SSH_OPTIONS_FD, &sfd);  // the session closes it from now on
    ssh_set_blocking(s, 0);

    // The earlier of the handshake limit and the overall deadline. With the default 20 s and a
    // deadline 5 s away the bound is 5 s; with one 60 s away it is 20 s.
    auto boundFromNow = [&cfg] {
        auto bound = Clock::now() + cfg.handshakeTimeout;
        return cfg.deadline ? std::min(bound, *cfg.deadline) : bound;
    };
    auto deadline = boundFromNow();
    auto rc = untilDone(s, deadline, [&] { return ssh_connect(s); }, cfg.abandoned);
    if (!rc) return std::unexpected(rc.error());
    if (*rc != SSH_OK) return fail(ErrorCode::Connect, std::string("ssh: handshake failed: ") + ssh_get_error(s));
    // Has to come before the key wait and the login, so that no password or signature goes to a
    // host whose key was refused.
    VX_TRY_VOID(checkHostKey(s, address, remote, cfg));
    // Fills in this function's own copy of the config, which authenticate() then reads; the
    // caller's config is untouched.
    if (cfg.awaitLoginKeys) {
        VX_TRY_VOID(cfg.awaitLoginKeys(cfg));
        // A passphrase typed meanwhile is not the server's delay.
        deadline = std::max(deadline, boundFromNow());
    }
    VX_TRY_VOID(authenticate(s, cfg, deadline));
    auto conn = SshConnection::adopt(s, pending.socket, remote, std::move(tunnel));
    // The connection frees the session from here on; without this reset the guard would free it a
    // second time.
    pending.session = nullptr;
    return conn;
}

std::string jumpContext(const Server& hop) { return "jump host " + jumpHopLabel(hop); }

// The hops of a chain, each dialled through the one before; the last one.
Result<std::shared_ptr<SshConnection>> dialHops(const std::vector<Server>& hops) {
    // Moved into each next dial, whose tunnel then keeps the earlier hop alive, so returning the
    // last hop holds the whole chain. An empty list would give null; the caller handles that case
    // before calling.
    std::shared_ptr<SshConnection> via;
    const Server* previous = nullptr;
    for (const Server& hop : hops) {
        // A hop's password is optional: a key or an agent will do.
        auto cfg = clientConfigForServer(hop, false);
        if (!cfg) return std::unexpected(cfg.error().wrap(jumpContext(hop)));
        auto conn = previous ? dialThrough(std::move(via), *previous, hop.networkAddress(), *cfg)
                             : dialWithConfig(hop.networkAddress(), *cfg);
        if (!conn) {
            // A refused forward is the previous hop's failure and names it
            // already; anything after it is this hop's own.
            if (conn.error().message.starts_with("jump host ")) return std::unexpected(conn.error());
            return std::unexpected(conn.error().wrap(jumpContext(hop)));
        }
        via = std::move(*conn);
        previous = &hop;
    }
    return via;
}

}  // namespace

Result<std::shared_ptr<SshConnection>> dialWithConfig(const std::string& address, const ClientConfig& cfg) {
    if (remoteWorkCancelled()) return std::unexpected(remoteWorkCancelledError());
    auto connectTimeout = cfg.connectTimeout;
    // With 3 s left until the deadline, the default 8 s connect limit shrinks to 3 s.
    if (cfg.deadline)
        connectTimeout = std::min(connectTimeout, std::chrono::milliseconds(millisecondsUntil(*cfg.deadline)));
    int fd = VX_TRY(tcpConnect(address, connectTimeout));
    return handshake(fd, address, cfg, nullptr);
}

Result<std::shared_ptr<SshConnection>> dialThrough(std::shared_ptr<SshConnection> jump, const Server& jumpHop,
                                                   const std::string& address, const ClientConfig& cfg) {
    if (remoteWorkCancelled()) return std::unexpected(remoteWorkCancelledError());
    auto hp = splitHostPort(address);
    int port = 0;
    // The tunnel needs the port as a number, so "0", "65536" and a name such as "ssh" are refused
    // before any channel is opened.
    if (!hp || std::sscanf(hp->port.c_str(), "%d", &port) != 1 || port <= 0 || port > 65535)
        return fail(ErrorCode::Validation, "dial " + address + ": invalid port");
    auto tunnel = ForwardTunnel::open(std::move(jump), hp->host, port, cfg.connectTimeout);
    if (!tunnel)
        return std::unexpected(tunnel.error().wrap(jumpContext(jumpHop) + ": open channel to " + address));
    // Read in its own statement, because the order in which arguments are evaluated is unspecified
    // and the tunnel is moved away in the call below.
    int fd = (*tunnel)->innerFd();
    return handshake(fd, address, cfg, std::move(*tunnel));
}

Result<std::shared_ptr<SshConnection>> dialServerWithConfig(const Server& server, const ClientConfig& cfg) {
    auto hops = VX_TRY(jumpChainFor(server));
    if (hops.empty()) return dialWithConfig(server.networkAddress(), cfg);
    auto via = VX_TRY(dialHops(hops));
    // The last hop is the one that opens the channel to the server, so a refused channel is
    // reported under its name.
    return dialThrough(std::move(via), hops.back(), server.networkAddress(), cfg);
}

Result<std::shared_ptr<SshConnection>> dialSSHClient(const Server& server, bool requirePassword) {
    return dialSSHClient(server, requirePassword, DialLimits{});
}

Result<std::shared_ptr<SshConnection>> dialSSHClient(const Server& server, bool requirePassword,
                                                     const DialLimits& limits) {
    std::string label = server.userLabel();
    std::string address = server.networkAddress();
    // A server that stays down fails the same way on every status check:
    // its failure is logged once, with a count when it changes or ends.
    const std::string streak = "dialSSHClient " + label;
    if (!isRepeating(streak))
        appLogf("dialSSHClient: start server=%s requirePassword=%s address=%s%s", label.c_str(),
                boolText(requirePassword), address.c_str(),
                trim(server.jumpHost).empty() ? "" : (" via=" + trim(server.jumpHost)).c_str());
    // Configuration errors go back unwrapped, unlike dial errors, which gain "connect to LABEL" in
    // front.
    auto configFailed = [&](const Error& e) {
        logRepeatable(streak, strprintf("dialSSHClient: config failed server=%s err=%s", label.c_str(), e.what().c_str()));
        return std::unexpected(e);
    };
    auto cfg = connectionConfigForServer(server, requirePassword);
    if (!cfg) return configFailed(cfg.error());
    cfg->deadline = limits.deadline;
    cfg->abandoned = limits.abandoned;
    // The keys are read, parsed and unlocked while TCP and the key exchange
    // run; the login waits for them, after the host-key check.
    LoginKeysTask keys(*cfg, server);
    // Holds a reference to the local task, so this config must not be used for a dial after this
    // function returns. Jump hosts get configs of their own, so the callback runs for the target's
    // login alone.
    cfg->awaitLoginKeys = [&keys](ClientConfig& c) { return keys.fillIn(c); };
    auto conn = dialServerWithConfig(server, *cfg);
    // A key that cannot be used is the configuration's failure, whatever
    // the connection did meanwhile, as when the keys were read first.
    if (auto st = keys.fillIn(*cfg); !st) {
        // The keys' error is what the caller gets, so a connection that was made anyway is shut
        // down here.
        if (conn) (*conn)->close();
        return configFailed(st.error());
    }
    if (!conn) {
        logRepeatable(streak, strprintf("dialSSHClient: dial failed server=%s address=%s err=%s", label.c_str(),
                                        address.c_str(), conn.error().what().c_str()));
        return std::unexpected(conn.error().wrap("connect to " + label));
    }
    // Ends the streak of failures, so that the next failure is logged as a new one.
    endRepeatable(streak);
    appLogf("dialSSHClient: success server=%s", label.c_str());
    return conn;
}

}  // namespace vx
