#include "remote/connection.h"

#include <libssh/server.h>  // ssh_send_keepalive, which clients may use too
#include <sys/eventfd.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "common/text.h"
#include "remote/channel.h"
#include "remote/forward_tunnel.h"
#include "remote/remote_cancel.h"

namespace vx {

std::shared_ptr<SshConnection> SshConnection::adopt(ssh_session session, SocketIdentity socket,
                                                    std::string remoteAddress, std::unique_ptr<ForwardTunnel> tunnel) {
    auto conn = std::shared_ptr<SshConnection>(
        new SshConnection(session, socket, std::move(remoteAddress), std::move(tunnel)));
    trackConnection(conn);
    return conn;
}

SshConnection::SshConnection(ssh_session session, SocketIdentity socket, std::string remoteAddress,
                             std::unique_ptr<ForwardTunnel> tunnel)
    : session_(session),
      remoteAddress_(std::move(remoteAddress)),
      socket_(socket),
      fd_(socket.fd),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      tunnel_(std::move(tunnel)) {
    ssh_set_counters(session_, &received_, nullptr);
}

SshConnection::~SshConnection() {
    // Every channel holds a reference, so none is left here.
    ssh_disconnect(session_);
    ssh_free(session_);
    closeIfSameSocket(socket_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // After the socket: the tunnel passes the goodbye on, sees the end of
    // the stream and stops; then the jump hosts close.
    tunnel_.reset();
}

Error SshConnection::closedError() const {
    if (!lostReason_.empty()) return Error(ErrorCode::ConnectionLost, lostReason_);
    return Error(ErrorCode::ConnectionLost, "use of closed network connection");
}

void SshConnection::watchPeerLocked() {
    if (closed_) return;
    auto now = Clock::now();
    if (received_.in_bytes != lastReceived_) {
        lastReceived_ = received_.in_bytes;
        lastHeard_ = now;
        keepaliveSent_.reset();
        return;
    }
    if (keepaliveSent_) {
        if (now - *keepaliveSent_ < kKeepaliveAnswer) return;
        lostReason_ = strprintf("connection lost: %s stopped answering (no reply to a keepalive in %d s)",
                                remoteAddress_.c_str(), static_cast<int>(kKeepaliveAnswer.count()));
        closeLocked();
        return;
    }
    if (now - lastHeard_ < kKeepaliveAfter) return;
    // libssh keeps the state of the last global request until the next
    // call: the first call clears an old answer, the second sends. With a
    // request still unanswered, neither sends, and none is needed.
    ssh_send_keepalive(session_);
    ssh_send_keepalive(session_);
    keepaliveSent_ = now;
}

Error SshConnection::errorLocked(const std::string& step) {
    std::string why = ssh_get_error(session_);
    if (closed_) return closedError().wrap(step);
    if (!ssh_is_connected(session_)) {
        // The peer or the network dropped the connection: say so in words
        // the retry rule knows, whatever libssh's own text is.
        return Error(ErrorCode::ConnectionLost,
                     step + ": connection lost (eof)" + (why.empty() ? "" : ": " + why));
    }
    return Error(ErrorCode::Generic, step + ": " + fallbackString(why, "ssh error"));
}

Result<int> SshConnection::callUntilDone(const std::function<int(ssh_session)>& fn,
                                         std::optional<Clock::time_point> deadline) {
    while (true) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return std::unexpected(closedError());
            int rc = fn(session_);
            if (rc != SSH_AGAIN) return rc;
        }
        if (deadline && Clock::now() >= *deadline) return fail(ErrorCode::Timeout, "timed out");
        waitSocket();
    }
}

void SshConnection::waitSocket() { waitSocketOr(-1, 0); }

void SshConnection::waitSocketOr(int otherFd, short otherEvents) {
    short events = POLLIN;
    {
        std::lock_guard lock(mu_);
        watchPeerLocked();
        if (closed_) return;
        if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) events |= POLLOUT;
    }
    // The descriptor may be closed by close() meanwhile; the worst that
    // does is an early or a 10 ms wake-up, after which the caller sees the
    // closed flag. A negative descriptor is ignored by poll().
    pollfd p[3] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}, {otherEvents ? otherFd : -1, otherEvents, 0}};
    ::poll(p, 3, static_cast<int>(kWakeup.count()));
    if (p[1].revents & POLLIN) {
        std::uint64_t n = 0;
        (void)!::read(wakeFd_, &n, sizeof n);
    }
}

