// One SSH connection shared by many threads. libssh is not thread-safe per
// session, so every library call on the session runs under this object's
// mutex; the session is non-blocking and threads wait on the socket with
// the mutex released. Another thread may drain the socket into our
// channel's buffer meanwhile, so waits wake up on their own after a short
// interval. A long read on one channel therefore never stalls another.
#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/error.h"
#include "remote/tcp_connect.h"

namespace vx {

class SshChannel;
class ForwardTunnel;

class SshConnection : public std::enable_shared_from_this<SshConnection> {
public:
    // OpenSSH refuses the 11th session on one connection (MaxSessions 10);
    // further channels wait for a free slot instead of failing.
    static constexpr int kMaxChannels = 8;
    // How long a waiter sleeps on the socket before looking again.
    static constexpr std::chrono::milliseconds kWakeup{10};
    // Refused channel opens are tried again this often, waiting a little
    // longer each time (about 1 s in all).
    static constexpr int kOpenRetries = 8;
    static constexpr std::chrono::milliseconds kOpenRetryDelay{25};

    // A peer that stops answering (network cut, frozen host, a firewall
    // that drops) is noticed by the waiters: after kKeepaliveAfter without
    // a byte from it they send an SSH keepalive (a request the server must
    // answer), and when nothing at all arrives within kKeepaliveAnswer of
    // it the connection is closed as lost: under 45 s from the last byte.
    static constexpr std::chrono::seconds kKeepaliveAfter{10};
    static constexpr std::chrono::seconds kKeepaliveAnswer{20};
    // Bounds the wait for a channel to open and for an exec to be
    // accepted, which servers answer at once when they answer at all.
    static constexpr std::chrono::seconds kRequestDeadline{30};

    using Clock = std::chrono::steady_clock;

    // Takes a connected, authenticated session (non-blocking mode) and the
    // socket it runs on, both freed with the last reference. A session
    // that runs through a jump host also takes the tunnel that carries its
    // socket: closing the connection stops the tunnel and its jump hosts.
    static std::shared_ptr<SshConnection> adopt(ssh_session session, SocketIdentity socket, std::string remoteAddress,
                                                std::unique_ptr<ForwardTunnel> tunnel = nullptr);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    // Opens a session channel, waiting while kMaxChannels are in use.
    Result<std::unique_ptr<SshChannel>> openChannel();
    // Opens a direct-tcpip channel: the server connects to host:port and
    // the channel carries that TCP stream. One attempt, bounded by
    // `deadline`; the server's refusal comes back as ErrorCode::Connect.
    Result<std::unique_ptr<SshChannel>> openForward(const std::string& host, int port, Clock::time_point deadline);

    // Calls `fn` under the lock until it returns something other than
    // SSH_AGAIN, waiting on the socket between tries. A deadline bounds the
    // wait (ErrorCode::Timeout). Errors come back as ConnectionLost when
    // the connection is gone, else with libssh's message.
    Result<int> callUntilDone(const std::function<int(ssh_session)>& fn,
                              std::optional<Clock::time_point> deadline = std::nullopt);

    // Runs `fn` once under the lock; fails when the connection is closed.
    template <class F>
    auto withSession(F&& fn) -> Result<decltype(fn(ssh_session{}))> {
        std::lock_guard lock(mu_);
        if (closed_) return std::unexpected(closedError());
        return fn(session_);
    }

    // Sleeps until the socket has something for us, wakeWaiters() is
    // called, or kWakeup passed. Call without holding the lock.
    void waitSocket();
    // The same, also waking for `events` on `otherFd` (a tunnel's socket).
    void waitSocketOr(int otherFd, short events);
    // Ends the current waitSocket() sleeps early. For a thread whose libssh
    // call may have read another channel's data off the socket (a write
    // does), so that the channel's reader need not sleep out kWakeup.
    void wakeWaiters();

    // The error for a failed libssh call; call with the lock held.
    Error errorLocked(const std::string& step);
    // Notes whether the peer spoke, sends a keepalive after a silence and
    // closes a connection whose peer does not answer it. Lock held.
    void watchPeerLocked();

    // Safe from any thread and more than once: channels in use fail with a
    // ConnectionLost error; libssh state is freed with the last reference.
    // A tunnelled connection also stops its tunnel (joining its thread,
    // which never calls this) and so closes its jump hosts.
    void close();
    bool isClosed() const;

    // "ip:port" of the peer.
    const std::string& remoteAddress() const { return remoteAddress_; }

private:
    friend class SshChannel;
    SshConnection(ssh_session session, SocketIdentity socket, std::string remoteAddress,
                  std::unique_ptr<ForwardTunnel> tunnel);
    Error closedError() const;
    void releaseSlot();
    void closeLocked();

    ssh_session session_;
    std::string remoteAddress_;
    mutable std::mutex mu_;  // every libssh call on session_
    bool closed_ = false;
    std::string lostReason_;  // why the connection closed itself, if it did
    ssh_counter_struct received_{};  // libssh counts the bytes read off the socket
    uint64_t lastReceived_ = 0;
    Clock::time_point lastHeard_ = Clock::now();
    std::optional<Clock::time_point> keepaliveSent_;
    SocketIdentity socket_;
    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd behind wakeWaiters()

    // Set once at adoption; stopped (its thread joined) by close() and the
    // destructor, never under mu_.
    std::unique_ptr<ForwardTunnel> tunnel_;

    std::mutex slotMu_;
    std::condition_variable slotCv_;
    int slotsInUse_ = 0;
    bool slotsClosed_ = false;
};

}  // namespace vx
