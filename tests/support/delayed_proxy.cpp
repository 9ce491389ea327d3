/*
 * Runs a small TCP forwarder on one background thread. start() opens the listener, learns its port
 * and launches the thread; run() then owns every connection, joining each accepted client to a
 * fresh connection to the target port and copying bytes between the two with relay(). The delay
 * applies only to the server's side of a pair, which is left unread until its time comes. The
 * atomic stop_ is how the destructor ends the loop.
 */
#include "support/delayed_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vx::test {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Copies what `from` has to `to`; false when either side is done.
bool relay(int from, int to) {
    char buf[64 * 1024];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t off = 0; off < n;) {
        const ssize_t w = ::write(to, buf + off, static_cast<size_t>(n - off));
        if (w <= 0) return false;
        off += w;
    }
    return true;
}

struct Pair {
    int client = -1;
    int server = -1;
    Clock::time_point speaksAt;  // the server's bytes pass from then on
};

}  // namespace

Result<std::unique_ptr<DelayedProxy>> DelayedProxy::start(int targetPort, std::chrono::milliseconds delay) {
    std::unique_ptr<DelayedProxy> p(new DelayedProxy);
    p->targetPort_ = targetPort;
    p->delay_ = delay;
    p->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname() below reads back which one it chose.
    sockaddr_in a = loopback(0);
    if (p->listenFd_ < 0 || ::bind(p->listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(p->listenFd_, 16) != 0)
        return fail(std::string("proxy listen: ") + std::strerror(errno));
    socklen_t len = sizeof a;
    ::getsockname(p->listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    p->port_ = ntohs(a.sin_port);
    // The thread holds a plain pointer to the proxy, which stays valid because the destructor
    // joins the thread before any member goes away.
    p->thread_ = std::thread([raw = p.get()] { raw->run(); });
    return p;
}

DelayedProxy::~DelayedProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void DelayedProxy::run() {
    std::vector<Pair> pairs;
    auto closePair = [](Pair& p) {
        ::close(p.client);
        ::close(p.server);
        p.client = p.server = -1;
    };
    while (!stop_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        const auto now = Clock::now();
        for (const auto& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            // With no events requested, early server bytes wait in the socket's buffer. The 20 ms
            // poll limit brings the loop back to test speaksAt and stop_ again.
            fds.push_back({p.server, static_cast<short>(now >= p.speaksAt ? POLLIN : 0), 0});
        }
        ::poll(fds.data(), fds.size(), 20);
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to = loopback(targetPort_);
            if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                pairs.push_back({client, server, Clock::now() + delay_});
            } else {
                if (client >= 0) ::close(client);
                if (server >= 0) ::close(server);
            }
        }
        // A pair accepted in this round has no poll entries yet. With one older pair fds holds 3
        // entries: i = 0 needs index 2 and passes, i = 1 would need index 4 and ends the loop.
        for (size_t i = 0; i < pairs.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
            Pair& p = pairs[i];
            const short fromClient = fds[1 + 2 * i].revents, fromServer = fds[2 + 2 * i].revents;
            bool open = true;
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) open = relay(p.client, p.server);
            if (open && (fromServer & (POLLIN | POLLHUP | POLLERR))) open = relay(p.server, p.client);
            if (!open) closePair(p);
        }
        // Closed pairs are removed only after the loop, since pair i must keep matching entries 1
        // + 2i and 2 + 2i of fds.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (auto& p : pairs) closePair(p);
}

}  // namespace vx::test
