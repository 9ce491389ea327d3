/*
 * Runs one job on a list of servers with a small pool of threads and gathers one result per
 * server. Each worker takes the next index from a shared counter, dials, attaches the connection
 * to the watchdog's set, runs the command, detaches, and records how it ended. The watchdog shares
 * only that set with the workers and ends overdue or cancelled commands by closing their
 * connections, so a worker learns of a timeout from a failed run plus what detach returns. Event
 * callbacks from all workers pass through one mutex.
 */
#include "remote/fanout.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/logger.h"
#include "common/text.h"
#include "remote/connection.h"
#include "remote/dial.h"
#include "remote/remote_cancel.h"
#include "remote/runners.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// The connections of the servers now running, each with its deadline. A
// watchdog thread closes a connection whose time is up, or all of them
// when the run is cancelled: a blocked read on a closed connection fails
// at once, which is the only way to stop a command that never ends.
class LiveSet {
public:
    // The thread starts in the constructor body, once the mutex, the condition variable and the
    // entries exist, because watch() uses them at once.
    LiveSet(size_t count, const FanOutCancel* cancel) : entries_(count), cancel_(cancel) {
        watchdog_ = std::thread([this] { watch(); });
    }
    ~LiveSet() {
        {
            // Setting the flag under the mutex means the watchdog cannot miss the notify between
            // testing stop_ and starting to wait, which would delay the join until its next wake.
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        watchdog_.join();
    }

    // Takes no lock, so watch() can call it while holding mu_ and the dial can poll it. A null
    // cancel_ leaves only the process-wide check.
    bool cancelled() const { return (cancel_ && cancel_->cancelled()) || remoteWorkCancelled(); }

    void attach(size_t index, const std::shared_ptr<SshConnection>& conn, Clock::time_point deadline) {
        {
            std::lock_guard lock(mu_);
            entries_[index] = Entry{conn, deadline, true, false};
        }
        // Wakes the watchdog so that it takes the new deadline into account for its next wait.
        cv_.notify_all();
    }
    // Forgets the connection; true when its time ran out while attached.
    bool detach(size_t index) {
        std::lock_guard lock(mu_);
        entries_[index].live = false;
        entries_[index].conn.reset();
        // Still readable after live is cleared, since the watchdog sets timedOut when it picks the
        // entry for closing.
        return entries_[index].timedOut;
    }

private:
    struct Entry {
        // Weak, so the set does not keep a connection alive; the watchdog takes a strong reference
        // just for the close.
        std::weak_ptr<SshConnection> conn;
        Clock::time_point deadline;
        bool live = false;
        bool timedOut = false;
    };

    void watch() {
        std::unique_lock lock(mu_);
        while (!stop_) {
            const bool cancelAll = cancelled();
            // Sleeps at most kNoticeTime, because cancelling does not signal cv_ and must be
            // noticed by polling. A nearer deadline shortens the wait: one 20 ms away wakes it
            // after 20 ms, not 50.
            auto wake = Clock::now() + FanOutCancel::kNoticeTime;
            std::vector<std::shared_ptr<SshConnection>> due;
            for (auto& e : entries_) {
                if (!e.live) continue;
                if (cancelAll || Clock::now() >= e.deadline) {
                    // Clearing live keeps a later pass from closing the same connection again.
                    // When cancel and deadline coincide, the entry counts as cancelled, not timed
                    // out.
                    e.live = false;
                    e.timedOut = !cancelAll;
                    if (auto conn = e.conn.lock()) due.push_back(std::move(conn));
                } else {
                    wake = std::min(wake, e.deadline);
                }
            }
            if (!due.empty()) {
                lock.unlock();  // closing wakes the channel's reader, which may detach
                for (auto& conn : due) conn->close();
                lock.lock();
                // Entries and stop_ may have changed while the lock was released, so everything is
                // checked again before waiting.
                continue;
            }
            cv_.wait_until(lock, wake);
        }
    }

    std::mutex mu_;  // guards entries_ and stop_; never held while closing
    std::condition_variable cv_;
    std::vector<Entry> entries_;
    bool stop_ = false;
    const FanOutCancel* cancel_;
    std::thread watchdog_;
};

// Keeps output up to the limit and says once that the rest was dropped.
void appendLimited(FanOutResult& r, std::string_view chunk, size_t limit, bool& truncated) {
    if (truncated) return;
    // With a limit of 10, 8 bytes kept and a chunk of 5, room is 2: two bytes are added, then the
    // note. A chunk that fits exactly adds no note; the next non-empty one does. The note itself
    // goes beyond the limit.
    size_t room = limit > r.output.size() ? limit - r.output.size() : 0;
    r.output.append(chunk.substr(0, room));
    if (chunk.size() > room) {
        truncated = true;
        r.output += strprintf("\n[output cut at %zu bytes]\n", limit);
    }
}

class Runner {
public:
    Runner(const std::vector<Server>& servers, const FanOutJob& job, const FanOutOptions& options,
           const FanOutEvents& events, const FanOutCancel* cancel)
        : job_(job), options_(options), events_(events), live_(servers.size(), cancel) {
        // All results exist before a worker starts and the vector is not resized afterwards, so
        // references into it stay valid across threads.
        results_.reserve(servers.size());
        for (const auto& s : servers) results_.push_back(FanOutResult{.server = s});
    }

