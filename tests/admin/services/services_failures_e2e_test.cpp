// How the services page fails: a load, an action, an enable toggle and a
// unit-file save that the server refuses, and a unit without a file. Each
// says what went wrong, changes nothing on the server and leaves the page
// usable for the next step.
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "admin/services/services_page_fixture.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;
using ServicesFailuresE2E = test::ServicesPageE2E;

TEST_F(ServicesFailuresE2E, AFailedLoadSaysWhyAndTheNextLoadWorks) {
    Server nowhere = server_->rootServer(1);
    const test::RefusingLoopbackPort refusing;
    nowhere.host = "127.0.0.1:" + std::to_string(refusing.port());
    ServicesView view(&window_, nowhere);
    view.start();
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text(), "Service load failed");
    EXPECT_EQ(view.listView()->model()->rowCount(), 0);
    EXPECT_TRUE(dialogs_.empty()) << "the banner, not a dialog, says why: " << dialog(0);
    auto* banner = view.root()->findChild<FailureBanner*>("failureBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(view.root()));
    EXPECT_EQ(banner->reasonText(), QString("Connection refused on port %1").arg(refusing.port()));
    EXPECT_NE(banner->detailsText().indexOf("Connection refused"), -1) << banner->detailsText().toStdString();
    EXPECT_FALSE(view.detailsLabel()->text().isEmpty());

    ServicesView working(&window_, server_->rootServer(2));
    load(working);
    EXPECT_EQ(working.listView()->model()->rowCount(), 10);
}

// An action and a toggle on a unit the server does not know: systemctl's
// own words reach the dialog, the list and the unit states stay as they were.
TEST_F(ServicesFailuresE2E, ARefusedActionOrToggleShowsSystemctlsErrorAndChangesNothing) {
    ServicesView view(&window_, server_->rootServer(3));
    load(view);
    const std::string states = test::readFile(state_);
    const ServiceInfo ghost{"ghost.service", "inactive", "dead", "disabled", "/etc/systemd/system/ghost.service",
                            "Ghost"};
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* status;
        const char* error;
    } cases[] = {
        {"start", [&] { view.changeServiceState(ghost, "start"); }, "Service action failed",
         "Unit ghost.service not found."},
        {"enable", [&] { view.toggleServiceEnabled(ghost); }, "Service enable state update failed",
         "Unit file ghost.service does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.clear();
        c.run();
        EXPECT_TRUE(view.isBusy("ghost.service"));
        settleBackgroundWork();
        EXPECT_EQ(view.statusLabel()->text().toStdString(), c.status);
        ASSERT_EQ(dialogs_.size(), 1u);
        EXPECT_EQ(dialog(0).rfind("Error: ", 0), 0u) << dialog(0);
        EXPECT_NE(dialog(0).find(c.error), std::string::npos) << dialog(0);
        EXPECT_FALSE(view.isBusy("ghost.service"));
        EXPECT_EQ(view.listView()->model()->rowCount(), 10);
        EXPECT_EQ(test::readFile(state_), states);
    }

    // The page goes on working: a real start succeeds after the failures.
    dialogs_.clear();
    view.changeServiceState(lookup(view, "rsync.service"), "start");
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text(), "Ready");
    EXPECT_TRUE(dialogs_.empty()) << dialog(0);
    EXPECT_TRUE(isServiceActive(lookup(view, "rsync.service")));
}

// The unit file's folder vanished while its editor was open: the save
// fails, nothing is written or restarted, and the error says so.
TEST_F(ServicesFailuresE2E, AFailedUnitFileSaveWritesAndRestartsNothing) {
    ServicesView view(&window_, server_->rootServer(4));
    load(view);
    const std::string folder = shared_.file("units");
    std::filesystem::create_directories(folder);
    const std::string unit = folder + "/vx-fail.service";
    test::writeFile(unit, "[Service]\nExecStart=/old\n");
    test::writeFile(state_, test::readFile(state_) + "vx-fail.service|active|running|enabled|" + unit + "|enabled|F\n");
    view.editServiceConfig(ServiceInfo{"vx-fail.service", "active", "running", "enabled", unit, "F"});
    QDialog* editor = nullptr;
    ASSERT_TRUE(waitFor([&] { return (editor = window_.findChild<QDialog*>("serviceEditor")) != nullptr; }));
    editor->findChild<QPlainTextEdit*>("serviceEditorText")->setPlainText("[Service]\nExecStart=/new\n");
    std::filesystem::remove_all(folder);
    const size_t logged = test::readFile(state_ + ".log").size();
    for (auto* b : editor->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    EXPECT_TRUE(view.isBusy("vx-fail.service"));
    settleBackgroundWork();

    EXPECT_EQ(view.statusLabel()->text(), "Service file save failed");
    EXPECT_TRUE(dialogs_.empty()) << "the reason is in the editor, not in a dialog over it";
    // The edit is not lost: the editor is back with the text as typed and
    // the reason at its top.
    QDialog* again = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* d : window_.findChildren<QDialog*>("serviceEditor"))
            if (d->isVisible()) again = d;
        return again != nullptr;
    }));
    EXPECT_EQ(again->findChild<QPlainTextEdit*>("serviceEditorText")->toPlainText(), "[Service]\nExecStart=/new\n");
    auto* problem = again->findChild<QLabel*>("serviceEditorProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_FALSE(problem->text().isEmpty());
    again->reject();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the save made the folder again";
    const std::string calls = test::readFile(state_ + ".log").substr(logged);
    EXPECT_EQ(calls.find("restart"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("daemon-reload"), std::string::npos) << calls;
    EXPECT_FALSE(view.isBusy("vx-fail.service"));
}

TEST_F(ServicesFailuresE2E, AUnitWithoutAFileSaysSoAndStartsNothing) {
    ServicesView view(&window_, server_->rootServer(5));
    load(view);
    view.editServiceConfig(ServiceInfo{"generated.service", "active", "running", "generated", "  ", "Generated"});
    EXPECT_FALSE(view.isBusy("generated.service"));
    EXPECT_EQ(appActivityCount(), 0);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialog(0), "No Config File: This service does not expose a unit file path to edit.");
    EXPECT_EQ(view.statusLabel()->text(), "Ready");
    EXPECT_EQ(window_.findChild<QDialog*>("serviceEditor"), nullptr);
}

}  // namespace
}  // namespace vx