void SshConnection::wakeWaiters() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

Result<std::unique_ptr<SshChannel>> SshConnection::openChannel() {
    {
        std::unique_lock lock(slotMu_);
        slotCv_.wait(lock, [&] { return slotsClosed_ || slotsInUse_ < kMaxChannels; });
        if (slotsClosed_) return std::unexpected(closedError());
        ++slotsInUse_;
    }
    // sshd frees a closed session only at the end of its loop turn, so an
    // open that follows a burst of closes can meet "no more sessions"
    // although fewer than MaxSessions are in use: try again shortly then.
    for (int attempt = 0;; ++attempt) {
        ssh_channel ch = nullptr;
        {
            std::lock_guard lock(mu_);
            if (!closed_) ch = ssh_channel_new(session_);
            if (ch == nullptr) {
                Error e = closed_ ? closedError() : errorLocked("open session");
                releaseSlot();
                return std::unexpected(e);
            }
        }
        // From here the channel object owns the slot and frees the channel;
        // a failed attempt hands the slot on to the next one.
        auto channel = std::unique_ptr<SshChannel>(new SshChannel(shared_from_this(), ch));
        auto rc = callUntilDone([ch](ssh_session) { return ssh_channel_open_session(ch); },
                                Clock::now() + kRequestDeadline);
        if (!rc) return std::unexpected(rc.error().wrap("open session"));
        if (*rc == SSH_OK) {
            channel->opened_ = true;
            return channel;
        }
        Error e;
        {
            std::lock_guard lock(mu_);
            e = errorLocked("open session");
        }
        if (e.is(ErrorCode::ConnectionLost) || attempt >= kOpenRetries) return std::unexpected(e);
        channel->keepSlot_ = true;
        channel.reset();
        std::this_thread::sleep_for(kOpenRetryDelay * (attempt + 1));
    }
}

Result<std::unique_ptr<SshChannel>> SshConnection::openForward(const std::string& host, int port,
                                                               Clock::time_point deadline) {
    {
        std::unique_lock lock(slotMu_);
        slotCv_.wait(lock, [&] { return slotsClosed_ || slotsInUse_ < kMaxChannels; });
        if (slotsClosed_) return std::unexpected(closedError());
        ++slotsInUse_;
    }
    ssh_channel ch = nullptr;
    {
        std::lock_guard lock(mu_);
        if (!closed_) ch = ssh_channel_new(session_);
        if (ch == nullptr) {
            Error e = closed_ ? closedError() : errorLocked("open forward");
            releaseSlot();
            return std::unexpected(e);
        }
    }
    auto channel = std::unique_ptr<SshChannel>(new SshChannel(shared_from_this(), ch));
    // The originator fields are informational for the server; OpenSSH's
    // own client sends its listening end, we have none.
    auto rc = callUntilDone(
        [ch, &host, port](ssh_session) { return ssh_channel_open_forward(ch, host.c_str(), port, "127.0.0.1", 0); },
        deadline);
    if (!rc) return std::unexpected(rc.error());
    if (*rc == SSH_OK) {
        channel->opened_ = true;
        return channel;
    }
    std::lock_guard lock(mu_);
    if (closed_ || !ssh_is_connected(session_)) return std::unexpected(errorLocked("open forward"));
    // The server could not reach host:port (its reason is in the text).
    return fail(ErrorCode::Connect, fallbackString(ssh_get_error(session_), "channel open refused"));
}

void SshConnection::releaseSlot() {
    {
        std::lock_guard lock(slotMu_);
        --slotsInUse_;
    }
    slotCv_.notify_one();
}

void SshConnection::closeLocked() {
    if (closed_) return;
    closed_ = true;
    // Wakes every poller at once; the session itself is freed with the
    // last reference, after every channel is gone.
    ::shutdown(fd_, SHUT_RDWR);
    wakeWaiters();
}

void SshConnection::close() {
    {
        std::lock_guard lock(mu_);
        if (!closed_) closeLocked();
    }
    {
        std::lock_guard lock(slotMu_);
        slotsClosed_ = true;
    }
    slotCv_.notify_all();
    // Also after a keepalive closed us: the jump hosts behind a lost
    // connection go too. Stopping twice is harmless.
    if (tunnel_) tunnel_->stop();
}

bool SshConnection::isClosed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

}  // namespace vx
