// A connect begun ahead of its dial is the one the dial uses; one that
// failed is replaced by a fresh connect, not reported.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "remote/tcp_connect.h"

namespace vx {
namespace {

// A loopback listener that counts the connections it was offered.
class CountingListener {
public:
    explicit CountingListener(int port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd_, 16) == 0;
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~CountingListener() { ::close(fd_); }

    bool bound() const { return bound_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // Takes every connection waiting; their number.
    int acceptAll() {
        int n = 0;
        while (int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) {
            if (c < 0) break;
            ::close(c);
            ++n;
        }
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
};

TEST(TcpHeadStart, DialTakesTheConnectBegunEarlier) {
    CountingListener server;
    ASSERT_TRUE(server.bound());
    startTcpConnect(server.address());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handshake is done meanwhile
    auto fd = tcpConnect(server.address(), std::chrono::seconds(5));
    ASSERT_TRUE(fd) << fd.error().what();
    EXPECT_EQ(server.acceptAll(), 1) << "the dial made a second connection";
    ::close(*fd);

    // Taken once: the next dial connects afresh.
    auto again = tcpConnect(server.address(), std::chrono::seconds(5));
    ASSERT_TRUE(again) << again.error().what();
    EXPECT_EQ(server.acceptAll(), 1);
    ::close(*again);
}

TEST(TcpHeadStart, RefusedHeadStartIsReplacedByAFreshConnect) {
    int port = 0;
    {
        CountingListener probe;  // a port that is free once this closes
        port = probe.port();
    }
    startTcpConnect("127.0.0.1:" + std::to_string(port));  // refused: nothing listens yet
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CountingListener server(port);
    ASSERT_TRUE(server.bound());
    auto fd = tcpConnect(server.address(), std::chrono::seconds(5));
    ASSERT_TRUE(fd) << fd.error().what();
    EXPECT_EQ(server.acceptAll(), 1);
    ::close(*fd);
}

TEST(TcpHeadStart, OtherAddressesAreNotTaken) {
    CountingListener a, b;
    ASSERT_TRUE(a.bound() && b.bound());
    startTcpConnect(a.address());
    auto toB = tcpConnect(b.address(), std::chrono::seconds(5));
    ASSERT_TRUE(toB);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b.acceptAll(), 1);
    EXPECT_EQ(a.acceptAll(), 1) << "the head start to a stays open for its own dial";
    ::close(*toB);
}

// A name that cannot be looked up fails the dial with the lookup's own
// error, as it does without a head start.
TEST(TcpHeadStart, FailedLookupReadsAsWithoutHeadStart) {
    const std::string address = "no-such-host.invalid:22";
    auto plain = tcpConnect(address, std::chrono::seconds(5));
    ASSERT_FALSE(plain);
    startTcpConnect(address);
    auto early = tcpConnect(address, std::chrono::seconds(5));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().what(), plain.error().what());
}

}  // namespace
}  // namespace vx
