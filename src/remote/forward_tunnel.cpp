#include "remote/forward_tunnel.h"

#include <libssh/libssh.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "remote/channel.h"
#include "remote/connection.h"

namespace vx {
namespace {

// One channel write at most: a full window makes libssh write less, and
// bigger pieces only delay the reads in between.
constexpr size_t kPiece = 64 * 1024;

// Bytes taken from one side and not yet given to the other.
struct Pending {
    std::string bytes;
    size_t pos = 0;
    bool empty() const { return pos >= bytes.size(); }
    const char* data() const { return bytes.data() + pos; }
    size_t size() const { return bytes.size() - pos; }
    void take(size_t n) {
        pos += n;
        if (empty()) bytes.clear(), pos = 0;
    }
};

}  // namespace

Result<std::unique_ptr<ForwardTunnel>> ForwardTunnel::open(std::shared_ptr<SshConnection> jump,
                                                           const std::string& host, int port,
                                                           std::chrono::milliseconds timeout) {
    auto channel = jump->openForward(host, port, SshConnection::Clock::now() + timeout);
    if (!channel) {
        jump->close();
        return std::unexpected(channel.error());
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        std::string why = std::strerror(errno);
        channel->reset();
        jump->close();
        return fail(ErrorCode::Connect, "socketpair: " + why);
    }
    auto tunnel = std::unique_ptr<ForwardTunnel>(new ForwardTunnel(std::move(jump), std::move(*channel), fds[0], fds[1]));
    tunnel->thread_ = std::thread([t = tunnel.get()] { t->pump(); });
    return tunnel;
}

ForwardTunnel::ForwardTunnel(std::shared_ptr<SshConnection> jump, std::unique_ptr<SshChannel> channel, int innerFd,
                             int pumpFd)
    : jump_(std::move(jump)), channel_(std::move(channel)), innerFd_(innerFd), pumpFd_(pumpFd) {}

ForwardTunnel::~ForwardTunnel() { stop(); }

void ForwardTunnel::stop() {
    stopping_ = true;
    // Wakes the thread at once if it waits on the jump connection.
    jump_->close();
    std::lock_guard lock(joinMu_);
    if (thread_.joinable()) thread_.join();
}

void ForwardTunnel::pump() {
    ssh_channel ch = channel_->raw();
    Pending toChannel, toInner;
    bool innerEnded = false, eofSent = false, channelEnded = false;
    char buf[kPiece];
    while (!stopping_) {
        bool progress = false;
        if (toChannel.empty() && !innerEnded) {
            ssize_t n = ::read(pumpFd_, buf, sizeof buf);
            if (n > 0) toChannel.bytes.assign(buf, static_cast<size_t>(n)), progress = true;
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) innerEnded = true, progress = true;
        }
        bool failed = jump_->withSession([&](ssh_session) {
                              if (!toChannel.empty()) {
                                  int w = ssh_channel_write(ch, toChannel.data(),
                                                            static_cast<uint32_t>(std::min(toChannel.size(), kPiece)));
                                  if (w < 0) return true;
                                  if (w > 0) toChannel.take(static_cast<size_t>(w)), progress = true;
                              }
                              if (innerEnded && toChannel.empty() && !eofSent) {
                                  ssh_channel_send_eof(ch);
                                  eofSent = progress = true;
                              }
                              if (toInner.empty() && !channelEnded) {
                                  int r = ssh_channel_read_nonblocking(ch, buf, sizeof buf, 0);
                                  if (r > 0) toInner.bytes.assign(buf, static_cast<size_t>(r)), progress = true;
                                  else if (r == SSH_ERROR) return true;
                                  else if (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch))
                                      channelEnded = progress = true;
                              } else if (!channelEnded && ssh_channel_poll(ch, 0) == SSH_ERROR) {
                                  // Not reading: still let libssh take what arrived (window
                                  // adjusts, keepalive answers), or the socket stays readable
                                  // and the wait below would spin.
                                  return true;
                              }
                              return false;
                          }).value_or(true);
        if (failed) break;
        if (!toInner.empty()) {
            ssize_t n = ::send(pumpFd_, toInner.data(), toInner.size(), MSG_NOSIGNAL);
            if (n > 0) toInner.take(static_cast<size_t>(n)), progress = true;
            else if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // the inner session is gone
        }
        // The far end closed: pass the end on once everything is delivered.
        if (channelEnded && toInner.empty()) break;
        if (innerEnded && eofSent) break;
        if (progress) continue;
        short events = 0;
        if (toChannel.empty() && !innerEnded) events |= POLLIN;
        if (!toInner.empty()) events |= POLLOUT;
        jump_->waitSocketOr(pumpFd_, events);
    }
    // The inner session reads the end of its stream and fails like a
    // dropped TCP connection; the channel is freed with the tunnel.
    ::shutdown(pumpFd_, SHUT_RDWR);
    ::close(pumpFd_);
    jump_->close();
}

}  // namespace vx
