// What becomes of background work whose page was left before it ended: a
// change the user asked for is always reported (a failure as an error
// dialog on the window, a success in the window's status line), while a
// load of a page no longer shown is only logged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "support/gui_wait.h"
#include "ui/admin_page.h"
#include "ui/app_activity.h"
#include "ui/background_work.h"
#include "ui/dialogs.h"
#include "ui/window_status.h"

namespace vx {
namespace {

// Checks what becomes of an AdminPage job's outcome, depending on whether the page is still shown
// when the job ends. The tests that leave a page hold its job on a latch, close or destroy the
// page, open the latch and settle the background work, so the outcome surely comes after the
// leaving. The fixture turns dialogs into "title: text" strings and gives the window a status
// label; the checks read both, along with flags set by the page's callbacks. Background work is
// shared by the whole process, so the last test, which ends it, has to open it again.
class AdminPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        statusLine_ = new QLabel("idle", &window_);
        // The label is not handed to the page; its object name is what marks it as the window's
        // status line.
        statusLine_->setObjectName(kWindowStatusName);
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back((title + ": " + text).toStdString());
        });
    }
    void TearDown() override {
        // Work has to settle while the interceptor is still in place, or a late failure would ask
        // for a dialog that nothing catches.
        test::settleBackgroundWork();
        setDialogInterceptor({});
    }

    QWidget window_;
    // Owned by window_ as its Qt child, so it is not deleted here.
    QLabel* statusLine_ = nullptr;
    std::vector<std::string> dialogs_;
};

// Close keeps the AdminPage object alive but closed, Destroy deletes it; an outcome must cope with
// both.
enum class Leave { Close, Destroy };

TEST_F(AdminPageTest, ChangeFinishingAfterThePageWasLeftIsReportedOnTheWindow) {
    struct Case {
        const char* name;
        Leave leave;
        bool ok;
        std::vector<std::string> wantDialogs;
        std::string wantStatus;
    } cases[] = {
        {"failure, page closed", Leave::Close, false, {"Error: Restart nginx on root@web: unit not found"}, "idle"},
        {"failure, page gone", Leave::Destroy, false, {"Error: Restart nginx on root@web: unit not found"}, "idle"},
        {"success, page closed", Leave::Close, true, {}, "Restart nginx on root@web: done"},
        {"success, page gone", Leave::Destroy, true, {}, "Restart nginx on root@web: done"},
    };
    for (const auto& c : cases) {
        dialogs_.clear();
        statusLine_->setText("idle");
        auto page = std::make_unique<AdminPage>(&window_);
        // The job holds its own reference to the latch and a copy of c.ok, so it needs nothing
        // from the page once that is gone.
        auto release = std::make_shared<std::latch>(1);
        bool calledBack = false;
        page->runAction(
            "nginx", "Restart nginx on root@web",
            [release, ok = c.ok]() -> Status {
                // Blocks on a worker thread until the test has left the page.
                release->wait();
                if (!ok) return fail(ErrorCode::Remote, "unit not found");
                return {};
            },
            [&] { calledBack = true; }, [&](const Error&) { calledBack = true; });
        // Leaving comes before the latch opens; the other way round the job could end on a shown
        // page and rightly call its callbacks.
        if (c.leave == Leave::Close) page->close();
        else page.reset();
        release->count_down();
        test::settleBackgroundWork();
        EXPECT_FALSE(calledBack) << c.name << ": the page's own callbacks belong to a page that is shown";
        // A failure reads "Error: ", the action's label, then the error's message, while the
        // status line stays at the "idle" set above.
        EXPECT_EQ(dialogs_, c.wantDialogs) << c.name;
        EXPECT_EQ(statusLine_->text().toStdString(), c.wantStatus) << c.name;
    }
}

// A success with a warning asks the user to act: a dialog on the window.
TEST_F(AdminPageTest, WarningOfAChangeFinishingAfterThePageWasLeftIsShownOnTheWindow) {
    for (Leave leave : {Leave::Close, Leave::Destroy}) {
        dialogs_.clear();
        statusLine_->setText("idle");
        auto page = std::make_unique<AdminPage>(&window_);
        auto release = std::make_shared<std::latch>(1);
        bool calledBack = false;
        page->runWarnedAction(
            "ann", "Delete user on root@web",
            [release]() -> Result<std::string> {
                release->wait();
                // A string result means the change was made but left something to tell, so it
                // counts neither as a plain success nor as an error.
                return std::string("home folder /home/ann left");
            },
            [&](const std::string&) { calledBack = true; }, [&](const Error&) { calledBack = true; });
        if (leave == Leave::Close) page->close();
        else page.reset();
        release->count_down();
        test::settleBackgroundWork();
        EXPECT_FALSE(calledBack);
        EXPECT_EQ(dialogs_, std::vector<std::string>{"Warning: Delete user on root@web: home folder /home/ann left"});
        // The status line only notes that there was a warning; its text is in the dialog.
        EXPECT_EQ(statusLine_->text(), "Delete user on root@web: done with a warning");
    }
}

