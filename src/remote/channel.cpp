#include "remote/channel.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "remote/connection.h"

namespace vx {
namespace {
constexpr std::chrono::milliseconds kCloseGrace{2000};
}  // namespace

SshChannel::SshChannel(std::shared_ptr<SshConnection> conn, ssh_channel channel)
    : conn_(std::move(conn)), channel_(channel) {}

SshChannel::~SshChannel() {
    {
        std::lock_guard lock(conn_->mu_);
        // On a closed connection there is nobody to tell: just free it.
        if (!conn_->closed_ && opened_ && ssh_channel_is_open(channel_)) ssh_channel_close(channel_);
        ssh_channel_free(channel_);
    }
    if (!keepSlot_) conn_->releaseSlot();
}

Status SshChannel::exec(const std::string& command) {
    auto rc = conn_->callUntilDone([&](ssh_session) { return ssh_channel_request_exec(channel_, command.c_str()); },
                                   SshConnection::Clock::now() + SshConnection::kRequestDeadline);
    if (!rc) return std::unexpected(rc.error().wrap("exec"));
    if (*rc != SSH_OK) {
        std::lock_guard lock(conn_->mu_);
        return std::unexpected(conn_->errorLocked("exec"));
    }
    return {};
}

Result<int> SshChannel::communicate(std::string_view input, const ChunkSink& sink) {
    ChannelInput in{std::string(input), true, std::nullopt};
    return communicate(in, sink);
}

Result<int> SshChannel::communicate(ChannelInput& input, const ChunkSink& sink) {
    bool eofSent = false;
    bool done[2] = {false, false};  // stdout, stderr at end of stream
    std::vector<std::pair<std::string, bool>> chunks;
    char buf[kChunkSize];
    std::optional<int> exitStatus;
    std::optional<std::chrono::steady_clock::time_point> exitSeen;
    bool finished = false;
    while (true) {
        bool progress = false;
        {
            std::lock_guard lock(conn_->mu_);
            if (conn_->closed_) return std::unexpected(conn_->closedError());
            if (input.stop.stop_requested()) {
                if (!eofSent) ssh_channel_send_eof(channel_);
                return fail(ErrorCode::Cancelled, "cancelled");
            }
            if (!input.pending.empty() && !eofSent) {
                // Never more than the window: a full window makes libssh
                // return 0 rather than wait, and we read meanwhile.
                uint32_t room = std::min<size_t>(input.pending.size(), 64 * 1024);
                int n = ssh_channel_write(channel_, input.pending.data(), room);
                // A command may end without reading its input; that is its
                // business, and a lost connection shows up in the reads.
                if (n == SSH_ERROR) input.pending.clear();
                else if (n > 0) {
                    input.pending.erase(0, static_cast<size_t>(n));
                    progress = true;
                }
            }
            if (input.ended && input.pending.empty() && !eofSent) {
                ssh_channel_send_eof(channel_);  // same as above: errors surface in the reads
                eofSent = true;
            }
            for (int s = 0; s < 2; ++s) {
                if (done[s]) continue;
                int n = ssh_channel_read_nonblocking(channel_, buf, sizeof buf, s);
                if (n > 0) {
                    chunks.emplace_back(std::string(buf, static_cast<size_t>(n)), s == 1);
                    progress = true;
                } else if (n == SSH_EOF || (n == 0 && (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)))) {
                    done[s] = true;
                } else if (n < 0) {
                    return std::unexpected(conn_->errorLocked("read output"));
                }
            }
            if (done[0] && done[1]) {
                if (!ssh_is_connected(conn_->session_)) return std::unexpected(conn_->errorLocked("wait for exit"));
                int st = ssh_channel_get_exit_status(channel_);
                bool remoteClosed = ssh_channel_is_closed(channel_);
                if (st != -1 && !exitSeen) {
                    exitSeen = std::chrono::steady_clock::now();
                    exitStatus = st;
                }
                if (remoteClosed && !exitStatus) return fail(ErrorCode::Remote, "remote command exited without exit status");
                // The server counts a session against MaxSessions until the
                // channel is closed on both sides, so the slot is given back
                // only after its close arrived (or a short grace passed).
                finished = exitStatus && (remoteClosed || std::chrono::steady_clock::now() - *exitSeen > kCloseGrace);
            }
        }
        for (auto& [text, isErr] : chunks)
            if (sink) sink(text, isErr);
        chunks.clear();
        if (finished) return *exitStatus;
        if (!progress && input.replyDeadline && std::chrono::steady_clock::now() >= *input.replyDeadline)
            return fail(ErrorCode::Timeout, "no reply from the remote command in time");
        if (!progress) conn_->waitSocket();
    }
}

}  // namespace vx
