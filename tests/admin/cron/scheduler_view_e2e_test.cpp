// The scheduler page against the throw-away sshd with the machine's own
// crontab and sudo: the test user's crontab and a uniquely named file in
// /etc/cron.d, changed through the page's dialog and row actions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "admin/cron/cron_e2e_support.h"
#include "admin/cron/scheduler_model.h"
#include "admin/cron/scheduler_view.h"
#include "admin/support/local_runner.h"
#include "remote/pool.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/tooltip.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::SshTestServer;
using test::waitFor;

// Gives each test its own server, home directory and window, and records message and confirmation
// dialogs as text instead of showing them. The helpers drive a page as a user would and wait for
// its background work, so that a test can compare page and crontab right after a step. Tests
// create their view as a local object, so it is gone before TearDown takes the server away.
class SchedulerViewE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves the members empty and the test body out, but TearDown still runs
        // and has to cope with that.
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, crontab of the test user, /etc/cron.d)";
        auto s = SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
        // Messages are kept as "title: text" and confirmations as "title? text", so a test can
        // tell from the string which kind was raised.
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back((title + ": " + text).toStdString());
        });
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back((title + "? " + text).toStdString());
            // Each confirmation is answered with yes; what was asked can be checked afterwards in
            // dialogs_.
            return true;
        });
    }
    void TearDown() override {
        // Both interceptors hold a pointer to this fixture and must be gone before it is
        // destroyed.
        setDialogInterceptor({});
        setConfirmInterceptor({});
        // The order matters: running work ends first, then the shared connections close, and the
        // server they lead to goes last.
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        home_.reset();
        server_.reset();
    }

    // Starts or repeats the load and waits until it ended.
    void load(SchedulerView& view, bool first = true) {
        if (first) view.start();
        else view.loadAsync();
        settleBackgroundWork();
        // The load counts as successful only if the status text ends with "ready"; a failed one
        // reads "Scheduler load failed". The ASSERT returns from this helper only.
        ASSERT_TRUE(view.statusLabel()->text().endsWith("ready")) << view.statusLabel()->text().toStdString();
    }
    // Looks among the entries the current filter lets through, so a job hidden by the search text
    // or source choice is reported as missing. The result is a copy and stays usable after the
    // page reloads.
    static CronEntry find(const SchedulerView& view, const std::string& command) {
        for (const auto& e : view.filteredEntries())
            if (e.command == command) return e;
        ADD_FAILURE() << command << " not shown";
        return {};
    }
    // The same search without a failure, for checking that a job is absent.
    static bool shown(const SchedulerView& view, const std::string& command) {
        for (const auto& e : view.filteredEntries())
            if (e.command == command) return true;
        return false;
    }
    // Waits up to five seconds for the form and returns null, with a failure recorded, if none
    // appears. The form is found as a child of window_, by object name.
    QDialog* entryDialog() {
        QDialog* d = nullptr;
        EXPECT_TRUE(waitFor([&] { return (d = window_.findChild<QDialog*>("cronEntryDialog")) != nullptr; }, 5000));
        return d;
    }
    // The button is found by its caption; a form without a "Save" button is left as it is.
    static void save(QDialog* dialog) {
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Save") b->click();
    }
    // Fills the add dialog and saves it. Returns the refusal the form shows
    // (it then stays open with everything typed, and is closed here), or ""
    // when the form closed.
    std::string addThroughDialog(SchedulerView& view, const QString& source, const QString& schedule,
                                 const QString& user, const QString& command) {
        // Without an entry the form adds a new job; with one it edits that job.
        view.showEntryDialog(std::nullopt);
        QDialog* d = entryDialog();
        // The texts in brackets cannot be mistaken for success or for a real refusal, so the
        // caller's comparison fails with a readable reason.
        if (!d) return "(no form)";
        EXPECT_EQ(d->windowTitle(), "Add Cron Entry");
        d->findChild<QComboBox*>("cronSource")->setCurrentText(source);
        d->findChild<QLineEdit*>("cronSchedule")->setText(schedule);
        d->findChild<QLineEdit*>("cronUser")->setText(user);
        d->findChild<QPlainTextEdit*>("cronCommand")->setPlainText(command);
        save(d);
        settleBackgroundWork();
        // The form is found for as long as it exists, so "" means that it was deleted after
        // saving, not merely hidden.
        QDialog* open = window_.findChild<QDialog*>("cronEntryDialog");
        if (!open) return "";
        EXPECT_TRUE(open->isVisible());
        // The fields are compared with exactly what was typed, surrounding blanks included: a
        // refusal must not tidy or lose the input.
        EXPECT_EQ(open->findChild<QComboBox*>("cronSource")->currentText(), source);
        EXPECT_EQ(open->findChild<QLineEdit*>("cronSchedule")->text(), schedule);
        EXPECT_EQ(open->findChild<QLineEdit*>("cronUser")->text(), user);
        EXPECT_EQ(open->findChild<QPlainTextEdit*>("cronCommand")->toPlainText(), command);
        auto* problem = open->findChild<QLabel*>("cronEntryProblem");
        // Asks whether the label itself was hidden.
        std::string shown = problem && !problem->isHidden() ? problem->text().toStdString() : "(no reason shown)";
        open->reject();
        // Deleted at once, so that the next search for a form by this name cannot find the old
        // one.
        delete open;
        return shown;
    }

    // Parent of the pages and the place where forms are searched for. It is declared first and
    // therefore destroyed after the other members.
    QWidget window_;
    std::unique_ptr<SshTestServer> server_;
    std::unique_ptr<test::TempHome> home_;
    std::vector<std::string> dialogs_;
};

