// Every page on a server that cannot be reached: each shows the failure
// banner at its top with the reason in plain words, the technical text
// behind Details and a Retry button; no dialog opens and no status says
// "Ready". Retry runs the page's load again: once the server answers, the
// page fills and the banner goes away. The pages are opened through the
// real main window, as the user opens them. With VX_SCREENSHOT_DIR set
// (under Xvfb, QT_QPA_PLATFORM=xcb) each dead page is also saved there
// for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>

#include <cstdlib>
#include <functional>
#include <memory>

#include "admin/cron/scheduler_view.h"
#include "admin/firewall/firewall_view.h"
#include "admin/logs/log_view.h"
#include "admin/packages/software_view.h"
#include "admin/packages/tasks_view.h"
#include "admin/packages/update_view.h"
#include "admin/processes/processes_view.h"
#include "admin/services/services_view.h"
#include "admin/support/doubles_sshd.h"
#include "admin/system/system_view.h"
#include "admin/users/users_view.h"
#include "app/cloud_ui.h"
#include "app/page_registry.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/switchable_port.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/ssh_page.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;

// The cast gives null when the page is not a View, and the entries below use the result directly,
// so each entry must name the class its kind really builds.
template <class View>
View* as(PageView* v) {
    return dynamic_cast<View*>(v);
}

// A page and what it shows once its load worked.
struct PageCase {
    PageKind kind;
    // Polled again and again while the page loads, so it has to cope with a half-built page and
    // must not change anything.
    std::function<bool(PageView*, QWidget* content)> filled;
};

const std::vector<PageCase>& pageCases() {
    // Built on the first call and then shared. Both tests visit the pages in this order, in one
    // window per test.
    static const std::vector<PageCase> cases = {
        {PageKind::Ssh, [](PageView* v, QWidget*) { return shellViewOf(v) && shellViewOf(v)->isConnected(); }},
        {PageKind::FileSystem,
         [](PageView*, QWidget* c) {
             // The label may not exist yet while the page is being built, so a missing one counts
             // as not filled.
             auto* status = c->findChild<QLabel*>("browserStatus");
             return status && status->text() == "Ready";
         }},
        {PageKind::Services,
         [](PageView* v, QWidget*) { return as<ServicesView>(v)->listView()->model()->rowCount() > 0; }},
        {PageKind::Scheduler,
         [](PageView* v, QWidget*) { return as<SchedulerView>(v)->statusLabel()->text().endsWith("ready"); }},
        {PageKind::Processes,
         [](PageView* v, QWidget*) { return as<ProcessesView>(v)->listView()->model()->rowCount() > 0; }},
        {PageKind::Firewall,
         [](PageView* v, QWidget*) {
             // Both conditions are needed: a text that already has the summary but still says
             // "waiting" somewhere counts as loading.
             return as<FirewallView>(v)->statusLabel()->text().contains("open port row(s) across 1 server(s)") &&
                    !as<FirewallView>(v)->statusLabel()->text().contains("waiting");
         }},
        {PageKind::Users, [](PageView* v, QWidget*) { return as<UsersView>(v)->listView()->model()->rowCount() > 0; }},
        {PageKind::Software,
         [](PageView* v, QWidget*) { return as<SoftwareView>(v)->statusLabel()->text().endsWith("ready"); }},
        {PageKind::Tasks, [](PageView* v, QWidget*) { return as<TasksView>(v)->statusLabel()->text().endsWith("ready"); }},
        {PageKind::Update, [](PageView* v, QWidget*) { return as<UpdateView>(v)->statusLabel()->text() == "Ready"; }},
        {PageKind::System,
         [](PageView*, QWidget* c) { return c->findChild<QWidget*>("systemContent") != nullptr; }},
        {PageKind::LocalLog, [](PageView* v, QWidget*) { return !as<LocalLogView>(v)->files().empty(); }},
    };
    return cases;
}

