/*
 * Carries SFTP packets over one SSH channel. Requests are queued in an output buffer, pump() moves
 * bytes both ways while holding the session, and whole replies land in the inbox, where take() or
 * wait() picks them up. Replies may arrive in another order than the requests, which is why they
 * are matched by id. A pipe is handed out by open() only after the version exchange has filled in
 * the extensions.
 */
#include "files/sftp_pipe.h"

#include <algorithm>

namespace vx::sftp {
namespace {

// Bytes handed to libssh or taken from it per call, and per pump turn:
// enough to fill a window, small enough not to hold the lock for long.
constexpr size_t kIoChunk = 256 * 1024;
constexpr size_t kTurnLimit = 4 * 1024 * 1024;

Error cancelled() { return Error(ErrorCode::Cancelled, "transfer cancelled"); }

}  // namespace

Result<std::unique_ptr<Pipe>> Pipe::open(const std::shared_ptr<SshConnection>& conn, const std::stop_token& stop) {
    auto channel = VX_TRY(conn->openChannel());
    ssh_channel raw = channel->raw();
    auto rc = conn->callUntilDone([raw](ssh_session) { return ssh_channel_request_subsystem(raw, "sftp"); });
    if (!rc) return std::unexpected(rc.error().wrap("start sftp subsystem"));
    if (*rc != SSH_OK) {
        // The error text is read with the session held; if that fails, its own error is returned
        // instead.
        auto e = conn->withSession([&](ssh_session) { return conn->errorLocked("start sftp subsystem"); });
        return std::unexpected(e ? *e : e.error());
    }
    std::unique_ptr<Pipe> pipe(new Pipe(conn, std::move(channel)));
    pipe->queue(encodeInit());
    Pipe* self = pipe.get();
    while (true) {
        if (auto p = pipe->take()) {
            // The first packet has to be the server's version, as nothing else has been asked for
            // yet.
            if (p->type != FXP_VERSION) return std::unexpected(wireError(WireError::UnexpectedType));
            auto v = decodeVersion(p->body);
            if (!v) return std::unexpected(wireError(v.error()));
            pipe->extensions_ = std::move(v->extensions);
            return pipe;
        }
        VX_TRY_VOID(pump(std::span<Pipe* const>(&self, 1), stop));
    }
}

bool Pipe::supports(std::string_view extension) const {
    return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

// Hands out the oldest packet whatever its id, so a caller mixing it with wait() can take a reply
// that wait() then looks for in vain.
std::optional<Packet> Pipe::take() {
    if (inbox_.empty()) return std::nullopt;
    Packet p = std::move(inbox_.front());
    inbox_.pop_front();
    return p;
}

Result<Packet> Pipe::wait(uint32_t id, const std::stop_token& stop) {
    Pipe* self = this;
    while (true) {
        // Replies to other requests stay in the inbox for their own callers. A reply already here
        // is returned even after a stop request, as only pump() looks at the token.
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (it->id != id) continue;
            Packet p = std::move(*it);
            inbox_.erase(it);
            return p;
        }
        VX_TRY_VOID(pump(std::span<Pipe* const>(&self, 1), stop));
    }
}

Result<Packet> Pipe::call(std::string packet, uint32_t id, const std::stop_token& stop) {
    queue(std::move(packet));
    return wait(id, stop);
}

Status Pipe::callStatus(std::string packet, uint32_t id, const std::stop_token& stop) {
    queue(std::move(packet));
    return waitStatus(id, stop);
}

Status Pipe::waitStatus(uint32_t id, const std::stop_token& stop) {
    auto p = VX_TRY(wait(id, stop));
    if (p.type != FXP_STATUS) return std::unexpected(wireError(WireError::UnexpectedType));
    auto st = decodeStatus(p.body);
    if (!st) return std::unexpected(wireError(st.error()));
    if (st->code != FX_OK) return std::unexpected(statusError(st->code, st->message));
    return {};
}

// The caller must hold the session, as pump() does. The result says whether any bytes moved, which
// decides if pump() waits.
Result<bool> Pipe::exchangeLocked() {
    ssh_channel ch = channel_->raw();
    bool moved = false;
    size_t sent = 0;
    while (outPos_ < out_.size() && sent < kTurnLimit) {
        size_t n = std::min(out_.size() - outPos_, kIoChunk);
        int w = ssh_channel_write(ch, out_.data() + outPos_, static_cast<uint32_t>(n));
        if (w == SSH_ERROR) return std::unexpected(conn_->errorLocked("sftp write"));
        if (w <= 0) break;  // the window is full
        outPos_ += static_cast<size_t>(w);
        sent += static_cast<size_t>(w);
        moved = true;
    }
    if (outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
    } else if (outPos_ > kTurnLimit) {
        // The sent part is cut off only past 4 MiB, since each erase moves the rest of the buffer;
        // until then outPos_ marks where to go on.
        out_.erase(0, outPos_);
        outPos_ = 0;
    }
    char buf[64 * 1024];
    size_t got = 0;
    while (got < kTurnLimit) {
        int r = ssh_channel_read_nonblocking(ch, buf, sizeof buf, 0);
        if (r > 0) {
            reader_.feed(std::string_view(buf, static_cast<size_t>(r)));
            got += static_cast<size_t>(r);
            moved = true;
            continue;
        }
        if (r == SSH_ERROR) return std::unexpected(conn_->errorLocked("sftp read"));
        if (r == SSH_EOF || ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch)) {
            if (!ssh_is_connected(ssh_channel_get_session(ch))) return std::unexpected(conn_->errorLocked("sftp read"));
            return fail(ErrorCode::ConnectionLost, "sftp server closed the channel");
        }
        break;
    }
    while (true) {
        auto p = reader_.next();
        if (!p) return std::unexpected(wireError(p.error()));
        // No whole packet is left; a partial one stays with the reader until more bytes arrive.
        if (!*p) break;
        // A reply nobody wants any more is dropped, and its id leaves the set with it.
        if (forgotten_.erase((*p)->id)) continue;
        inbox_.push_back(std::move(**p));
    }
    return moved;
}

Status Pipe::pump(std::span<Pipe* const> pipes, const std::stop_token& stop) {
    if (pipes.empty()) return {};
    if (stop.stop_requested()) return std::unexpected(cancelled());
    // One session is held for the whole turn, so the pipes must all share the connection of the
    // first.
    SshConnection& conn = *pipes.front()->conn_;
    auto moved = conn.withSession([&](ssh_session) -> Result<bool> {
        bool any = false;
        // The call stands left of the || so that a pipe gets its turn even when an earlier one has
        // moved bytes.
        for (Pipe* p : pipes) any = VX_TRY(p->exchangeLocked()) || any;
        return any;
    });
    if (!moved) return std::unexpected(moved.error());
    if (!*moved) return std::unexpected(moved->error());
    // Waits after the session is released, and only when nothing moved. Success therefore does not
    // promise a packet: callers look in the inbox again and loop.
    if (!**moved) conn.waitSocket();
    return {};
}

}  // namespace vx::sftp
