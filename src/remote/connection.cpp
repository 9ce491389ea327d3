#include "remote/connection.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "common/text.h"
#include "remote/channel.h"

namespace vx {

std::shared_ptr<SshConnection> SshConnection::adopt(ssh_session session, SocketIdentity socket,
                                                    std::string remoteAddress) {
    return std::shared_ptr<SshConnection>(new SshConnection(session, socket, std::move(remoteAddress)));
}

SshConnection::SshConnection(ssh_session session, SocketIdentity socket, std::string remoteAddress)
    : session_(session),
      remoteAddress_(std::move(remoteAddress)),
      socket_(socket),
      fd_(socket.fd),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SshConnection::~SshConnection() {
    // Every channel holds a reference, so none is left here.
    ssh_disconnect(session_);
    ssh_free(session_);
    closeIfSameSocket(socket_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

Error SshConnection::closedError() const {
    return Error(ErrorCode::ConnectionLost, "use of closed network connection");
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

void SshConnection::waitSocket() {
    short events = POLLIN;
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) events |= POLLOUT;
    }
    // The descriptor may be closed by close() meanwhile; the worst that
    // does is an early or a 10 ms wake-up, after which the caller sees the
    // closed flag.
    pollfd p[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    ::poll(p, wakeFd_ >= 0 ? 2 : 1, static_cast<int>(kWakeup.count()));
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
        auto rc = callUntilDone([ch](ssh_session) { return ssh_channel_open_session(ch); });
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

void SshConnection::releaseSlot() {
    {
        std::lock_guard lock(slotMu_);
        --slotsInUse_;
    }
    slotCv_.notify_one();
}

void SshConnection::close() {
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        closed_ = true;
        // Wakes every poller at once; the session itself is freed with the
        // last reference, after every channel is gone.
        ::shutdown(fd_, SHUT_RDWR);
    }
    {
        std::lock_guard lock(slotMu_);
        slotsClosed_ = true;
    }
    slotCv_.notify_all();
}

bool SshConnection::isClosed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

}  // namespace vx