    std::vector<FanOutResult> run() {
        // A parallel of 0 or less becomes 1, and more than the number of servers is cut to it: 16
        // with 3 servers starts 3 threads. An empty list starts none.
        const size_t workers = std::clamp<size_t>(static_cast<size_t>(std::max(options_.parallel, 1)), 1,
                                                  std::max<size_t>(results_.size(), 1));
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers && w < results_.size(); ++w)
            threads.emplace_back([this] {
                // The atomic increment hands each index to exactly one worker, so a slow server
                // holds up one thread while the others go on.
                for (size_t i; (i = next_++) < results_.size();) runOne(i);
            });
        for (auto& t : threads) t.join();
        return std::move(results_);
    }

private:
    void emit(const std::function<void(size_t, const FanOutResult&)>& fn, size_t index) {
        if (!fn) return;
        // Held during the callback, so a slow callback also holds up other servers' events.
        std::lock_guard lock(eventsMu_);
        fn(index, results_[index]);
    }

    void emitOutput(size_t index, std::string_view chunk) {
        if (!events_.output) return;
        std::lock_guard lock(eventsMu_);
        events_.output(index, chunk);
    }

    // Fills in the outcome before emitting, so the callback sees the final result. The duration
    // counts from began and so includes the dial.
    void finish(size_t index, FanOutState state, std::string error, Clock::time_point began) {
        FanOutResult& r = results_[index];
        r.state = state;
        r.error = std::move(error);
        r.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        emit(events_.finished, index);
    }

