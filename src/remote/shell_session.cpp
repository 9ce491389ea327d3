#include "remote/shell_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "remote/connection.h"
#include "remote/dial.h"
#include "common/text.h"

namespace vx {

ShellSession::ShellSession(Server server, std::shared_ptr<SshConnection> conn, std::unique_ptr<SshChannel> channel)
    : server_(std::move(server)), conn_(std::move(conn)), channel_(std::move(channel)) {}

ShellSession::~ShellSession() {
    close();
    // The channel is freed before the connection reference goes.
    channel_.reset();
}

Result<std::unique_ptr<ShellSession>> ShellSession::open(const Server& server, int rows, int cols) {
    auto conn = dialSSHClient(server, false);
    if (!conn) return std::unexpected(conn.error());
    auto fail = [&](Error e) -> Result<std::unique_ptr<ShellSession>> {
        (*conn)->close();
        return std::unexpected(std::move(e));
    };
    auto channel = (*conn)->openChannel();
    if (!channel) return fail(channel.error());
    ssh_channel ch = (*channel)->raw();
    const int r = shellRequestRows(rows), c = shellRequestCols(cols);
    auto step = [&](const char* what, auto&& call) -> Status {
        auto rc = (*conn)->callUntilDone([&](ssh_session) { return call(); });
        if (!rc) return std::unexpected(rc.error().wrap(what));
        if (*rc != SSH_OK) {
            auto e = (*conn)->withSession([&](ssh_session) { return (*conn)->errorLocked(what); });
            return std::unexpected(e ? *e : e.error());
        }
        return {};
    };
    // libssh 0.10 sends its own terminal modes (echo on, 38400 baud); it
    // has no call that takes a mode list.
    if (auto s = step("request pty", [&] { return ssh_channel_request_pty_size(ch, kShellTerm, c, r); }); !s) {
        channel->reset();
        return fail(s.error());
    }
    // Like OpenSSH's SendEnv LANG: a server that does not accept it refuses
    // the request, and the shell starts with its own locale.
    const std::string lang = shellLang(std::getenv("LANG"));
    (void)step("set LANG", [&] { return ssh_channel_request_env(ch, "LANG", lang.c_str()); });
    if (auto s = step("start shell", [&] { return ssh_channel_request_shell(ch); }); !s) {
        channel->reset();
        return fail(s.error());
    }
    auto session = std::unique_ptr<ShellSession>(new ShellSession(server, std::move(*conn), std::move(*channel)));
    session->input_.setSizeInForce(r, c);
    return session;
}

std::string shellLang(const char* localLang) {
    const std::string lang = localLang ? localLang : "";
    const auto dot = lang.find('.');
    if (dot != std::string::npos) {
        std::string codeset = lang.substr(dot + 1, lang.find('@', dot) - dot - 1);
        std::erase(codeset, '-');
        std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (codeset == "utf8") return lang;
    }
    return "C.UTF-8";
}

Status ShellSession::sendBytes(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (closed_ || !channel_) return fail(ErrorCode::Remote, "shell is not connected");
    input_.push(bytes);
    conn_->wakeWaiters();  // the pump may be asleep on the socket
    return {};
}

Status ShellSession::resize(int rows, int cols) {
    if (closed_ || !channel_) return fail(ErrorCode::Remote, "shell is not connected");
    input_.requestSize(rows, cols);
    conn_->wakeWaiters();
    return {};
}

void ShellSession::applyWindowSize() {
    auto size = input_.takeSize();
    if (!size) return;
    // A failed window change is not worth ending the shell for.
    (void)conn_->callUntilDone(
        [&](ssh_session) { return ssh_channel_change_pty_size(channel_->raw(), size->cols, size->rows); });
}

Result<bool> ShellSession::writeInput() {
    // One piece per turn, so reading the output keeps pace with a paste.
    auto piece = input_.peek(32 * 1024);
    if (piece.bytes.empty()) return false;
    auto n = conn_->withSession([&](ssh_session) {
        return ssh_channel_write(channel_->raw(), piece.bytes.data(), static_cast<uint32_t>(piece.bytes.size()));
    });
    if (!n) return std::unexpected(n.error());
    if (*n == SSH_ERROR) {
        auto e = conn_->withSession([&](ssh_session) { return conn_->errorLocked("write"); });
        return std::unexpected(e ? *e : e.error());
    }
    // 0 when the channel's window is full: the server's window adjust
    // wakes the socket wait.
    if (*n > 0) input_.consume(static_cast<size_t>(*n), piece.generation);
    return *n > 0;
}

namespace {
// Output is drained in blocks: every packet already in the socket is read
// in one turn (up to kOutputBlock per stream), so a flood reaches the sink,
// and so the terminal's parser and its repaint requests, as a few large
// pieces instead of one per 4 KiB packet.
constexpr size_t kOutputBlock = 256 * 1024;

struct OutputBlock {
    std::vector<char> bytes = std::vector<char>(kOutputBlock);
    size_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
};

// Reads stream `s` (1 = standard error) into `out` until nothing more is
// buffered or the block is full. Needs the connection's lock; gives the
// libssh error code on failure.
int drainStream(ssh_channel ch, int s, OutputBlock& out) {
    while (out.size < out.bytes.size()) {
        const int n = ssh_channel_read_nonblocking(ch, out.bytes.data() + out.size,
                                                   static_cast<uint32_t>(out.bytes.size() - out.size), s);
        if (n == SSH_EOF || n == 0) break;
        if (n < 0) return n;
        out.size += static_cast<size_t>(n);
    }
    return SSH_OK;
}
}  // namespace

Status ShellSession::pump(const ChunkSink& sink) {
    OutputBlock blocks[2];
    std::optional<std::chrono::steady_clock::time_point> eofSeen;
    while (true) {
        if (closed_) return fail(ErrorCode::ConnectionLost, "shell closed");
        applyWindowSize();
        auto wrote = writeInput();
        if (!wrote) return std::unexpected(wrote.error());
        bool progress = false, ended = false;
        int exitStatus = -1;
        blocks[0].size = blocks[1].size = 0;
        auto r = conn_->withSession([&](ssh_session session) -> Status {
            ssh_channel ch = channel_->raw();
            for (int s = 0; s < 2; ++s) {
                if (drainStream(ch, s, blocks[s]) != SSH_OK) return std::unexpected(conn_->errorLocked("read output"));
                progress = progress || blocks[s].size > 0;
            }
            if (!progress && (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch))) {
                if (!ssh_is_connected(session)) return std::unexpected(conn_->errorLocked("wait for exit"));
                // The exit status follows the end of output: wait for it
                // (or the channel's close, or a short grace).
                if (!eofSeen) eofSeen = std::chrono::steady_clock::now();
                exitStatus = ssh_channel_get_exit_status(ch);
                ended = exitStatus != -1 || ssh_channel_is_closed(ch) ||
                        std::chrono::steady_clock::now() - *eofSeen > std::chrono::seconds(2);
            }
            return {};
        });
        for (int s = 0; s < 2; ++s)
            if (sink && blocks[s].size > 0) sink(blocks[s].view(), s == 1);
        if (!r) return std::unexpected(r.error());
        if (!*r) return std::unexpected(r->error());
        if (ended) {
            exitStatus_ = exitStatus;
            if (exitStatus == 0) return {};
            if (exitStatus == -1) return fail(ErrorCode::Remote, "remote shell exited without exit status");
            return fail(ErrorCode::Remote, strprintf("remote shell exited with status %d", exitStatus));
        }
        if (!progress && !*wrote) conn_->waitSocket();
    }
}

Result<std::string> ShellSession::runCommand(const std::string& command) {
    if (closed_) return fail(ErrorCode::Remote, "shell is not connected");
    auto channel = conn_->openChannel();
    if (!channel) return std::unexpected(channel.error());
    VX_TRY((*channel)->exec(command));
    std::string out;
    auto rc = (*channel)->communicate("", [&](std::string_view chunk, bool isErr) {
        if (!isErr) out += chunk;
    });
    if (!rc) return std::unexpected(rc.error());
    return out;
}

std::optional<int> ShellSession::exitStatus() const {
    const int status = exitStatus_;
    if (status < 0) return std::nullopt;
    return status;
}

void ShellSession::close() {
    if (closed_.exchange(true)) return;
    conn_->close();
}

}  // namespace vx