TEST_F(SchedulerViewE2E, SourcesFilterAndEveryChangeThroughThePage) {
    // The tables are declared before the view, so they outlive it.
    test::TestUserCrontab table("MAILTO=\"\"\n0 5 * * * /bin/true nightly\n# 30 2 * * 0 /bin/true weekly\n");
    test::CronDFile file("SHELL=/bin/sh\n*/10 * * * * www-data /bin/true php\n");
    Server user = server_->userServer(1);
    SchedulerView view(&window_, user);
    // The page has its texts before start() is called, but no work is running yet.
    EXPECT_EQ(view.statusLabel()->text(), "Loading scheduler...");
    EXPECT_EQ(view.detailsLabel()->text(), "View and edit cron jobs for the selected server.");
    EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";
    load(view);

    const std::string path = file.path();
    std::vector<std::string> options;
    for (int i = 0; i < view.sourceFilter()->count(); ++i) options.push_back(view.sourceFilter()->itemText(i).toStdString());
    // Only a lower limit, because the machine's own cron files appear as sources too.
    ASSERT_GE(options.size(), 3u);
    EXPECT_EQ(options[0], "All Sources");
    EXPECT_EQ(options[1], "User Crontab");  // the user crontab before system files
    EXPECT_NE(std::find(options.begin(), options.end(), path), options.end());
    EXPECT_TRUE(shown(view, "/bin/true nightly"));
    EXPECT_FALSE(find(view, "/bin/true weekly").enabled);
    EXPECT_TRUE(view.addButton()->isEnabled());
    EXPECT_TRUE(view.refreshButton()->isEnabled());

    // Filters: text (trimmed, any case, the user field too) and source.
    view.searchEntry()->setText("  WWW-DATA ");
    ASSERT_EQ(view.filteredEntries().size(), 1u);
    EXPECT_EQ(view.filteredEntries()[0].sourceKey, file.key());
    // The list on screen and filteredEntries() must agree, as the tests mostly look at the latter.
    EXPECT_EQ(view.listView()->model()->rowCount(), 1);
    // The search text is cleared first, so that the next result depends on the source alone. The
    // file has one job; its SHELL line is not counted.
    view.searchEntry()->clear();
    view.sourceFilter()->setCurrentText(QString::fromStdString(path));
    ASSERT_EQ(view.filteredEntries().size(), 1u);
    load(view, false);  // the choice survives a reload while the file exists
    EXPECT_EQ(view.sourceFilter()->currentText().toStdString(), path);
    EXPECT_EQ(view.filteredEntries().size(), 1u);
    // Without this the later searches for jobs of the user's crontab would find nothing.
    view.sourceFilter()->setCurrentText("All Sources");

    // Add to the user crontab through the dialog.
    EXPECT_EQ(addThroughDialog(view, "User Crontab", " */15 * * * * ", "", "  echo 'vx page' \"$HOME\" > /dev/null "),
              "")
        << "the form closes on Save";
    // The blanks typed around schedule and command are gone, while quotes and "$HOME" arrive
    // unchanged, so no shell has expanded them on the way. The setting and the disabled job above
    // stay as they were.
    EXPECT_EQ(table.read(), "MAILTO=\"\"\n0 5 * * * /bin/true nightly\n# 30 2 * * 0 /bin/true weekly\n"
                            "*/15 * * * * echo 'vx page' \"$HOME\" > /dev/null\n");
    EXPECT_TRUE(view.statusLabel()->text().endsWith("ready")) << "reloaded after the change";
    EXPECT_TRUE(shown(view, "echo 'vx page' \"$HOME\" > /dev/null"));
    // One change has left one backup.
    EXPECT_EQ(table.backups().size(), 1u);

    // Edit it: a user-crontab entry has no user and keeps its source.
    view.showEntryDialog(find(view, "echo 'vx page' \"$HOME\" > /dev/null"));
    QDialog* d = entryDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Edit Cron Entry");
    // An entry cannot be moved to another source by editing, and a user's crontab has no place for
    // a user name.
    EXPECT_FALSE(d->findChild<QComboBox*>("cronSource")->isEnabled());
    EXPECT_FALSE(d->findChild<QLineEdit*>("cronUser")->isEnabled());
    EXPECT_EQ(d->findChild<QLineEdit*>("cronSchedule")->text(), "*/15 * * * *");
    d->findChild<QLineEdit*>("cronSchedule")->setText("@hourly");
    d->findChild<QPlainTextEdit*>("cronCommand")->setPlainText("/bin/true edited");
    save(d);
    settleBackgroundWork();
    // The line breaks on both sides make sure that this is the whole line and not part of a longer
    // one.
    EXPECT_NE(table.read().find("\n@hourly /bin/true edited\n"), std::string::npos) << table.read();

    // Toggle: busy while it runs, disabled after the reload.
    view.toggleEntry(find(view, "/bin/true edited"));
    // These checks come before the work is settled: toggleEntry must mark the page busy before it
    // returns, so that a second change cannot be started meanwhile. Searching changes nothing on
    // the server and stays possible.
    EXPECT_TRUE(view.busy());
    EXPECT_EQ(view.statusLabel()->text(), "Toggle cron entry ...");
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_FALSE(view.addButton()->isEnabled());
    EXPECT_FALSE(view.model().buttonsEnabled(0));
    EXPECT_TRUE(view.searchEntry()->isEnabled());
    settleBackgroundWork();
    EXPECT_FALSE(view.busy());
    EXPECT_FALSE(find(view, "/bin/true edited").enabled);
    // Disabling puts "# " in front and keeps the line in place.
    EXPECT_NE(table.read().find("\n# @hourly /bin/true edited\n"), std::string::npos) << table.read();

    // Delete after the confirmation.
    view.confirmDeleteEntry(find(view, "/bin/true edited"));
    settleBackgroundWork();
    ASSERT_FALSE(dialogs_.empty());
    // The interceptor has already agreed, so the job is gone by now; the recorded text shows that
    // the question named the right source.
    EXPECT_EQ(dialogs_.back(), "Delete Cron Entry? Delete this cron entry from User Crontab?");
    EXPECT_EQ(table.read().find("edited"), std::string::npos) << table.read();
    EXPECT_FALSE(shown(view, "/bin/true edited"));

    // A system file through sudo: the user column is required.
    dialogs_.clear();
    // The refusal appears inside the form, so no message dialog is recorded and the file keeps its
    // content.
    EXPECT_EQ(addThroughDialog(view, QString::fromStdString(path), "@reboot", "", "/bin/true boot"),
              "user is required for system cron files");
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_EQ(file.read(), "SHELL=/bin/sh\n*/10 * * * * www-data /bin/true php\n");
    EXPECT_EQ(addThroughDialog(view, QString::fromStdString(path), "@reboot", "nobody", "/bin/true boot"), "");
    // In a system file the user name is written between schedule and command.
    EXPECT_EQ(file.read(), "SHELL=/bin/sh\n*/10 * * * * www-data /bin/true php\n@reboot nobody /bin/true boot\n");
    EXPECT_EQ(find(view, "/bin/true boot").user, "nobody");

    // A command with a line break would become a second job: refused.
    dialogs_.clear();
    EXPECT_EQ(addThroughDialog(view, "User Crontab", "@daily", "", "/bin/true one\n* * * * * /bin/true two"),
              "command must not contain line breaks: cron runs every line as a job of its own");
    EXPECT_TRUE(dialogs_.empty());
    // Nothing of the refused command was written, not even its first line as a job of its own.
    EXPECT_EQ(table.read().find("two"), std::string::npos);
}

