// Which ended shells come back, which failed attempts are tried again, the
// backoff schedule, and the interruptible pause between attempts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "remote/reconnect_policy.h"
#include "remote/reconnect_wait.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The order of the rules matters: closedHere wins over everything, and a Cancelled error counts as
// closed here too. After that a stored exit status or a successful pump means Exited, and what
// remains is Lost, including errors of no particular kind.
TEST(ReconnectPolicy, ShellEndIsADropOnlyWhenTheLinkBroke) {
    const Status ok;
    const Status exitedWith3 = fail(ErrorCode::Remote, "remote shell exited with status 3");
    // Has the same error code as exitedWith3. Only the missing exit status tells a killed shell,
    // which is Lost, from one that ended with status 3.
    const Status signalled = fail(ErrorCode::Remote, "remote shell exited without exit status");
    const Status eof = fail(ErrorCode::ConnectionLost, "read output: connection lost (eof)");
    const Status frozen =
        fail(ErrorCode::ConnectionLost, "connection lost: 127.0.0.1:22 stopped answering (no reply to a keepalive in 20 s)");
    const Status closed = fail(ErrorCode::ConnectionLost, "shell closed");
    const Status cancelled = fail(ErrorCode::Cancelled, "cancelled: the application is closing");
    const Status odd = fail(ErrorCode::Generic, "read output: ssh error");
    struct Case {
        const char* name;
        // Refers to the statuses declared above, which outlive the table.
        const Status& pump;
        std::optional<int> exitStatus;
        bool closedHere;
        ShellEnd want;
    } cases[] = {
        {"exit 0", ok, 0, false, ShellEnd::Exited},
        {"exit 3 (an exit on purpose whatever its status)", exitedWith3, 3, false, ShellEnd::Exited},
        {"status 0 without a stored status", ok, std::nullopt, false, ShellEnd::Exited},
        {"killed by a signal (a server going down)", signalled, std::nullopt, false, ShellEnd::Lost},
        {"connection dropped", eof, std::nullopt, false, ShellEnd::Lost},
        {"peer stopped answering keepalives", frozen, std::nullopt, false, ShellEnd::Lost},
        {"some other failure of the link", odd, std::nullopt, false, ShellEnd::Lost},
        {"closed by the view", closed, std::nullopt, true, ShellEnd::ClosedHere},
        {"closed here although a status came", ok, 0, true, ShellEnd::ClosedHere},
        {"closed here while the link broke", eof, std::nullopt, true, ShellEnd::ClosedHere},
        {"the app's exit", cancelled, std::nullopt, false, ShellEnd::ClosedHere},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyShellEnd(c.pump, c.exitStatus, c.closedHere), c.want) << c.name;
}

