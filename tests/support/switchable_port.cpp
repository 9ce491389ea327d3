/*
 * Relays TCP connections between a loopback port and a target port with one background thread that
 * sits in poll. A caller changes the state under mu_ and then writes a byte to a pipe the thread
 * also polls, so the thread wakes, copies the state and rebuilds its poll set. Going dead swaps
 * the listening socket for a fresh one bound to the same port number, while the thread closes the
 * forwarded pairs itself. The constructor binds before it starts the thread, and the destructor
 * joins the thread before it closes what is left.
 */
#include "support/switchable_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vx::test {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies what `from` has to `to`; false when `from` ended or failed.
bool pump(int from, int to) {
    char buf[16384];
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0) return false;
    // A socket may take fewer bytes than offered, so the rest is sent from `off`; a failed write
    // ends the pair just as a failed read does.
    for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(to, buf + off, static_cast<size_t>(n - off));
        if (w <= 0) return false;
        off += w;
    }
    return true;
}

}  // namespace

SwitchablePort::SwitchablePort(int targetPort) : target_(targetPort) {
    int fds[2];
    if (::pipe(fds) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    bindDead();
    thread_ = std::thread([this] { run(); });
}

SwitchablePort::~SwitchablePort() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    // Without this the join could last until the poll timeout of one second.
    wake();
    thread_.join();
    for (auto [a, b] : pairs_) {
        ::close(a);
        ::close(b);
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// Bound to the port, not listening: a connect gets a reset, "Connection
// refused". SO_REUSEADDR lets the port be bound again while closed
// connections of an earlier alive spell linger in TIME_WAIT.
void SwitchablePort::bindDead() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // port_ is 0 on the first call, so the kernel picks a free port; getsockname reads it back,
    // and later calls bind that same number again.
    sockaddr_in a = loopback(port_);
    // Connections of the last alive spell may still hold the port for a
    // moment while the forwarding thread closes them.
    int tries = 0;
    while (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The 200th failure gives up, after 199 sleeps of 10 ms, about two seconds.
        if (++tries == 200) {
            std::perror("SwitchablePort: bind");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::lock_guard lock(mu_);
    listenFd_ = fd;
}

void SwitchablePort::setAlive(bool alive) {
    {
        std::lock_guard lock(mu_);
        if (alive == alive_) return;
        alive_ = alive;
        if (alive) {
            if (::listen(listenFd_, 16) != 0) std::perror("SwitchablePort: listen");
        } else {
            ::close(listenFd_);
            listenFd_ = -1;
        }
    }
    // Outside the lock because bindDead takes mu_ itself, and because the thread needs mu_ to see
    // the change and drop its pairs while bind is retried.
    if (!alive) bindDead();
    wake();
}

void SwitchablePort::wake() {
    char c = 1;
    (void)::write(wakeWrite_, &c, 1);
}

void SwitchablePort::run() {
    while (true) {
        int listenFd;
        bool alive;
        {
            std::lock_guard lock(mu_);
            if (stop_) return;
            listenFd = listenFd_;
            alive = alive_;
        }
        if (!alive && !pairs_.empty()) {
            for (auto [a, b] : pairs_) {
                ::close(a);
                ::close(b);
            }
            pairs_.clear();
        }
        std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}};
        if (alive) fds.push_back({listenFd, POLLIN, 0});
        for (auto [a, b] : pairs_) {
            fds.push_back({a, POLLIN, 0});
            fds.push_back({b, POLLIN, 0});
        }
        // A timeout also goes back to the top, so a state change is seen within about a second
        // even before its wake byte arrives.
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        if (fds[0].revents) {
            char buf[64];
            (void)::read(wakeRead_, buf, sizeof buf);
            continue;  // the state may have changed: look again
        }
        // Slot 0 is the pipe, slot 1 the listener when alive, then two slots per pair. Alive with
        // 3 pairs gives 8 slots: base 2, polled 3, and pair 1 in slots 4 and 5.
        const size_t base = alive ? 2 : 1;
        const size_t polled = (fds.size() - base) / 2;  // pairs accepted below come after these
        if (alive && (fds[1].revents & POLLIN)) {
            int client = ::accept(listenFd, nullptr, nullptr);
            int server = client >= 0 ? connectTo(target_) : -1;
            if (server >= 0) {
                pairs_.emplace_back(client, server);
            } else if (client >= 0) {
                ::close(client);
            }
        }
        std::vector<size_t> ended;
        for (size_t p = 0; p < polled; ++p) {
            const auto [a, b] = pairs_[p];
            const pollfd& fromClient = fds[base + 2 * p];
            const pollfd& fromServer = fds[base + 2 * p + 1];
            bool ok = true;
            // Any event counts, not just POLLIN: after a hang-up or error the read in pump returns
            // 0 or less, which marks the pair as ended.
            if (fromClient.revents) ok = pump(a, b);
            if (ok && fromServer.revents) ok = pump(b, a);
            if (!ok) ended.push_back(p);
        }
        // Highest index first, so an erase does not shift the ones still to go: with 0 and 2
        // ended, erasing 0 first would move pair 2 to index 1.
        for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
            ::close(pairs_[*it].first);
            ::close(pairs_[*it].second);
            pairs_.erase(pairs_.begin() + static_cast<long>(*it));
        }
    }
}

}  // namespace vx::test