TEST_F(SchedulerViewE2E, ChangeOnTheServerMeanwhileIsReportedNotOverwritten) {
    test::TestUserCrontab table("0 5 * * * /bin/true nightly\n");
    Server user = server_->userServer(2);
    SchedulerView view(&window_, user);
    load(view);
    // A copy of the job as the page knows it, taken before the crontab changes.
    CronEntry loaded = find(view, "/bin/true nightly");

    table.install("0 6 * * * /bin/true nightly --moved\n");
    view.toggleEntry(loaded);
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text(), "Toggle cron entry failed");
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0],
              "Error: cron entry no longer matches User Crontab; refresh the scheduler and try again");
    // The newer crontab is left exactly as it was installed.
    EXPECT_EQ(table.read(), "0 6 * * * /bin/true nightly --moved\n");
    // The old job remains in view until the user refreshes, which is why the refresh button has to
    // be usable again.
    EXPECT_TRUE(shown(view, "/bin/true nightly")) << "no reload after a failed change";
    EXPECT_FALSE(view.busy());
    EXPECT_TRUE(view.refreshButton()->isEnabled());
}

// A key login without a stored password never tries sudo: only the user
// crontab is shown, and the text says why.
TEST_F(SchedulerViewE2E, WithoutRootRightsOnlyTheUserCrontab) {
    test::TestUserCrontab table("@daily /bin/true a\n@weekly /bin/true b\n");
    test::CronDFile file("@daily root /bin/true\n");
    // Puts the public half of the root key on the test user's account, so that the login below
    // works with that key under another name.
    ASSERT_TRUE(server_->authorizeKey(test::testUser().name, test::readFile(server_->dir() + "/root_key.pub")));
    Server user = server_->rootServer(3);
    // Only the name is replaced; the rest of the root login stays, including the key.
    user.username = test::testUser().name;
    SchedulerView view(&window_, user);
    load(view);
    // The system file holds a job as well, but the text counts only the two of the user's crontab.
    EXPECT_EQ(view.detailsLabel()->text().toStdString(),
              "2 cron entrie(s) across 1 source(s). Showing the selected user's crontab. Add a password or use "
              "root to manage system cron files.");
    EXPECT_EQ(view.statusLabel()->text(), "2 cron entrie(s) ready");
    ASSERT_EQ(view.sources().size(), 1u);
    // "All Sources" and "User Crontab".
    EXPECT_EQ(view.sourceFilter()->count(), 2);
    EXPECT_TRUE(view.addButton()->isEnabled());  // the user crontab is writable
}

