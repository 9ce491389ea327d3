// The failure banner and the load path that feeds it: a failed load shows
// the reason in plain words at the top of the page, with the technical
// text behind Details, opens no dialog, and Retry runs the load again; a
// load that works hides the banner.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <string>
#include <vector>

#include "support/gui_wait.h"
#include "ui/admin_page.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/theme.h"

namespace vx {
namespace {

// Follows a failure from a background load, or from an Error given directly, to the words the
// banner shows. The first test goes through AdminPage: runLoad delivers an outcome, the banner
// shows or hides, and its Retry button calls the load function again. The other two build the
// banner with addTo and call its show and clear methods themselves. This server is the one the
// reasons speak of, and its host carries a port, "web:2222", as the expected texts do.
Server web() {
    Server s;
    s.id = 3;
    s.host = "web:2222";
    s.username = "deploy";
    return s;
}

class FailureBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back((title + ": " + text).toStdString());
        });
        // Two widgets are in the layout before any banner, so finding the banner at index 0 proves
        // it was put in front and not appended.
        box_ = new QVBoxLayout(&page_);
        box_->addWidget(new QLabel("header"));
        box_->addWidget(new QLabel("list"), 1);
    }
    void TearDown() override {
        // Loads must end before the interceptor goes, so that a dialog opened by a late failure is
        // still caught.
        test::settleBackgroundWork();
        setDialogInterceptor({});
    }

    QWidget page_;
    // Owned by page_, as are the widgets added to it.
    QVBoxLayout* box_ = nullptr;
    std::vector<std::string> dialogs_;
};

TEST_F(FailureBannerTest, AFailedLoadShowsTheBannerAndRetryLoadsAgain) {
    AdminPage page(&page_);
    std::atomic<int> loads = 0;
    // One outcome for each attempt: refused, then timed out, then the value 42. A fourth load
    // would index past the end.
    std::vector<Result<int>> outcomes = {
        fail(ErrorCode::Connect, "connect to deploy@web: dial tcp web:2222: connect: Connection refused"),
        fail(ErrorCode::Timeout, "connect to deploy@web: ssh handshake or authentication timed out"),
        42,
    };
    std::vector<std::string> seen;
    std::function<void()> load = [&] {
        // Chosen here, before the job starts, and copied into it, so the job's own ++loads cannot
        // shift the choice: with loads at 1 the second outcome is taken.
        const Result<int> outcome = outcomes[static_cast<size_t>(loads.load())];
        page.runLoad<int>([&loads, outcome] {
            ++loads;
            return outcome;
        }, [&](int v) { seen.push_back("ok " + std::to_string(v)); },
           [&](const Error& e) { seen.push_back("failed " + e.message); });
    };
    FailureBanner* banner = page.addFailureBanner(box_, web(), [&] { load(); });
    ASSERT_EQ(box_->indexOf(banner), 0) << "the banner sits at the top of the page";
    EXPECT_EQ(banner->objectName(), "failureBanner");
    // The page itself is not shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() asks whether the banner would show along with the page.
    EXPECT_FALSE(banner->isVisibleTo(&page_)) << "hidden until something failed";

    load();
    test::settleBackgroundWork();
    EXPECT_TRUE(banner->isVisibleTo(&page_));
    EXPECT_EQ(banner->reasonText(), "Connection refused on port 2222");
    EXPECT_EQ(banner->detailsText(), "connect to deploy@web: dial tcp web:2222: connect: Connection refused");
    EXPECT_TRUE(dialogs_.empty()) << "no dialog for a failed load: " << dialogs_.front();
    // The banner comes in addition to the failure callback, not instead of it.
    EXPECT_EQ(seen.size(), 1u) << "the page's own failure handler still runs";

    // The technical text only behind Details.
    auto* details = banner->findChild<QLabel*>("failureDetails");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isVisibleTo(banner));
    banner->detailsButton()->click();
    EXPECT_TRUE(details->isVisibleTo(banner));
    EXPECT_TRUE(banner->detailsShown());

    // Retry runs the load again; while it runs the button cannot be pressed twice.
    banner->retryButton()->click();
    // Checked before settling, while the outcome of the retry has not yet been handled on this
    // thread.
    EXPECT_FALSE(banner->retryButton()->isEnabled());
    EXPECT_EQ(banner->retryButton()->text(), "Retrying...");
    test::settleBackgroundWork();
    EXPECT_EQ(loads.load(), 2);
    EXPECT_TRUE(banner->isVisibleTo(&page_));
    // The second failure replaces the first one's reason in the same banner.
    EXPECT_EQ(banner->reasonText(), "No answer from web (timed out)");
    EXPECT_TRUE(banner->retryButton()->isEnabled());
    EXPECT_EQ(banner->retryButton()->text(), "Retry");

    banner->retryButton()->click();
    test::settleBackgroundWork();
    EXPECT_EQ(loads.load(), 3);
    EXPECT_FALSE(banner->isVisibleTo(&page_)) << "a load that worked hides it";
    EXPECT_EQ(seen.back(), "ok 42");
    EXPECT_TRUE(dialogs_.empty());
}

TEST_F(FailureBannerTest, DrawnInTheThemesErrorColour) {
    FailureBanner* banner = FailureBanner::addTo(box_, web(), {});
    banner->showFailure(Error(ErrorCode::Auth, "ssh: unable to authenticate"));
    EXPECT_EQ(banner->reasonText(), "Login failed for deploy");
    // Built from the theme's constant, so a change of the colour does not break the test; the rgba
    // form with alpha 255 must match the style sheet's text exactly.
    const QString red = QString("rgba(%1, %2, %3, 255)")
                            .arg(colors::kError.red())
                            .arg(colors::kError.green())
                            .arg(colors::kError.blue());
    EXPECT_TRUE(banner->styleSheet().contains("#failureReason { color: " + red)) << banner->styleSheet().toStdString();
    banner->clear();
    EXPECT_FALSE(banner->isVisibleTo(&page_));
}

TEST_F(FailureBannerTest, SeveralServersAreNamedOnePerLine) {
    FailureBanner* banner = FailureBanner::addTo(box_, web(), {});
    Server db = web();
    db.host = "db";
    db.username = "root";
    banner->showFailures({{web(), Error(ErrorCode::Connect, "dial tcp web:2222: connect: Connection refused")},
                          {db, Error(ErrorCode::Connect, "dial tcp db:22: lookup db: Name or service not known")}},
                         true);
    // With several servers each line begins with user@host, which the single-failure texts above
    // do without.
    EXPECT_EQ(banner->reasonText(), "deploy@web:2222: Connection refused on port 2222\nroot@db: Host name not found");
    // An empty list hides the banner again, just as clear() does.
    banner->showFailures({}, true);
    EXPECT_FALSE(banner->isVisibleTo(&page_)) << "nothing failed";
}

}  // namespace
}  // namespace vx