TEST_F(AdminPageTest, LoadFinishingAfterThePageWasLeftIsOnlyLogged) {
    for (Leave leave : {Leave::Close, Leave::Destroy}) {
        dialogs_.clear();
        auto page = std::make_unique<AdminPage>(&window_);
        auto release = std::make_shared<std::latch>(1);
        bool calledBack = false;
        page->runAsync<int>(
            [release]() -> Result<int> {
                release->wait();
                // Unlike a failed change, this error must reach neither the dialogs nor the status
                // line.
                return fail(ErrorCode::Connect, "connect to root@web: refused");
            },
            [&](int) { calledBack = true; }, [&](const Error&) { calledBack = true; });
        if (leave == Leave::Close) page->close();
        else page.reset();
        release->count_down();
        test::settleBackgroundWork();
        EXPECT_FALSE(calledBack);
        // The streamed front() is evaluated only when the check fails, that is when the list has
        // an entry, so an empty list is fine here.
        EXPECT_TRUE(dialogs_.empty()) << dialogs_.front();
        EXPECT_EQ(statusLine_->text(), "idle");
    }
}

TEST_F(AdminPageTest, OutcomesOfAShownPageGoToItsCallbacks) {
    AdminPage page(&window_);
    std::vector<std::string> seen;
    page.runAction("a", "Change a", [] { return Status{}; }, [&] { seen.push_back("action ok"); },
                   [&](const Error& e) { seen.push_back("action " + e.what()); });
    page.runAction("b", "Change b", []() -> Status { return fail("refused"); }, [&] { seen.push_back("b ok"); },
                   [&](const Error& e) { seen.push_back("action " + e.what()); });
    page.runWarnedAction("c", "Change c", [] { return Result<std::string>("partly"); },
                         [&](const std::string& warning) { seen.push_back("warned " + warning); },
                         [&](const Error& e) { seen.push_back("action " + e.what()); });
    page.runAsync<int>([] { return Result<int>(fail("down")); }, [&](int) { seen.push_back("load ok"); },
                       [&](const Error& e) { seen.push_back("load " + e.what()); });
    test::settleBackgroundWork();
    // The jobs may end in any order, so the outcomes are sorted before they are compared.
    std::ranges::sort(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"action ok", "action refused", "load down", "warned partly"}));
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_EQ(statusLine_->text(), "idle");
}

TEST_F(AdminPageTest, LongRunsLeaveTheLoadThreadsFreeAndNothingStartsOnceTheExitBegan) {
    // The jobs below capture locals by reference, so each must have ended or been dropped before
    // this test returns.
    AdminPage page(&window_);
    // Long runs beyond the number of load threads: loads still start.
    const int runs = backgroundPool(WorkLane::Load).maxThreadCount() + 2;
    std::latch release(1);
    std::atomic<int> started{0};
    for (int i = 0; i < runs; ++i)
        page.runLongAction("run" + std::to_string(i), "", [&]() -> Status {
            ++started;
            release.wait();
            return {};
        }, {}, {});
    bool loaded = false;
    page.runAsync<int>([] { return 1; }, [&](int) { loaded = true; }, {});
    // The latch is still closed, so no long run can have ended to make room for this load.
    EXPECT_TRUE(test::waitFor([&] { return loaded; }, 10000)) << "a load queued behind the long runs";
    EXPECT_TRUE(test::waitFor([&] { return started == runs; }, 10000)) << started << " of " << runs << " runs started";
    release.count_down();
    test::settleBackgroundWork();

    // A change that ends while the app closes is logged, never a dialog.
    std::latch hold(1);
    {
        AdminPage leaving(&window_);
        leaving.runLongAction("upgrade", "Upgrade on web", [&]() -> Status {
            hold.wait();
            return fail(ErrorCode::Cancelled, "cancelled: the application is closing");
        }, {}, {});
        leaving.close();
        // The held job outlasts the 50 ms, hence false; the call also begins the exit, which is
        // the state the job's failure must meet.
        EXPECT_FALSE(finishBackgroundWork(std::chrono::milliseconds(50)));
        hold.count_down();
        // Waits on the pools themselves, then lets this thread handle whatever outcome the job
        // posted to it.
        for (WorkLane lane : {WorkLane::Load, WorkLane::Long}) backgroundPool(lane).waitForDone(5000);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(dialogs_.empty()) << dialogs_.front();

    // Nothing is running any more, so this time the wait succeeds.
    ASSERT_TRUE(finishBackgroundWork(std::chrono::seconds(1)));
    bool ran = false;
    // Work handed over after the exit began is dropped: its body does not run and it adds nothing
    // to the activity count.
    page.runAsync<int>([&ran] { ran = true; return 1; }, {}, {});
    page.runLongAction("late", "", [&ran]() -> Status { ran = true; return {}; }, {}, {});
    EXPECT_EQ(appActivityCount(), 0) << "dropped work still counts as running";
    // Gives a job that was wrongly started time to end before its flag is read.
    for (WorkLane lane : {WorkLane::Load, WorkLane::Long}) backgroundPool(lane).waitForDone(1000);
    EXPECT_FALSE(ran);
    // Later tests in this process need background work to start again.
    openBackgroundWork();
}

}  // namespace
}  // namespace vx