TEST_F(SchedulerViewE2E, FailedLoadKeepsThePreviousList) {
    test::TestUserCrontab table("@daily /bin/true a\n");
    Server user = server_->userServer(4);
    SchedulerView view(&window_, user);
    load(view);
    // Kept for comparison, since a failed load must leave this text alone as well as the list.
    const QString details = view.detailsLabel()->text();
    server_->stop();
    // Stopping the server is not enough on its own: the shared connection is closed too, so that
    // the next load has to connect again and fails.
    sharedBackgroundSSH().closeAll();
    view.loadAsync();
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text(), "Scheduler load failed");
    EXPECT_TRUE(dialogs_.empty()) << "the banner, not a dialog, says why";
    auto* banner = view.root()->findChild<FailureBanner*>("failureBanner");
    ASSERT_NE(banner, nullptr);
    // Asks whether the banner would show if the page did, because the window itself is never shown
    // in this test.
    EXPECT_TRUE(banner->isVisibleTo(view.root()));
    EXPECT_FALSE(banner->reasonText().isEmpty());
    EXPECT_TRUE(shown(view, "/bin/true a"));
    EXPECT_EQ(view.detailsLabel()->text(), details);
    EXPECT_TRUE(view.refreshButton()->isEnabled());
}

TEST_F(SchedulerViewE2E, ClosedPageDropsItsLateLoad) {
    test::TestUserCrontab table("@daily /bin/true a\n");
    SchedulerView view(&window_, server_->userServer(5));
    view.start();
    // Closed directly after the start, so the result can arrive only after the page has lost
    // interest in it. The view object still exists, and its texts can be read below.
    view.close();
    settleBackgroundWork();
    EXPECT_TRUE(view.filteredEntries().empty());
    // The text set when the load began is still there: neither a success nor a failure was written
    // over it.
    EXPECT_EQ(view.statusLabel()->text(), "Loading cron entries...");
    EXPECT_TRUE(dialogs_.empty());
}

