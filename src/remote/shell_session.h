// An interactive login shell with a pseudo-terminal, on a connection of its
// own (not the background pool): the shell page's remote side. Writing,
// window changes and closing may come from different threads while one
// thread pumps the output; every libssh call runs under the connection's
// lock, so no further lock is needed here.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "remote/channel.h"
#include "store/server.h"

namespace vx {

class SshConnection;

inline constexpr const char* kShellTerm = "xterm-256color";
inline constexpr int kShellDefaultRows = 40;
inline constexpr int kShellDefaultCols = 120;

class ShellSession {
public:
    // Dials the server, opens a session channel, requests the pty (rows or
    // cols below 1 give 40 x 120) and the login shell. Everything opened
    // is closed again on failure.
    static Result<std::unique_ptr<ShellSession>> open(const Server& server, int rows, int cols);
    ~ShellSession();  // close()

    // Writes all bytes to the shell's input; empty data writes nothing.
    Status sendBytes(std::string_view bytes);
    // Window change to max(rows,1) x max(cols,1).
    Status resize(int rows, int cols);
    // Reads standard output and standard error as they arrive, handing
    // each piece to `sink` (without any lock held), until the shell ends
    // or the session is closed. Gives nothing for exit status 0, else the
    // exit error (status, signal or lost connection).
    Status pump(const ChunkSink& sink);
    // Runs `command` on a channel of its own on this session's connection
    // and gives its standard output (any exit status accepted).
    Result<std::string> runCommand(const std::string& command);
    // Closes channel and connection; never fails, safe more than once and
    // from any thread. A running pump() returns.
    void close();

    const Server& server() const { return server_; }

private:
    ShellSession(Server server, std::shared_ptr<SshConnection> conn, std::unique_ptr<SshChannel> channel);

    Server server_;
    std::shared_ptr<SshConnection> conn_;
    std::unique_ptr<SshChannel> channel_;
    std::atomic<bool> closed_{false};
};

// The size a pty request uses for asked rows/cols.
inline int shellRequestRows(int rows) { return rows < 1 ? kShellDefaultRows : rows; }
inline int shellRequestCols(int cols) { return cols < 1 ? kShellDefaultCols : cols; }

// The LANG offered to the remote shell. The terminal always speaks UTF-8,
// so a local LANG is passed on only when it names a UTF-8 codeset
// ("de_DE.UTF-8", "en_US.utf8"); otherwise, or when unset, "C.UTF-8".
std::string shellLang(const char* localLang);

}  // namespace vx
