// An interactive login shell with a pseudo-terminal, on a connection of its
// own (not the background pool): the shell page's remote side. One thread
// pumps it: it reads the output and writes the queued input and window
// changes, so the threads that queue them (the GUI thread) never wait for
// the network. Every libssh call runs under the connection's lock.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "remote/channel.h"
#include "remote/shell_input.h"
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

    // Queues bytes for the shell's input (see ShellInput: Ctrl+C drops a
    // paste still waiting) and returns at once; empty data queues nothing.
    Status sendBytes(std::string_view bytes);
    // Queues a window change to max(rows,1) x max(cols,1); the latest
    // request wins, one equal to the size in force is dropped.
    Status resize(int rows, int cols);
    // Input bytes queued and not written yet.
    size_t pendingInput() const { return input_.pendingBytes(); }
    // Reads standard output and standard error as they arrive, handing
    // each piece to `sink` (without any lock held; a piece is all that
    // arrived since the last turn, up to 256 KiB), and writes the queued
    // window changes and input, until the shell ends or the session is
    // closed. Gives nothing for exit status 0, else the exit error
    // (status, signal or lost connection).
    Status pump(const ChunkSink& sink);
    // Runs `command` on a channel of its own on this session's connection
    // and gives its standard output (any exit status accepted). Blocks:
    // never on the GUI thread.
    Result<std::string> runCommand(const std::string& command);
    // Closes channel and connection; never fails, safe more than once and
    // from any thread. A running pump() returns.
    void close();
    // close() was called (by the view, or by the app's exit through it).
    bool closedHere() const { return closed_; }
    // After pump(): the exit status the remote shell sent, if it sent one
    // (none for a lost connection or a shell killed by a signal).
    std::optional<int> exitStatus() const;

    const Server& server() const { return server_; }

private:
    ShellSession(Server server, std::shared_ptr<SshConnection> conn, std::unique_ptr<SshChannel> channel);
    // The pump's steps: the latest window change asked for, and one piece
    // of the queued input (true when bytes went out).
    void applyWindowSize();
    Result<bool> writeInput();

    Server server_;
    std::shared_ptr<SshConnection> conn_;
    std::unique_ptr<SshChannel> channel_;
    std::atomic<bool> closed_{false};
    std::atomic<int> exitStatus_{-1};
    ShellInput input_;
};

// The size a pty request uses for asked rows/cols.
inline int shellRequestRows(int rows) { return rows < 1 ? kShellDefaultRows : rows; }
inline int shellRequestCols(int cols) { return cols < 1 ? kShellDefaultCols : cols; }

// The LANG offered to the remote shell. The terminal always speaks UTF-8,
// so a local LANG is passed on only when it names a UTF-8 codeset
// ("de_DE.UTF-8", "en_US.utf8"); otherwise, or when unset, "C.UTF-8".
std::string shellLang(const char* localLang);

}  // namespace vx