    void runOne(size_t index) {
        FanOutResult& r = results_[index];
        const auto began = Clock::now();
        // A server skipped this way gets a finished event without a started one.
        if (live_.cancelled()) return finish(index, FanOutState::Cancelled, "cancelled before it started", began);
        r.state = FanOutState::Running;
        emit(events_.started, index);

        // A command elevated runs as a one-line script of the root shell.
        const std::string script = job_.script.empty() && job_.elevated ? job_.command + "\n" : job_.script;
        if (job_.elevated) {
            // Refused before dialling: no server is contacted for nothing.
            if (auto el = elevatedCommand(r.server, script); !el)
                return finish(index, FanOutState::Failed, el.error().what(), began);
        }
        // Counted from before the dial: with a 60 s limit, a dial that takes 10 s leaves 50 s for
        // the command.
        const auto deadline = began + options_.timeout;
        auto conn = dialSSHClient(r.server, false, DialLimits{deadline, [this] { return live_.cancelled(); }});
        if (!conn) {
            const Error& e = conn.error();
            // Cancellation is tested first because it also makes the dial fail. The clock test
            // catches a dial that ran out of time but reported another error code.
            FanOutState state = live_.cancelled()                                     ? FanOutState::Cancelled
                                : e.is(ErrorCode::Timeout) || Clock::now() >= deadline ? FanOutState::TimedOut
                                                                                       : FanOutState::ConnectFailed;
            return finish(index, state, e.what(), began);
        }
        r.reached = true;
        live_.attach(index, *conn, deadline);
        bool truncated = false;
        auto sink = [&](std::string_view chunk, bool) {
            // Only the newly kept tail is passed on, including the cut note; once truncated,
            // nothing more is emitted. The view points into r.output, and a later append may move
            // that buffer, so a callback must copy what it wants to keep.
            const size_t kept = r.output.size();
            appendLimited(r, chunk, options_.outputLimit, truncated);
            if (r.output.size() > kept) emitOutput(index, std::string_view(r.output).substr(kept));
        };
        // A non-empty script wins over command. For elevated jobs, script already holds the
        // command as one line if no script was given.
        Result<int> rc = job_.elevated    ? runElevatedScriptOn(**conn, r.server, script, sink)
                         : script.empty() ? runCommandOn(**conn, job_.command, "", sink)
                                          : runCommandOn(**conn, "sh", script, sink);
        // Detaching before the close takes the connection away from the watchdog and fetches its
        // verdict, which tells a timeout from other failures.
        const bool timedOut = live_.detach(index);
        (*conn)->close();
        // A command that delivered its status counts as exited, even if the deadline passed at the
        // same moment.
        if (rc) {
            r.exitStatus = *rc;
            return finish(index, FanOutState::Exited, "", began);
        }
        if (timedOut)
            return finish(index, FanOutState::TimedOut,
                          strprintf("no end within %.0f s", options_.timeout.count() / 1000.0), began);
        if (live_.cancelled()) return finish(index, FanOutState::Cancelled, "cancelled", began);
        finish(index, FanOutState::Failed, rc.error().what(), began);
    }

    const FanOutJob& job_;
    const FanOutOptions& options_;
    const FanOutEvents& events_;
    std::vector<FanOutResult> results_;  // each written by the one thread running it
    std::atomic<size_t> next_{0};
    std::mutex eventsMu_;  // one event at a time
    // Declared last, so it is destroyed first and its watchdog is joined while the other members
    // still exist.
    LiveSet live_;
};

}  // namespace

std::vector<FanOutResult> runFanOut(const std::vector<Server>& servers, const FanOutJob& job,
                                    const FanOutOptions& options, const FanOutEvents& events, FanOutCancel* cancel) {
    appLogf("runFanOut: start servers=%zu parallel=%d timeoutMs=%lld elevated=%s", servers.size(), options.parallel,
            static_cast<long long>(options.timeout.count()), boolText(job.elevated));
    // The temporary Runner lives to the end of this statement, so the watchdog is joined before
    // the results are counted.
    auto results = Runner(servers, job, options, events, cancel).run();
    size_t exited = std::count_if(results.begin(), results.end(),
                                  [](const FanOutResult& r) { return r.state == FanOutState::Exited; });
    appLogf("runFanOut: done servers=%zu exited=%zu", results.size(), exited);
    return results;
}

std::string fanOutStateText(const FanOutResult& result) {
    switch (result.state) {
        case FanOutState::Waiting: return "waiting";
        case FanOutState::Running: return "running";
        case FanOutState::Exited: return "exit " + std::to_string(result.exitStatus);
        case FanOutState::ConnectFailed: return "failed to connect";
        case FanOutState::TimedOut: return "timed out";
        case FanOutState::Failed: return "failed";
        case FanOutState::Cancelled: return "cancelled";
    }
    return "";
}

}  // namespace vx