class DeadServerE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from here with the pointers below still null; TearDown() runs all the
        // same.
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
        // The state paths given to the doubles lie in shared_, so that directory has to outlive
        // the server.
        auto s = test::startSshdWithDoubles(shared_, {"systemctl", "ufw"},
                                            {"VX_SYSTEMCTL_STATE=" + shared_.file("systemctl.state"),
                                             "VX_DOUBLE_STATE_DIR=" + shared_.path()});
        ASSERT_TRUE(s) << s.error().what();
        sshd_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        store_ = std::move(*store);
        // The callback captures this fixture, so TearDown() has to remove it before the fixture
        // dies. A dialog titled "Error" with the text "no route" is kept as "Error: no route".
        setDialogInterceptor([this](const QString& title, const QString& text) { dialogs_ << title + ": " + text; });
    }
    // Also runs after a skip or a failed assertion in SetUp(), hence the checks for null. The
    // order matters: views and their background work end first, then the window goes while its
    // store is still open, then the pooled connections close while the server still runs, and the
    // store, the home and the server follow.
    void TearDown() override {
        if (ui_) {
            ui_->closeActiveViews();
            settleBackgroundWork();
            ui_.reset();
        }
        setDialogInterceptor({});
        sharedBackgroundSSH().closeAll();
        if (store_) (void)store_->close();
        store_.reset();
        home_.reset();
        sshd_.reset();
    }

    // The main window with every page, on one stored server at `host`.
    void openWindow(const std::string& host) {
        const Server root = sshd_->rootServer(0);
        // The key and user name are the test server's own and only the address comes from the
        // caller, so a login works as soon as that address leads to the server.
        auto added = store_->addServer("dead-one", "", root.privateKey, host, root.username, "");
        ASSERT_TRUE(added) << added.error().what();
        ASSERT_TRUE(store_->updateServerKeyEnabled(added->id, true));
        PageRegistry pages = builtinPages();
        pages[PageKind::Ssh] = makeSshPage;
        // The sidebar's own checks stay quiet: only the pages dial here.
        StatusProbes offline{
            .checkConnection = [](const Server&) -> Status { return {}; },
            .ping = [](const Server&) { return std::string("-"); },
            .resolveIP = [](const Server& s) { return s.host; },
            .hostname = [](const Server&) { return std::string(); },
        };
        // Gives null unless the test program created a QApplication, and the next line
        // dereferences it.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        ui_ = std::make_unique<CloudUI>(*app, *store_, std::move(pages), CloudUI::CloseHooks{}, std::move(offline));
        ui_->setKeepShell(false);
        ui_->window()->resize(1400, 900);
        ui_->window()->show();
    }

    // Looked up afresh on each call, because the current content changes with the page. Null when
    // there is no content or it holds no such banner.
    FailureBanner* banner() const {
        return ui_->currentContent() ? ui_->currentContent()->findChild<FailureBanner*>("failureBanner") : nullptr;
    }
    // A banner that exists but is hidden, itself or through a parent inside the window, counts as
    // not shown.
    bool bannerShown() const { return banner() && banner()->isVisibleTo(ui_->window()); }

    // Opens the page and waits for its banner; checks what it says.
    void expectBanner(PageKind kind, const QString& reason) {
        ui_->menuButton(kind)->click();
        // A failed ASSERT leaves only this helper, so callers must check HasFatalFailure() before
        // they use the banner.
        ASSERT_TRUE(waitFor([&] { return bannerShown(); }, 40000)) << "no failure banner";
        // Work still running could change labels or open a dialog after the banner appears, so it
        // finishes before anything is read.
        settleBackgroundWork();
        FailureBanner* b = banner();
        EXPECT_EQ(b->reasonText().toStdString(), reason.toStdString()) << b->detailsText().toStdString();
        EXPECT_EQ(b->retryButton()->text(), "Retry");
        EXPECT_TRUE(b->retryButton()->isEnabled());
        // The banner sits at the top of the page, above everything else.
        QWidget* content = ui_->currentContent();
        // The banner's top left corner is translated into the content's coordinates: a y of 12
        // passes, 21 fails.
        EXPECT_LE(b->mapTo(content, QPoint(0, 0)).y(), 20);
        // The technical text is there, behind Details.
        EXPECT_FALSE(b->detailsText().isEmpty());
        EXPECT_FALSE(b->findChild<QLabel*>("failureDetails")->isVisibleTo(b));
        b->detailsButton()->click();
        EXPECT_TRUE(b->findChild<QLabel*>("failureDetails")->isVisibleTo(b));
        // The second click folds the details again, so the page screenshot shows the banner in its
        // initial state.
        b->detailsButton()->click();
        for (auto* label : content->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(content)) continue;
            // The leading space matters: "web ready" is caught, while a text ending in "already"
            // is not.
            EXPECT_FALSE(label->text() == "Ready" || label->text().endsWith(" ready")) << label->text().toStdString();
        }
        EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(" | ").toStdString();
        // Emptied so that a dialog from this page is not reported again for the next one.
        dialogs_.clear();
        saveScreenshot(QString("dead-%1").arg(pageInfo(kind).id));
    }

    void saveScreenshot(const QString& name) {
        const char* dir = std::getenv("VX_SCREENSHOT_DIR");
        // Without the variable the helper returns before the wait, so ordinary runs lose no time.
        // The directory must already exist, since save() does not create it.
        if (!dir) return;
        waitFor([] { return false; }, 300);  // let the page paint
        ui_->window()->grab().save(QString(dir) + "/" + name + ".png");
    }

    // Members are destroyed in reverse order, so being declared first keeps this directory until
    // last.
    test::TempDir shared_;
    std::unique_ptr<test::SshTestServer> sshd_;
    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<CloudUI> ui_;
    QStringList dialogs_;
};

