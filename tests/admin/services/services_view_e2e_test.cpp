// The services page's list, filter, actions and unit-file editor against
// the throw-away sshd with the systemctl double (see services_page_fixture.h).
#include <sys/stat.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "admin/services/services_page_fixture.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;
using ServicesViewE2E = test::ServicesPageE2E;

// One view goes through all the steps, and each builds on the state the last one left, so their
// order matters. The ASSERTs on rsync.service check that it is stopped before the start and not
// enabled before the toggle.
TEST_F(ServicesViewE2E, ListFilterStartEnableAndEditUnitFile) {
    Server root = server_->rootServer(1);
    ServicesView view(&window_, root);
    EXPECT_EQ(view.statusLabel()->text(), "Loading services...");
    EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";
    load(view);
    EXPECT_EQ(view.detailsLabel()->text().toStdString(), "10 service(s) found on " + root.userLabel());
    EXPECT_EQ(view.listView()->model()->rowCount(), 10);

    // Filtering stays local.
    view.searchEntry()->setText("  RSYNC ");
    // The query is trimmed and its case ignored, so this finds rsync.service. No wait is needed,
    // because the model is already filtered when setText returns.
    EXPECT_EQ(view.listView()->model()->rowCount(), 1);
    EXPECT_EQ(view.detailsLabel()->text().toStdString(), "1 of 10 service(s) shown on " + root.userLabel());
    view.searchEntry()->clear();
    view.modeSelect()->setCurrentText("Running");
    for (const auto& s : view.filteredServices()) EXPECT_TRUE(isServiceActive(s)) << s.name;
    // The mode has to go back to All before the next lookup, which searches only the filtered list
    // and would not find a stopped service under Running.
    view.modeSelect()->setCurrentText("All");

    // Start a stopped service: busy while it runs, then reloaded.
    ServiceInfo rsync = lookup(view, "rsync.service");
    ASSERT_TRUE(isServiceStopped(rsync));
    view.changeServiceState(rsync, "start");
    // Busy mark and status text are set by the call itself, so they are checked before settling;
    // afterwards the reload has replaced them.
    EXPECT_TRUE(view.isBusy("rsync.service"));
    EXPECT_EQ(view.statusLabel()->text(), "Starting rsync.service ...");
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text().toStdString(), "Ready");
    EXPECT_FALSE(view.isBusy("rsync.service"));
    // The rsync variable is a copy from before the start and still says stopped, so the row is
    // looked up anew.
    EXPECT_TRUE(isServiceActive(lookup(view, "rsync.service")));

    // Enable it.
    ASSERT_FALSE(isServiceEnabled(lookup(view, "rsync.service")));
    // The direction follows from the item passed in: a unit that is not enabled gets enabled, as
    // the status text shows.
    view.toggleServiceEnabled(lookup(view, "rsync.service"));
    EXPECT_EQ(view.statusLabel()->text(), "Enabling rsync.service ...");
    settleBackgroundWork();
    EXPECT_TRUE(isServiceEnabled(lookup(view, "rsync.service")));

    // Edit a unit file: the editor shows it, Save replaces it with a backup.
    std::string unit = shared_.file("vx-e2e.service");
    test::writeFile(unit, "[Service]\nExecStart=/old\n");
    chmod(unit.c_str(), 0644);
    // The double knows only the units in its state, and the restart after Save needs this one. The
    // view loaded its list earlier and does not hold it, so the ServiceInfo below is built by hand
    // instead of looked up.
    test::writeFile(state_, test::readFile(state_) + "vx-e2e.service|active|running|enabled|" + unit + "|enabled|E2E\n");
    view.editServiceConfig(ServiceInfo{"vx-e2e.service", "active", "running", "enabled", unit, "E2E"});
    QDialog* editor = nullptr;
    // The editor opens only after the remote read, so the call above returns before there is a
    // dialog to find.
    ASSERT_TRUE(waitFor([&] { return (editor = window_.findChild<QDialog*>("serviceEditor")) != nullptr; }));
    auto* text = editor->findChild<QPlainTextEdit*>("serviceEditorText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText().toStdString(), "[Service]\nExecStart=/old\n");
    // The dollar sign and the quotes must arrive as typed: a save that let a shell interpret the
    // text would expand $HOME and drop the quotes.
    text->setPlainText("[Service]\nExecStart=/new $HOME 'x'\n");
    for (auto* b : editor->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    settleBackgroundWork();
    EXPECT_EQ(test::readFile(unit), "[Service]\nExecStart=/new $HOME 'x'\n");
    ASSERT_FALSE(dialogs_.empty());
    const std::string info = dialogs_.back().toStdString();
    EXPECT_EQ(info.rfind("Service Updated: Saved service file, reloaded systemd, and restarted vx-e2e.service.", 0), 0u)
        << info;
    // "Backup: " is 8 characters long, so adding 8 lands on the first character of the path. The
    // path runs to the end of the message, so any text added after it would break this.
    const std::string backup = info.substr(info.find("Backup: ") + 8);
    EXPECT_EQ(test::readFile(backup), "[Service]\nExecStart=/old\n");
    std::filesystem::remove(backup);
    // The log is the double's own record, so this shows that systemctl was really called and not
    // just that the dialog says so.
    EXPECT_NE(test::readFile(state_ + ".log").find("daemon-reload"), std::string::npos);
    EXPECT_EQ(view.statusLabel()->text().toStdString(), "Ready");
}

TEST_F(ServicesViewE2E, FailingActionShowsItsError) {
    Server root = server_->rootServer(2);
    ServicesView view(&window_, root);
    load(view);
    // The unit file named by the service is gone: the elevated read fails.
    ServiceInfo gone{"gone.service", "inactive", "dead", "disabled", shared_.file("gone.service"), "Gone"};
    // A blank path is turned down at once, but a path to a lost file is found out only by the
    // remote read. So the unit is busy first, and the error arrives while settling.
    view.editServiceConfig(gone);
    EXPECT_TRUE(view.isBusy("gone.service"));
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text().toStdString(), "Service file load failed");
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_TRUE(dialogs_[0].startsWith("Error: ")) << dialogs_[0].toStdString();
    // A failure has to clear the busy mark just as a success does.
    EXPECT_FALSE(view.isBusy("gone.service"));
    EXPECT_EQ(window_.findChild<QDialog*>("serviceEditor"), nullptr);
}

