// One session channel on a shared SshConnection: exec a command, feed its
// standard input, read standard output and standard error as they arrive.
#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vx {

class SshConnection;

// Receives output pieces of at most kChunkSize bytes, with the stream they
// came from. Called without any connection lock held.
using ChunkSink = std::function<void(std::string_view chunk, bool isStderr)>;

// Standard input that may grow while the command runs: the sink may append
// to it (an answer to a prompt) or end it. Bytes are sent in order, then
// end-of-file once `ended` is set and everything was sent.
struct ChannelInput {
    std::string pending;  // not yet sent; sent bytes are dropped at once
    bool ended = false;
    // While set, output must arrive before this time or the run fails
    // with ErrorCode::Timeout (a prompt that should come at once).
    std::optional<std::chrono::steady_clock::time_point> replyDeadline;
    // A stop request ends the run within a wakeup with ErrorCode::Cancelled
    // (end-of-file is sent first); closing the channel then ends the
    // command's standard input and output on the server.
    std::stop_token stop;
};

class SshChannel {
public:
    static constexpr size_t kChunkSize = 4096;

    ~SshChannel();  // closes and frees the channel, frees the slot
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    Status exec(const std::string& command);

    // Writes `input` then end-of-file to standard input while reading both
    // output streams (reading only one can stall the other once the shared
    // window fills), until the command has ended. Gives the exit status;
    // a command that ended without one (a signal) gives ErrorCode::Remote.
    Result<int> communicate(std::string_view input, const ChunkSink& sink);
    // The same with input the sink may extend while output arrives.
    Result<int> communicate(ChannelInput& input, const ChunkSink& sink);

    ssh_channel raw() const { return channel_; }

private:
    friend class SshConnection;
    SshChannel(std::shared_ptr<SshConnection> conn, ssh_channel channel);

    std::shared_ptr<SshConnection> conn_;
    ssh_channel channel_;
    bool opened_ = false;    // the server accepted the open
    bool keepSlot_ = false;  // a retried open takes the slot over
};

}  // namespace vx