// The message is the same in every row, so the code alone decides. Retried codes include the
// unspecific Generic, Remote and Io, while refused logins, host key problems, local key or input
// errors and a cancel end the attempts.
TEST(ReconnectPolicy, OnlyFailuresAnotherTryCanChangeAreRetried) {
    struct Case {
        ErrorCode code;
        bool retry;
    } cases[] = {
        {ErrorCode::Connect, true},        {ErrorCode::Timeout, true},         {ErrorCode::ConnectionLost, true},
        {ErrorCode::Generic, true},        {ErrorCode::Remote, true},          {ErrorCode::Io, true},
        {ErrorCode::HostKeyChanged, false}, {ErrorCode::HostKeyRevoked, false}, {ErrorCode::Auth, false},
        {ErrorCode::NoLocalKey, false},    {ErrorCode::Crypto, false},         {ErrorCode::Validation, false},
        {ErrorCode::Cancelled, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worthRetrying(Error(c.code, "x")), c.retry) << static_cast<int>(c.code);
}

// Attempts count from 1, and 0 is treated like 1. The delays run 1, 2, 4, 8 and 16 seconds, then
// 30 where doubling would give 32. Attempt 1000 still gets 30 s, so a large count neither
// overflows nor runs past the schedule.
TEST(ReconnectPolicy, BackoffDoublesUpToThirtySeconds) {
    const ReconnectBackoff standard;
    struct Case {
        int attempt;
        std::chrono::milliseconds want;
    } cases[] = {{0, 1s}, {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 30s}, {7, 30s}, {1000, 30s}};
    for (const auto& c : cases) EXPECT_EQ(standard.delayBefore(c.attempt), c.want) << c.attempt;

    const ReconnectBackoff shortened({10ms, 20ms});
    EXPECT_EQ(shortened.delayBefore(1), 10ms);
    // Past the end of a custom list its last delay repeats: attempt 9 with two delays gets the
    // second.
    EXPECT_EQ(shortened.delayBefore(9), 20ms);
    // An empty list has no last delay to repeat, and gives no pause.
    EXPECT_EQ(ReconnectBackoff(ReconnectBackoff::Delays{}).delayBefore(3), 0ms);
}

// Elapsed after the delay; a wake before or during a wait ends it at once;
// stop ends this and every later wait until reset; the exit's switch ends
// a long wait within about one slice.
TEST(ReconnectWaitTest, EndsOnTimeOrEarlyForAReason) {
    using Clock = std::chrono::steady_clock;
    // Returns the outcome together with the time taken. The steady clock keeps a change of the
    // system time from distorting the measurement.
    auto timed = [](auto fn) {
        const auto t0 = Clock::now();
        auto outcome = fn();
        return std::make_pair(outcome, Clock::now() - t0);
    };
    {
        ReconnectWait w([] { return false; });
        auto [outcome, took] = timed([&] { return w.wait(30ms); });
        EXPECT_EQ(outcome, ReconnectWait::Outcome::Elapsed);
        // Only a lower bound, because a busy machine may return late but the wait must not end
        // early.
        EXPECT_GE(took, 30ms);
    }
    {
        ReconnectWait w([] { return false; });
        w.wake();  // before the wait: the next one returns at once, once
        EXPECT_EQ(w.wait(10s), ReconnectWait::Outcome::Woken);
        // The first wait used up the wake, so this one runs its full time.
        EXPECT_EQ(w.wait(10ms), ReconnectWait::Outcome::Elapsed);
        std::thread waker([&] {
            std::this_thread::sleep_for(50ms);
            w.wake();
        });
        auto [outcome, took] = timed([&] { return w.wait(30s); });
        waker.join();
        EXPECT_EQ(outcome, ReconnectWait::Outcome::Woken);
        // The limit lies far above the 50 ms before the wake, to tolerate a slow machine, and far
        // below the 30 s of a wait that missed it.
        EXPECT_LT(took, 5s);
    }
    {
        ReconnectWait w([] { return false; });
        std::thread stopper([&] {
            std::this_thread::sleep_for(50ms);
            w.stop();
        });
        auto [outcome, took] = timed([&] { return w.wait(30s); });
        stopper.join();
        EXPECT_EQ(outcome, ReconnectWait::Outcome::Stopped);
        EXPECT_LT(took, 5s);
        EXPECT_TRUE(w.stopped());
        // Leaves a wake pending while stopped. The next wait must still report Stopped, and reset
        // must clear the wake along with the stop, or the last wait would return Woken instead of
        // running its 10 ms.
        w.wake();
        EXPECT_EQ(w.wait(10s), ReconnectWait::Outcome::Stopped) << "stopped outranks a wake";
        w.reset();
        EXPECT_FALSE(w.stopped());
        EXPECT_EQ(w.wait(10ms), ReconnectWait::Outcome::Elapsed) << "reset drops the pending wake too";
    }
    {
        std::atomic<bool> exiting{false};
        ReconnectWait w([&] { return exiting.load(); });
        std::thread exit([&] {
            std::this_thread::sleep_for(50ms);
            exiting = true;  // nobody notifies the wait
        });
        // With no notification, the wait can end early only by calling the predicate again while
        // it sleeps. One long sleep of 30 s would break the limit below.
        auto [outcome, took] = timed([&] { return w.wait(30s); });
        exit.join();
        // The exit switch gives the same outcome as stop(), so a caller handles both in one way.
        EXPECT_EQ(outcome, ReconnectWait::Outcome::Stopped);
        EXPECT_LT(took, 5s);
    }
}

}  // namespace
}  // namespace vx