TEST_F(ServicesViewE2E, LeavingDuringALoadShowsNothingOfItLater) {
    Server root = server_->rootServer(3);
    // Declared outside the block so that the snapshot outlives the view it came from.
    std::any left;
    {
        ServicesView first(&window_, root);
        first.start();
        left = first.snapshot();  // what CloudUI keeps, taken before close
        first.close();
        settleBackgroundWork();  // the late result arrives at a closed page
        EXPECT_NE(test::readFile(state_ + ".log").find("list-unit"), std::string::npos)
            << "the load never reached the server, so this shows nothing";
        EXPECT_EQ(appActivityCount(), 0) << "the load has not ended";
        EXPECT_TRUE(first.filteredServices().empty());
        // The status keeps its loading text because a closed page takes in no result, neither rows
        // nor a new status.
        EXPECT_EQ(first.statusLabel()->text(), "Loading services...");
    }
    ServicesView next(&window_, root);
    next.applySnapshot(left);
    // The snapshot dates from before any rows had come, so the next page starts empty; ten rows
    // here would mean the late result had found its way into it.
    EXPECT_EQ(next.listView()->model()->rowCount(), 0);
    EXPECT_TRUE(dialogs_.empty());
}

TEST_F(ServicesViewE2E, ComingBackShowsTheCachedListAtOnce) {
    Server root = server_->rootServer(4);
    std::any kept;
    {
        ServicesView first(&window_, root);
        load(first);
        // Taken after the load and before close, so it holds the ten units together with the
        // finished status.
        kept = first.snapshot();
        first.close();
    }
    ServicesView again(&window_, root);
    // start() is not called on this view and nothing is waited for, so the rows, the status and
    // the count line can only come from the snapshot.
    again.applySnapshot(kept);
    EXPECT_EQ(again.listView()->model()->rowCount(), 10);
    EXPECT_EQ(again.statusLabel()->text(), "Ready");
    EXPECT_EQ(again.detailsLabel()->text().toStdString(), "10 service(s) found on " + root.userLabel());
}

}  // namespace
}  // namespace vx
