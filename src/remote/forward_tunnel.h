// The pipe between a session dialled through a jump host and the jump
// host's direct-tcpip channel. The inner session runs on one end of a
// local socket pair, as it would on a TCP socket; the tunnel's thread
// copies bytes between the other end and the channel, so every host on
// the way is a session of our own (own host-key check, own login) and no
// external program is involved.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.h"

namespace vx {

class SshConnection;
class SshChannel;

class ForwardTunnel {
public:
    // Asks `jump` to connect to host:port (bounded by `timeout`) and starts
    // copying. The tunnel owns `jump` from here on: stopping the tunnel
    // closes it. Errors: the channel open's (ErrorCode::Connect when the
    // jump host could not reach host:port).
    static Result<std::unique_ptr<ForwardTunnel>> open(std::shared_ptr<SshConnection> jump, const std::string& host,
                                                       int port, std::chrono::milliseconds timeout);
    ~ForwardTunnel();  // stop()
    ForwardTunnel(const ForwardTunnel&) = delete;
    ForwardTunnel& operator=(const ForwardTunnel&) = delete;

    // The end for the inner session (SSH_OPTIONS_FD): non-blocking, owned
    // by whoever takes it; the tunnel ends when it is closed or shut down.
    int innerFd() const { return innerFd_; }

    // Ends the copying, closes the jump connection and joins the thread.
    // Any thread but the tunnel's own; more than once is harmless.
    void stop();

private:
    ForwardTunnel(std::shared_ptr<SshConnection> jump, std::unique_ptr<SshChannel> channel, int innerFd,
                  int pumpFd);
    void pump();

    std::shared_ptr<SshConnection> jump_;
    std::unique_ptr<SshChannel> channel_;  // used by the thread only, freed after it
    int innerFd_ = -1;
    int pumpFd_ = -1;  // the thread's end; closed when it ends
    std::atomic<bool> stopping_{false};
    std::mutex joinMu_;
    std::thread thread_;
};

}  // namespace vx
