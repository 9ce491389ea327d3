// A fan-out run: one command or script on many servers at once, with a
// result per server. Every server gets a connection of its own, dialled
// and run on a task of its own (at most `parallel` at a time), and a time
// limit that covers connect and run together, so a dead or hung server
// holds only its own task and only until its limit. Plain C++; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/server.h"

namespace vx {

class SshConnection;

// What runs on every server: a command line for the login shell, or a
// script sent to "sh" on its standard input. Elevated jobs run as root by
// the elevation rule of the shared runners (a command becomes a one-line
// script).
struct FanOutJob {
    std::string title;    // shown above the results: the command, or the task's name
    std::string command;  // exec'd as is when `script` is empty
    std::string script;
    bool elevated = false;
};

struct FanOutOptions {
    static constexpr int kDefaultParallel = 16;
    static constexpr std::chrono::seconds kDefaultTimeout{60};
    int parallel = kDefaultParallel;
    std::chrono::milliseconds timeout = kDefaultTimeout;  // per server: connect and run
    // Output kept per server; the rest is dropped and noted.
    size_t outputLimit = 8u << 20;
};

enum class FanOutState {
    Waiting,
    Running,
    Exited,         // the command ran to its end: exitStatus holds its status
    ConnectFailed,  // no connection: refused, unreachable, login refused
    TimedOut,       // the server's time limit passed (while connecting or running)
    Failed,         // connected, but the command could not run to its end
    Cancelled,      // the run was stopped before this server finished
};

struct FanOutResult {
    Server server;
    FanOutState state = FanOutState::Waiting;
    int exitStatus = -1;  // valid when state is Exited
    bool reached = false;  // a connection was made
    std::string output;   // standard output and standard error, in arrival order
    std::string error;    // why it did not exit, empty when it did
    std::chrono::milliseconds duration{0};

    bool finished() const { return state != FanOutState::Waiting && state != FanOutState::Running; }
};

// Stops a run from another thread: servers not yet started are not
// started, dials give up, running commands lose their connection.
// A run notices within kNoticeTime (its watchdog looks that often).
class FanOutCancel {
public:
    static constexpr std::chrono::milliseconds kNoticeTime{50};
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

struct FanOutEvents {
    // Called from the run's threads, never two at once.
    std::function<void(size_t index, const FanOutResult&)> started;
    std::function<void(size_t index, const FanOutResult&)> finished;
    // Output as it arrives, as far as it is kept (the limit's note
    // included), between `started` and `finished`: a command that runs
    // for minutes shows what it is doing.
    std::function<void(size_t index, std::string_view chunk)> output;
};

// Runs `job` on every server and returns when every server has finished
// (its threads are joined by then). Results are in the order of `servers`.
std::vector<FanOutResult> runFanOut(const std::vector<Server>& servers, const FanOutJob& job,
                                    const FanOutOptions& options, const FanOutEvents& events = {},
                                    FanOutCancel* cancel = nullptr);

// "waiting", "running", "exit N", "failed to connect", "timed out",
// "failed", "cancelled".
std::string fanOutStateText(const FanOutResult& result);

}  // namespace vx
