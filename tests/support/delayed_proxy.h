// A loopback TCP proxy in front of a test server that holds back what the
// server says for a while after each connection is made: a connection
// that takes long to open (a slow link, a busy server), as the client sees
// it. Afterwards bytes pass both ways as they come.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "common/error.h"

namespace vx::test {

class DelayedProxy {
public:
    static Result<std::unique_ptr<DelayedProxy>> start(int targetPort, std::chrono::milliseconds delay);
    ~DelayedProxy();  // closes every connection and the listener
    DelayedProxy(const DelayedProxy&) = delete;
    DelayedProxy& operator=(const DelayedProxy&) = delete;

    int port() const { return port_; }

private:
    DelayedProxy() = default;
    void run();

    int listenFd_ = -1;
    int port_ = 0;
    int targetPort_ = 0;
    std::chrono::milliseconds delay_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vx::test
