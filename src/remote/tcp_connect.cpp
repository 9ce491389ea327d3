#include "remote/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "common/text.h"
#include "remote/address.h"
#include "remote/remote_cancel.h"

namespace vx {
namespace {

// A cut link leaves a socket waiting for about 15 minutes of retransmits,
// and an idle one forever. Keepalive probes after 15 s of silence, three
// 5 s apart, and a 30 s limit on unacknowledged data end it within 30 s.
void setDeadPeerLimits(int fd) {
    int on = 1, idle = 15, interval = 5, count = 3;
    unsigned int userTimeoutMs = 30000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

using Clock = std::chrono::steady_clock;

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Waits for the connect under way on `fd` to finish, bounded by
// `deadline`, and sets the socket's options.
Status finishConnect(int fd, Clock::time_point deadline) {
    // Short slices, so that the exit's cancel is seen while waiting.
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
        if (remoteWorkCancelled()) return std::unexpected(remoteWorkCancelledError());
        rc = ::poll(&p, 1, std::min(millisecondsUntil(deadline), 100));
    } while ((rc < 0 && errno == EINTR) || (rc == 0 && millisecondsUntil(deadline) > 0));
    if (rc == 0) return fail(ErrorCode::Timeout, "i/o timeout");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(ErrorCode::Connect, std::string("connect: ") + std::strerror(err));
    int one = 1;
    // Nagle delays the small packets of every request/reply exchange.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setDeadPeerLimits(fd);
    return {};
}

// A non-blocking socket whose connect to `ai` is under way.
Result<int> beginConnect(const addrinfo* ai) {
    Socket s;
    s.fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (s.fd < 0) return fail(ErrorCode::Connect, std::strerror(errno));
    if (::connect(s.fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS)
        return fail(ErrorCode::Connect, std::string("connect: ") + std::strerror(errno));
    return s.release();
}

// One non-blocking connect attempt, bounded by `deadline`.
Result<int> connectOne(const addrinfo* ai, Clock::time_point deadline) {
    Socket s{VX_TRY(beginConnect(ai))};
    VX_TRY_VOID(finishConnect(s.fd, deadline));
    return s.release();
}

struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

Result<AddrInfoList> lookUp(const std::string& address) {
    auto hp = splitHostPort(address);
    if (!hp) return fail(ErrorCode::Validation, "dial tcp " + address + ": missing port in address");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int gai = getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res);
    if (gai != 0) return fail(ErrorCode::Connect, "dial tcp " + address + ": lookup " + hp->host + ": " + gai_strerror(gai));
    return AddrInfoList(res);
}

// Connects begun by startTcpConnect, by address, until a dial takes them.
// An address that could not be looked up is kept as its error, so that
// the dial does not wait for the same failing lookup a second time.
class HeadStarts {
public:
    struct Started {
        int fd = -1;
        Clock::time_point at;
        std::optional<Error> lookupError;  // the dial's error, as it stands
    };

    static HeadStarts& instance() {
        static HeadStarts self;
        return self;
    }

    void add(const std::string& address, Started started) {
        std::lock_guard lock(mu_);
        auto [it, added] = started_.try_emplace(address, std::move(started));
        if (!added && started.fd >= 0) ::close(started.fd);  // the first one is as good
    }

    // What was begun for `address` when it is fresh enough.
    std::optional<Started> take(const std::string& address) {
        std::lock_guard lock(mu_);
        auto it = started_.find(address);
        if (it == started_.end()) return std::nullopt;
        Started s = std::move(it->second);
        started_.erase(it);
        if (Clock::now() - s.at <= kHeadStartFreshFor) return s;
        if (s.fd >= 0) ::close(s.fd);
        return std::nullopt;
    }

private:
    std::mutex mu_;
    std::map<std::string, Started> started_;
};

}  // namespace

void startTcpConnect(const std::string& address) {
    auto list = lookUp(address);
    if (!list) return HeadStarts::instance().add(address, {.at = Clock::now(), .lookupError = list.error()});
    // A connect that cannot even begin is left to the dial to report.
    if (auto fd = beginConnect(list->get())) HeadStarts::instance().add(address, {.fd = *fd, .at = Clock::now()});
}

Result<int> tcpConnect(const std::string& address, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    if (auto early = HeadStarts::instance().take(address)) {
        if (early->lookupError) return std::unexpected(*early->lookupError);
        Socket s{early->fd};
        auto st = finishConnect(s.fd, deadline);
        if (st) return s.release();
        if (st.error().is(ErrorCode::Cancelled)) return std::unexpected(st.error());
        // Otherwise the connect below says what is wrong, as it would have.
    }
    auto list = VX_TRY(lookUp(address));
    Error last(ErrorCode::Connect, "no address");
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        auto fd = connectOne(ai, deadline);
        if (fd) return *fd;
        last = fd.error();
        if (last.is(ErrorCode::Timeout)) break;
    }
    return std::unexpected(last.wrap("dial tcp " + address));
}

SocketIdentity socketIdentity(int fd) {
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) return {};
    return {fd, static_cast<unsigned long long>(sb.st_dev), static_cast<unsigned long long>(sb.st_ino)};
}

void closeIfSameSocket(const SocketIdentity& id) {
    if (id.fd < 0) return;
    struct stat sb {};
    if (::fstat(id.fd, &sb) == 0 && sb.st_dev == id.dev && sb.st_ino == id.ino) ::close(id.fd);
}

int millisecondsUntil(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace vx