// The rows' buttons follow the source's write permission and the busy mark.
TEST(SchedulerModel, ButtonsGroupsAndTips) {
    bool busy = false;
    // The model asks both functions whenever a row's buttons are queried. Changing the variable
    // below therefore takes effect without setting the rows again.
    SchedulerModel model([&] { return busy; }, [](const std::string& key) { return key != "file:/etc/crontab"; });
    auto entry = [](const char* key, const char* label, int line, bool enabled) {
        CronEntry e;
        e.sourceKey = key;
        e.sourceLabel = label;
        e.lineNumber = line;
        e.enabled = enabled;
        e.schedule = "@daily";
        e.command = "/x";
        e.rawLine = "@daily /x";
        return e;
    };
    model.setRows({entry("user:u", "User Crontab", 1, true), entry("user:u", "User Crontab", 2, false),
                   entry("file:/etc/crontab", "/etc/crontab", 4, true)});
    // A group starts at the first row and wherever the source differs from the row before, so rows
    // 0 and 2 start one and row 1 does not.
    EXPECT_TRUE(model.startsGroup(0));
    EXPECT_FALSE(model.startsGroup(1));
    EXPECT_TRUE(model.startsGroup(2));
    EXPECT_TRUE(model.buttonsEnabled(0));
    EXPECT_FALSE(model.buttonsEnabled(2)) << "a source that is not writable";
    busy = true;
    EXPECT_FALSE(model.buttonsEnabled(0));
    // A row number beyond the list must give false rather than reach for an entry.
    EXPECT_FALSE(model.buttonsEnabled(99));
    // The tip names what a click will do, not the present state: an enabled entry offers to be
    // disabled.
    EXPECT_EQ(SchedulerDelegate::buttonTip(*model.row(0), CronButton::Toggle), "Disable this cron entry.");
    EXPECT_EQ(SchedulerDelegate::buttonTip(*model.row(1), CronButton::Toggle), "Enable this cron entry.");
    // The line number comes from the entry, here 4, and not from the row, which is 2.
    EXPECT_EQ(model.data(model.index(2), Qt::ToolTipRole).toString(), "/etc/crontab, line 4:\n@daily /x");
}

// With VX_SCHEDULER_SHOT=FILE.png: the page with several sources, themed,
// saved for a look (run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(SchedulerViewE2E, Screenshot) {
    const char* shot = std::getenv("VX_SCHEDULER_SHOT");
    // The fixture is set up before this check, so taking the picture needs root as well.
    if (!shot) GTEST_SKIP() << "set VX_SCHEDULER_SHOT to take the screenshot";
    test::TestUserCrontab table(
        "MAILTO=ops@example.com\n0 5 * * * /usr/local/bin/backup --all --compress > /var/log/backup.log 2>&1\n"
        "# 30 2 * * 0 /usr/bin/find /tmp -mtime +7 -delete\n@reboot /home/vxtest/bin/start-agent\n");
    // Two system files next to the user's crontab give the picture several groups, with active and
    // disabled jobs.
    test::CronDFile a("SHELL=/bin/sh\n*/10 * * * * www-data php /srv/www/cron.php\n"
                      "# 0 4 * * * root /usr/sbin/logrotate /etc/logrotate.conf\n");
    test::CronDFile b("@hourly nobody /usr/bin/true\n");
    // Installed before the view is created, so its widgets are built with the theme in place.
    ScalableTheme().install(*qApp);
    window_.resize(1100, 760);
    SchedulerView view(&window_, server_->userServer(6));
    auto* box = new QVBoxLayout(&window_);
    box->addWidget(view.root());
    window_.show();
    load(view);
    // Lets pending layout and paint events run, so that the picture shows the finished page.
    QApplication::processEvents();
    ASSERT_TRUE(window_.grab().save(shot));
    view.showEntryDialog(find(view, "php /srv/www/cron.php"));
    QDialog* d = entryDialog();
    ASSERT_NE(d, nullptr);
    QApplication::processEvents();
    // The second picture gets the first one's full name plus an ending: "a.png" leads to
    // "a.png-dialog.png".
    ASSERT_TRUE(d->grab().save(QString(shot) + "-dialog.png"));
    d->reject();
    box->removeWidget(view.root());
    // The layout made window_ the parent of the page's root widget; taking it out again means that
    // the window no longer deletes it.
    view.root()->setParent(nullptr);
}

}  // namespace
}  // namespace vx