TEST_F(DeadServerE2E, EveryPageShowsTheBannerAndRetryFillsItOnceTheServerAnswers) {
    // The window dials this port instead of the server's own, so the server can seem to go away
    // and come back while sshd keeps running.
    test::SwitchablePort port(sshd_->port());
    openWindow("127.0.0.1:" + std::to_string(port.port()));
    // The reason names the switchable port: if that is 40022, the banner must read "Connection
    // refused on port 40022".
    const QString refused = QString("Connection refused on port %1").arg(port.port());
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE(pageInfo(c.kind).id);
        port.setAlive(false);
        // The previous page's retry may have left a live pooled connection, which could let this
        // page load without dialing. The port goes dead first, so nothing can reconnect after the
        // close.
        sharedBackgroundSSH().closeAll();
        expectBanner(c.kind, refused);
        if (HasFatalFailure()) return;
        if (c.kind == PageKind::Services && std::getenv("VX_SCREENSHOT_DIR")) {
            banner()->detailsButton()->click();
            saveScreenshot("dead-services-details");
            // Folds the details again before the retry.
            banner()->detailsButton()->click();
        }

        port.setAlive(true);
        banner()->retryButton()->click();
        // The view and content are fetched on every poll, so a page that replaces its content
        // during the retry is still judged by what is current.
        ASSERT_TRUE(waitFor([&] { return c.filled(ui_->activeView(), ui_->currentContent()); }, 40000))
            << "the page did not fill after Retry";
        // Checked apart from the fill, as the banner may go a little later. The message is
        // evaluated only on failure, when the banner was still shown and so is not null.
        ASSERT_TRUE(waitFor([&] { return !bannerShown(); }, 10000)) << banner()->reasonText().toStdString();
        // The list was emptied in expectBanner(), so an entry here comes from after that check,
        // such as the retry.
        EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(" | ").toStdString();
        saveScreenshot(QString("retried-%1").arg(pageInfo(c.kind).id));
    }
}

TEST_F(DeadServerE2E, AHostNameThatDoesNotResolveIsSaidSoOnEveryPage) {
    // The .invalid domain is reserved and never resolves, so the lookup fails before any port
    // matters. No connection is ever made, so none has to be closed between pages.
    openWindow("no-such-host.invalid");
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE(pageInfo(c.kind).id);
        expectBanner(c.kind, "Host name not found");
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace vx
