#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "ui/activity_indicator.h"
#include "ui/app_activity.h"
#include "support/queued_calls.h"

namespace vx {
namespace {

// Every test starts and ends with no receiver and a zero count.
class ActivityTest : public ::testing::Test {
protected:
    void TearDown() override {
        setAppActivityHandler(nullptr);
        ASSERT_EQ(appActivityCount(), 0);
    }
};

TEST_F(ActivityTest, EndingTwiceLowersTheCountOnce) {
    std::vector<bool> seen;
    setAppActivityHandler([&](bool active) { seen.push_back(active); });
    auto a = beginAppActivity();
    auto b = beginAppActivity();
    EXPECT_EQ(appActivityCount(), 2);
    a();
    a();
    auto copy = a;  // copies share the once-flag
    copy();
    EXPECT_EQ(appActivityCount(), 1);
    b();
    EXPECT_EQ(appActivityCount(), 0);
    // Registration (false), two begins, one effective end of a, end of b.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true, true, false}));
}

TEST_F(ActivityTest, RegisteringWhileActivitiesRunReportsActiveAtOnce) {
    auto a = beginAppActivity();
    auto b = beginAppActivity();
    bool last = false;
    int calls = 0;
    setAppActivityHandler([&](bool active) {
        last = active;
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(last);
    a();
    EXPECT_TRUE(last);
    b();
    EXPECT_FALSE(last);
}

TEST_F(ActivityTest, CountNeverNegativeAndScopeEnds) {
    { AppActivityScope scope; EXPECT_EQ(appActivityCount(), 1); }
    EXPECT_EQ(appActivityCount(), 0);
    AppActivityEnd stray;  // an end that was never begun
    stray();
    EXPECT_EQ(appActivityCount(), 0);
}

TEST_F(ActivityTest, ManyThreadsBalanceToZero) {
    std::atomic<int> calls{0};
    setAppActivityHandler([&](bool) { calls.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                auto end = beginAppActivity();
                end();
                end();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(appActivityCount(), 0);
    EXPECT_EQ(calls.load(), 1 + 8 * 500 * 2);
}

TEST_F(ActivityTest, LampFollowsActivityFromAnyThreadAndBlinks) {
    ActivityLight lamp;
    setAppActivityHandler(lamp.activityReceiver());
    EXPECT_EQ(lamp.fill(), ActivityLight::kIdleFill);

    AppActivityEnd end;
    std::thread worker([&] { end = beginAppActivity(); });
    worker.join();
    EXPECT_TRUE(lamp.isActive());
    QCoreApplication::processEvents();  // the repaint is queued to this thread
    EXPECT_EQ(lamp.fill(), ActivityLight::kActiveFill);

    // While active the circle alternates every 350 ms (waited for, not
    // slept: a busy machine may sleep past the next change too).
    const bool before = lamp.circleVisible();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lamp.circleVisible() != before; }, 3000));

    end();
    QCoreApplication::processEvents();
    EXPECT_EQ(lamp.fill(), ActivityLight::kIdleFill);
    EXPECT_TRUE(lamp.circleVisible());

    lamp.close();
    lamp.close();  // harmless
    EXPECT_TRUE(lamp.isClosed());
}

TEST_F(ActivityTest, ReceiverOutlivingTheLampPostsNothing) {
    std::function<void(bool)> receiver;
    {
        ActivityLight lamp;
        receiver = lamp.activityReceiver();
        test::QueuedCallCounter live;
        receiver(true);  // a live lamp gets its repaint queued
        QCoreApplication::processEvents();
        EXPECT_EQ(live.count(), 1);
        EXPECT_EQ(lamp.fill(), ActivityLight::kActiveFill);
    }
    test::QueuedCallCounter gone;
    std::thread worker([&] { receiver(false); });  // as a runner thread ending late
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(gone.count(), 0) << "a repaint was posted for a lamp that no longer exists";
}

}  // namespace
}  // namespace vx
