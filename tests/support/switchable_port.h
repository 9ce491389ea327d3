// A loopback port that a test turns dead or alive: dead, it refuses every
// connection (the socket is bound but not listening, as on a server whose
// sshd is down); alive, it forwards each connection to a target port (a
// test sshd). Turning it dead again cuts every forwarded connection, so a
// client that held one sees its server go away.
#pragma once

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vx::test {

class SwitchablePort {
public:
    explicit SwitchablePort(int targetPort);  // starts dead
    ~SwitchablePort();
    SwitchablePort(const SwitchablePort&) = delete;
    SwitchablePort& operator=(const SwitchablePort&) = delete;

    int port() const { return port_; }
    void setAlive(bool alive);

private:
    void bindDead();
    void run();
    void wake();

    const int target_;
    int port_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex mu_;  // guards the three fields below
    int listenFd_ = -1;
    bool alive_ = false;
    bool stop_ = false;
    // Forwarded pairs (client side, target side); only the thread uses them,
    // except the destructor after the thread ended.
    std::vector<std::pair<int, int>> pairs_;
    std::thread thread_;
};

}  // namespace vx::test
