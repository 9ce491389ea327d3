// The exit's cancel switch: a dial that waits for a silent server's SSH
// greeting gives up as soon as remote work is cancelled, and no dial starts
// while it stays cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "remote/dial.h"
#include "remote/remote_cancel.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ResumeAfter {
    ~ResumeAfter() { resumeRemoteWork(); }
};

TEST(RemoteCancelTest, CancelEndsDialsUnderWayAndRefusesNewOnes) {
    ResumeAfter resume;
    const test::SilentLoopbackPort silent;
    const std::string address = "127.0.0.1:" + std::to_string(silent.port());
    ClientConfig cfg;
    cfg.user = "root";
    cfg.password = "secret";

    auto waiting = std::async(std::launch::async, [&] { return dialWithConfig(address, cfg); });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "the silent server did not hold the dial";
    const auto cancelled = Clock::now();
    cancelAllRemoteWork();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready) << "the dial went on after the cancel";
    EXPECT_LT(Clock::now() - cancelled, 1s);
    auto under = waiting.get();
    ASSERT_FALSE(under);
    EXPECT_TRUE(under.error().is(ErrorCode::Cancelled)) << under.error().what();

    auto later = dialWithConfig(address, cfg);
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().is(ErrorCode::Cancelled)) << later.error().what();

    resumeRemoteWork();
    cfg.handshakeTimeout = 200ms;
    auto resumed = dialWithConfig(address, cfg);
    ASSERT_FALSE(resumed);
    EXPECT_TRUE(resumed.error().is(ErrorCode::Timeout)) << "dials run again: " << resumed.error().what();
}

}  // namespace
}  // namespace vx
