// The software, tasks and update pages against the throw-away sshd, logged
// in as the unprivileged test user: package commands go through the real
// sudo to the real apt-get, installing a tiny package from a local file:
// repository the test builds (no network needed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <algorithm>
#include <filesystem>

#include "admin/packages/card_strip.h"
#include "admin/packages/output_pane.h"
#include "admin/packages/software_view.h"
#include "admin/packages/tasks_view.h"
#include "admin/packages/update_view.h"
#include "admin/support/local_apt_repo.h"
#include "admin/support/local_runner.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Drives the real page objects against a fresh sshd and store for each test. Dialogs and
// confirmations are intercepted and recorded, so a test can read what would have been shown and
// choose the answer. load() and finish() wait for the end of a page load and of a streamed run.
class StreamPagesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, apt-get)";
        auto s = test::SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
        auto store = Store::open(dbDir_.file("servers.db"), nullptr);
        ASSERT_TRUE(store) << store.error().what();
        store_ = std::move(*store);
        // Recorded as "title: text", the form that the expectations below compare with.
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back((title + ": " + text).toStdString());
        });
        // The answer is read when the question is asked, so a test can change confirmAnswer_
        // between two clicks.
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            confirms_.push_back((title + ": " + text).toStdString());
            return confirmAnswer_;
        });
    }
    // The order matters. The interceptors capture this fixture and go first; background work then
    // has to settle before the connections, the store and the server it may use are taken away.
    void TearDown() override {
        setDialogInterceptor({});
        setConfirmInterceptor({});
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        store_.reset();
        home_.reset();
        server_.reset();
    }

    // Starts or reloads a page and waits for the exact status text. The ready text includes the
    // number of entries, so it also checks how many were loaded.
    template <class View>
    void load(View& view, const QString& ready) {
        view.start();
        ASSERT_TRUE(waitFor([&] { return view.statusLabel()->text() == ready; }))
            << view.statusLabel()->text().toStdString();
        settleBackgroundWork();
    }
    // Waits for the end of a streamed run and its closing text.
    std::string finish(OutputPane* pane, QLabel* status, const QString& name) {
        // Either outcome ends the wait, so a failed run comes back at once and the caller's check
        // can show its output, instead of using up the 120 seconds.
        EXPECT_TRUE(waitFor([&] {
            return status->text() == "Completed: " + name || status->text() == "Failed: " + name;
        }, 120000)) << status->text().toStdString();
        settleBackgroundWork();
        // Text may still be waiting for the next frame, so it is written out before the pane is
        // read.
        pane->flushNow();
        return pane->text();
    }
    // A missing widget is recorded as a failure under its object name, and the null pointer is
    // still returned to the caller.
    template <class T>
    T* child(QObject* root, const QString& name) {
        auto* w = root->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    // Parent of the pages and the place where the tests look for their dialogs. It is declared
    // first, so it is destroyed after the other members.
    QWidget window_;
    test::TempDir dbDir_;
    std::unique_ptr<test::SshTestServer> server_;
    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<Store> store_;
    std::vector<std::string> dialogs_;
    std::vector<std::string> confirms_;
    bool confirmAnswer_ = true;
};

TEST_F(StreamPagesE2E, SoftwareInstallsAndRemovesARealPackageThroughSudo) {
    auto repo = test::LocalAptRepo::create("vexarin-e2e-probe");
    ASSERT_TRUE(repo) << repo.error().what();
    // The package must be absent at the start, or the installed() check after the run would prove
    // nothing.
    ASSERT_FALSE((*repo)->installed());
    auto probe = store_->addSoftwarePackage("E2E Probe", "vexarin-e2e-probe");
    ASSERT_TRUE(probe) << probe.error().what();
    // The catalogue accepts this entry although no repository offers the package, which gives a
    // failure that comes from apt-get.
    auto missing = store_->addSoftwarePackage("Missing", "vexarin-e2e-no-such-package");
    ASSERT_TRUE(missing);
    // The catalogue also accepts a name that starts with '-'. The refusal comes only when the
    // package is to be installed.
    auto spaced = store_->addSoftwarePackage("Spaced", "-o Debug::pkgProblemResolver=1");
    ASSERT_TRUE(spaced);
    // The count is read from the store because it can hold packages other than the three added
    // here.
    const size_t count = store_->listSoftwarePackages()->size();

    Server user = server_->userServer(1);
    SoftwareView view(&window_, *store_, user);
    EXPECT_EQ(view.statusLabel()->text(), "Loading...") << "nothing is ready before the load";
    EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";
    load(view, QString("%1 package button(s) ready").arg(count));
    QWidget* bar = view.packagesBar();
    // The object names combine an action with the database id, for example "install-7" for id 7,
    // so a button can be found again after the cards are rebuilt.
    auto* install = child<TooltipButton>(bar, QString("install-%1").arg(probe->id));
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->text(), "E2E Probe");
    // Uninstalling and deleting the button look different and say which is which.
    auto* uninstall = child<TooltipButton>(bar, QString("remove-%1").arg(probe->id));
    auto* drop = child<TooltipButton>(bar, QString("delete-%1").arg(probe->id));
    ASSERT_TRUE(uninstall && drop);
    // Two icons with the same cache key share their content, so different keys are required here.
    EXPECT_NE(uninstall->icon().cacheKey(), drop->icon().cacheKey());
    EXPECT_TRUE(uninstall->tooltipText().startsWith("Uninstall this package")) << uninstall->tooltipText().toStdString();
    EXPECT_TRUE(drop->tooltipText().contains("the package stays installed")) << drop->tooltipText().toStdString();

    // Install: the button turns green and disabled, every remove, edit and
    // delete button is disabled; another install does nothing meanwhile.
    install->click();
    // The status changes within the click itself, before any event is processed.
    EXPECT_EQ(view.statusLabel()->text(), "Installing E2E Probe ...");
    EXPECT_EQ(view.runningPackage(), probe->id);
    QApplication::processEvents();  // the old cards go
    // The cards were rebuilt when the run started, so the button is looked up again; the earlier
    // pointer belongs to a card that is gone.
    install = child<TooltipButton>(bar, QString("install-%1").arg(probe->id));
    EXPECT_FALSE(install->isEnabled());
    EXPECT_EQ(install->importance(), Importance::Success);
    for (const char* kind : {"remove", "edit", "delete"})
        EXPECT_FALSE(child<QPushButton>(bar, QString("%1-%2").arg(kind).arg(missing->id))->isEnabled()) << kind;
    auto* other = child<TooltipButton>(bar, QString("install-%1").arg(missing->id));
    EXPECT_TRUE(other->isEnabled());
    // The button is enabled and the click does reach the page, but a run is in progress, so
    // neither the running package nor the status changes.
    other->click();
    EXPECT_EQ(view.runningPackage(), probe->id);
    EXPECT_EQ(view.statusLabel()->text(), "Installing E2E Probe ...");

    std::string out = finish(view.output(), view.statusLabel(), "E2E Probe");
    EXPECT_EQ(view.statusLabel()->text(), "Completed: E2E Probe") << out;
    // rfind with position 0 can only match at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(out.rfind("$ apt-get install vexarin-e2e-probe\n\n", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "Setting up vexarin-e2e-probe (1.0)")) << out;
    EXPECT_FALSE(contains(out, "\r")) << "progress lines are split into plain lines";
    // The closing text is seven characters long: a newline, "Done." and another newline.
    EXPECT_EQ(out.substr(out.size() - 7), "\nDone.\n") << out;
    EXPECT_TRUE((*repo)->installed());
    // Zero stands for no running package.
    EXPECT_EQ(view.runningPackage(), 0);
    QApplication::processEvents();
    EXPECT_TRUE(child<TooltipButton>(bar, QString("install-%1").arg(probe->id))->isEnabled());
    EXPECT_TRUE(child<QPushButton>(bar, QString("remove-%1").arg(probe->id))->isEnabled());

    // Remove, after the confirmation.
    child<QPushButton>(bar, QString("remove-%1").arg(probe->id))->click();
    ASSERT_FALSE(confirms_.empty());
    EXPECT_EQ(confirms_.back(), "Remove Package: Remove package vexarin-e2e-probe from " + user.userLabel() + "?");
    EXPECT_EQ(view.statusLabel()->text(), "Removing E2E Probe ...");
    out = finish(view.output(), view.statusLabel(), "E2E Probe");
    EXPECT_EQ(view.statusLabel()->text(), "Completed: E2E Probe") << out;
    EXPECT_EQ(out.rfind("$ apt-get remove vexarin-e2e-probe\n\n", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "Removing vexarin-e2e-probe (1.0)")) << out;
    EXPECT_FALSE((*repo)->installed());

    // apt-get's own failure: its output, then the error with the status.
    view.runPackageAction(*missing, true);
    out = finish(view.output(), view.statusLabel(), "Missing");
    EXPECT_EQ(view.statusLabel()->text(), "Failed: Missing");
    EXPECT_TRUE(contains(out, "Unable to locate package vexarin-e2e-no-such-package")) << out;
    // The error follows the output of apt-get after a line break, and its status 100 is carried in
    // the text.
    EXPECT_TRUE(contains(out, "\nremote command failed: process exited with status 100")) << out;

    // A name apt-get would take as an option never reaches the server; the
    // header shows it as typed.
    view.runPackageAction(*spaced, true);
    out = finish(view.output(), view.statusLabel(), "Spaced");
    EXPECT_EQ(view.statusLabel()->text(), "Failed: Spaced");
    // Two of the three newlines end the header and the third one precedes the error. Nothing
    // stands between them because no command ran.
    EXPECT_EQ(out.rfind("$ apt-get install -o Debug::pkgProblemResolver=1\n\n\ninvalid package name \"-o "
                        "Debug::pkgProblemResolver=1\": it must not begin with '-'",
                        0),
              0u)
        << out;
    // All these failures were reported in the pane and the status line, and none opened a dialog.
    EXPECT_TRUE(dialogs_.empty());
}

TEST_F(StreamPagesE2E, SoftwareCatalogueAddEditDelete) {
    // Entries that a new store already holds are removed first, so the counts of 0 and 1 below are
    // exact.
    auto seeded = store_->listSoftwarePackages();
    ASSERT_TRUE(seeded);
    for (const auto& p : *seeded) ASSERT_TRUE(store_->deleteSoftwarePackage(p.id));
    SoftwareView view(&window_, *store_, server_->userServer(1));
    load(view, "0 package button(s) ready");
    auto* empty = view.packagesBar()->findChild<QLabel*>("cardStripEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No software buttons yet. Use + to create one.");

    // Waits for the visible dialog, checks its title, fills both fields and presses Save. The
    // dialog is returned so that the caller can inspect it when the save was refused and it stays
    // open.
    auto fill = [&](const QString& title, const QString& name, const QString& value) -> QDialog* {
        QDialog* d = nullptr;
        // The lookup is repeated on each poll and assigns d, so d holds the dialog once the wait
        // succeeds.
        EXPECT_TRUE(waitFor([&] { return (d = window_.findChild<QDialog*>("softwareDialog")) && d->isVisible(); }));
        if (!d) return nullptr;
        EXPECT_EQ(d->windowTitle(), title);
        d->findChild<QLineEdit*>("catalogName")->setText(name);
        d->findChild<QLineEdit*>("catalogValue")->setText(value);
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == "Save") b->click();
        return d;
    };

    // A refused save keeps the dialog and what was typed, with the reason
    // at its top instead of a second dialog.
    child<QPushButton>(view.root(), "addPackage")->click();
    // The name consists of blanks only and counts as missing, so this save is refused.
    QDialog* d = fill("Add Software", "  ", "htop");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(dialogs_.empty());
    auto* problem = d->findChild<QLabel*>("catalogProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_EQ(problem->text(), "software name is required");
    EXPECT_TRUE(d->isVisible());
    // The package name typed before the refused save is still there, so only the name has to be
    // corrected.
    EXPECT_EQ(d->findChild<QLineEdit*>("catalogValue")->text(), "htop");
    EXPECT_EQ(d->findChild<QLineEdit*>("catalogValue")->placeholderText(), "clamav");
    // The surrounding blanks are trimmed on saving and the case is kept, so "HTop" is what the
    // store holds.
    d->findChild<QLineEdit*>("catalogName")->setText(" HTop ");
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    // Starting the page again reads the list afresh, and the count of 1 shows that the second save
    // was accepted.
    load(view, "1 package button(s) ready");
    auto packages = *store_->listSoftwarePackages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].name, "HTop");
    EXPECT_EQ(packages[0].packageName, "htop");

    // Edit starts filled in.
    child<QPushButton>(view.packagesBar(), QString("edit-%1").arg(packages[0].id))->click();
    QDialog* edit = nullptr;
    // The dialog is checked before fill() overwrites the fields, to see that they start with the
    // stored values.
    ASSERT_TRUE(waitFor([&] { return (edit = window_.findChild<QDialog*>("softwareDialog")) && edit->isVisible(); }));
    EXPECT_EQ(edit->findChild<QLineEdit*>("catalogName")->text(), "HTop");
    EXPECT_EQ(edit->findChild<QLineEdit*>("catalogValue")->text(), "htop");
    fill("Edit Software", "Top", "btop");
    load(view, "1 package button(s) ready");
    // The list still has one entry, so the edit changed the existing one and did not add another.
    EXPECT_EQ(store_->listSoftwarePackages()->at(0).packageName, "btop");

    // Delete from the catalogue only.
    child<QPushButton>(view.packagesBar(), QString("delete-%1").arg(packages[0].id))->click();
    // The question uses the name from the edit, "Top", which shows that the cards were rebuilt
    // after it.
    EXPECT_EQ(confirms_.back(), "Delete Software Button: Delete software button Top?");
    load(view, "0 package button(s) ready");
    EXPECT_TRUE(store_->listSoftwarePackages()->empty());
}

TEST_F(StreamPagesE2E, TasksRunWithLiveOutput) {
    test::TempDir flagDir;
    // The script runs as the login user and has to be able to see the flag that the test creates
    // in this directory.
    std::filesystem::permissions(flagDir.path(), std::filesystem::perms::all);
    const std::string flag = flagDir.file("go");
    // The script waits for the flag and then prints a lone CR, a CR LF and a coloured word. The
    // pane should turn these into the plain lines "step 1", "step 2" and "green".
    auto live = store_->addTaskScript(
        "Live", "\n  echo first\n while [ ! -e " + flag +
                    " ]; do sleep 0.05; done\n printf 'step 1\\rstep 2\\r\\n\\033[1;32mgreen\\033[0m\\n'\n\n");
    auto failing = store_->addTaskScript("Fails", "echo partial output\nexit 3");
    auto blank = store_->addTaskScript("Short", "true");
    ASSERT_TRUE(live) << live.error().what();
    ASSERT_TRUE(failing) << failing.error().what();
    ASSERT_TRUE(blank) << blank.error().what();
    // Built by hand with the id of a stored task, so that it can be passed to runTask() without
    // going through the store.
    const TaskScript onlyBlanks{blank->id, "Blank", "\n   \n\t\n"};  // the store refuses it; a run sends "\n"

    TasksView view(&window_, *store_, server_->userServer(1));
    load(view, "3 task(s) ready");
    QWidget* bar = view.tasksBar();

    child<QPushButton>(bar, QString("run-%1").arg(live->id))->click();
    EXPECT_EQ(view.statusLabel()->text(), "Running Live ...");
    // Lets the old cards go before the buttons are looked up again.
    QApplication::processEvents();
    auto* run = child<TooltipButton>(bar, QString("run-%1").arg(live->id));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->importance(), Importance::Success);
    for (const auto& t : {*live, *failing, *blank})
        for (const char* kind : {"edit", "delete"})
            EXPECT_FALSE(child<QPushButton>(bar, QString("%1-%2").arg(kind).arg(t.id))->isEnabled()) << kind;
    // A click on another task while one is running must not replace it, so the running id stays
    // the same.
    child<QPushButton>(bar, QString("run-%1").arg(failing->id))->click();
    EXPECT_EQ(view.runningTask(), live->id);

    // The first line shows while the script still waits.
    ASSERT_TRUE(waitFor([&] { return contains(view.output()->text(), "first\n"); }));
    EXPECT_EQ(view.statusLabel()->text(), "Running Live ...");
    // The whole text is compared: the header and one line, without "Done.", because the script has
    // not ended.
    EXPECT_EQ(view.output()->text(), "$ Live\n\nfirst\n");
    // Creating the flag ends the wait in the script. Without this line the run would go on until
    // the wait in finish() gave up.
    test::writeFile(flag, "");
    std::string out = finish(view.output(), view.statusLabel(), "Live");
    EXPECT_EQ(view.statusLabel()->text(), "Completed: Live");
    EXPECT_EQ(out, "$ Live\n\nfirst\nstep 1\nstep 2\ngreen\n\nDone.\n");
    QApplication::processEvents();
    // Editing and deleting were blocked during the run and must be available again after it.
    for (const char* kind : {"edit", "delete"})
        EXPECT_TRUE(child<QPushButton>(bar, QString("%1-%2").arg(kind).arg(blank->id))->isEnabled()) << kind;

    view.runTask(*failing);
    out = finish(view.output(), view.statusLabel(), "Fails");
    EXPECT_EQ(view.statusLabel()->text(), "Failed: Fails");
    // The output of the script is kept and the error with its status 3 follows after an empty
    // line.
    EXPECT_EQ(out.rfind("$ Fails\n\npartial output\n\nremote command failed: process exited with status 3", 0), 0u)
        << out;

    view.runTask(onlyBlanks);
    out = finish(view.output(), view.statusLabel(), "Blank");
    // There is no output between the header and the closing text: two newlines end the header and
    // the third one starts "\nDone.\n".
    EXPECT_EQ(out, "$ Blank\n\n\nDone.\n");

    // Delete through the confirmation; an empty library shows the hint.
    for (const auto& t : {*live, *failing, *blank}) {
        child<QPushButton>(bar, QString("delete-%1").arg(t.id))->click();
        // Each deletion is completed and the cards are rebuilt before the next button is looked
        // up, as the lookup needs the current cards.
        settleBackgroundWork();
        QApplication::processEvents();
    }
    // Starting a task asks nothing, so the first recorded question belongs to the first deletion.
    EXPECT_EQ(confirms_.front(), "Delete Task: Delete task Live?");
    load(view, "0 task(s) ready");
    auto* empty = bar->findChild<QLabel*>("cardStripEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No tasks yet. Use + to create one.");
}

// Shows that page loads do not share a queue with streamed runs. Several runs that do not end by
// themselves are started first, then another page has to load while they are all still going.
TEST_F(StreamPagesE2E, PagesLoadWhileLongRunsAreInFlight) {
    auto endless = store_->addTaskScript("Endless", "echo started; sleep 1000");
    ASSERT_TRUE(endless) << endless.error().what();
    Server user = server_->userServer(1);
    // At least as many runs as Qt's shared pool has threads: a load queued
    // behind them there would never start.
    const int count = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 2, 8);
    // The pages are local to the test, so they are destroyed before TearDown closes the
    // connections and the store.
    std::vector<std::unique_ptr<TasksView>> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back(std::make_unique<TasksView>(&window_, *store_, user));
        runs.back()->runTask(*endless);
    }
    // Each run must have produced output before the load begins, otherwise some might not yet be
    // occupying anything.
    for (auto& run : runs)
        ASSERT_TRUE(waitFor([&] {
            // Flushing on each poll avoids waiting for the next frame of each pane.
            run->output()->flushNow();
            return contains(run->output()->text(), "started");
        })) << run->statusLabel()->text().toStdString();

    SoftwareView other(&window_, *store_, user);
    other.start();
    const QString ready = QString("%1 package button(s) ready").arg(store_->listSoftwarePackages()->size());
    // The scripts sleep for 1000 seconds, so a load stuck behind them could not finish within
    // these 10 seconds.
    EXPECT_TRUE(waitFor([&] { return other.statusLabel()->text() == ready; }, 10000))
        << "a page load waited for the long runs: " << other.statusLabel()->text().toStdString();
    // Confirms that the load was not helped by a run that had already ended.
    for (auto& run : runs) EXPECT_EQ(run->runningTask(), endless->id) << "a run ended early";

    // Dropping the connections is what ends the sleeping scripts here, and each page must report
    // that as a failure.
    server_->killConnections();  // ends the runs
    for (auto& run : runs)
        EXPECT_TRUE(waitFor([&] { return run->statusLabel()->text() == "Failed: Endless"; }))
            << run->statusLabel()->text().toStdString();
}

TEST_F(StreamPagesE2E, TaskDialogCreatesAndEdits) {
    TasksView view(&window_, *store_, server_->userServer(1));
    load(view, "0 task(s) ready");
    child<QPushButton>(view.root(), "addTask")->click();
    QDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = window_.findChild<QDialog*>("taskDialog")) && d->isVisible(); }));
    EXPECT_EQ(d->windowTitle(), "Add Task");
    // The field has the same object name as in the software dialog, but here it is a multi-line
    // editor, so it is looked up by a different type.
    auto* script = d->findChild<QPlainTextEdit*>("catalogValue");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->placeholderText(), "#!/bin/sh\npwd\nls -la\n");
    d->findChild<QLineEdit*>("catalogName")->setText("Who");
    script->setPlainText("id -un\n");
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    // Reloading with a count of one shows that the dialog stored the task.
    load(view, "1 task(s) ready");
    auto tasks = *store_->listTaskScripts();
    ASSERT_EQ(tasks.size(), 1u);
    view.runTask(tasks[0]);
    std::string out = finish(view.output(), view.statusLabel(), "Who");
    // The script prints the account it runs under, so the expected line is the name of the test
    // user; an elevated run would print root.
    EXPECT_EQ(out, "$ Who\n\n" + test::testUser().name + "\n\nDone.\n") << "runs as the login user, not elevated";
}

// Follows the update page through a load, a real refresh, a forced failure, a declined upgrade, a
// server that cannot be reached and a missing password. The page runs one command at a time and
// has to enable its buttons again after each outcome.
TEST_F(StreamPagesE2E, UpdateRefreshShowsItsOutcome) {
    UpdateView view(&window_, server_->userServer(1));
    EXPECT_EQ(view.statusLabel()->text(), "Checking the server...");
    view.start();
    settleBackgroundWork();
    // The load only checks that the server can be reached, so the status is "Ready" and not the
    // result of a command.
    EXPECT_EQ(view.statusLabel()->text(), "Ready") << "the server answers; no command ran";

    // The real refresh: with or without the archive, the outcome is shown.
    view.updateButton()->click();
    EXPECT_EQ(view.statusLabel()->text(), "Running apt-get update ...");
    EXPECT_FALSE(view.updateButton()->isEnabled());
    EXPECT_FALSE(view.upgradeButton()->isEnabled());
    // Calls the page directly, past the disabled button, to show that the page itself ignores a
    // second command during a run.
    view.runCommand(aptUpgradeCommand());
    EXPECT_EQ(view.statusLabel()->text(), "Running apt-get update ...") << "one command at a time";
    std::string out = finish(view.output(), view.statusLabel(), "apt-get update");
    EXPECT_EQ(out.rfind("$ apt-get update\n\n", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "Reading package lists")) << out;
    // Whether the refresh succeeds depends on the network of the machine, so both outcomes are
    // accepted, each with its own closing text.
    if (view.statusLabel()->text() == "Completed: apt-get update")
        EXPECT_EQ(out.substr(out.size() - 7), "\nDone.\n") << out;
    else
        EXPECT_TRUE(contains(out, "\nremote command failed: ")) << out;
    EXPECT_TRUE(view.updateButton()->isEnabled());
    EXPECT_TRUE(view.upgradeButton()->isEnabled());

    // A source that cannot be read makes apt-get update fail for sure.
    {
        test::BrokenAptSource broken;
        // The click replaces the old status with "Running ..." at once, so finish() cannot mistake
        // the result of the previous run for this one.
        view.updateButton()->click();
        // Waiting inside the block keeps the broken source in place until apt-get has ended.
        out = finish(view.output(), view.statusLabel(), "apt-get update");
    }
    EXPECT_EQ(view.statusLabel()->text(), "Failed: apt-get update") << out;
    EXPECT_TRUE(contains(out, "/nonexistent/vexarin-e2e")) << out;
    EXPECT_TRUE(contains(out, "\nremote command failed: process exited with status 100")) << out;
    EXPECT_TRUE(view.updateButton()->isEnabled());

    // Upgrade asks first, naming the server and what the dry run counted;
    // "No" runs nothing.
    confirmAnswer_ = false;
    // Earlier questions may be recorded already, so the wait looks for growth beyond this number.
    const size_t asked = confirms_.size();
    view.upgradeButton()->click();
    EXPECT_FALSE(view.upgradeButton()->isEnabled()) << "counting";
    // The count comes from a dry run on the server, so the question appears some time after the
    // click and not within it.
    ASSERT_TRUE(waitFor([&] { return confirms_.size() > asked; }, 60000)) << view.statusLabel()->text().toStdString();
    EXPECT_TRUE(contains(confirms_.back(), "Upgrade Packages: Upgrade the installed packages on " +
                                               server_->userServer(1).userLabel() + " with apt-get upgrade -y?"))
        << confirms_.back();
    // The first wording covers one or more packages and the second covers none. The wording for an
    // unknown count matches neither, so a dry run that could not be read fails here.
    EXPECT_TRUE(contains(confirms_.back(), " will be upgraded.") ||
                contains(confirms_.back(), "name no package to upgrade"))
        << confirms_.back();
    settleBackgroundWork();
    // Declining starts no run, so the status still shows the failure from the broken source.
    EXPECT_EQ(view.statusLabel()->text(), "Failed: apt-get update") << "the status of the last run stays";
    EXPECT_TRUE(view.upgradeButton()->isEnabled());
    EXPECT_FALSE(view.isRunning());
    confirmAnswer_ = true;

    // A server that does not answer the dry run: the banner says why and
    // nothing is asked.
    {
        // Kept alive for the whole block, so the port goes on refusing while the page tries to
        // connect.
        const test::RefusingLoopbackPort refusing;
        Server gone = server_->userServer(3);
        gone.host = "127.0.0.1:" + std::to_string(refusing.port());
        UpdateView dead(&window_, gone);
        // Both lists are measured before the click, to show that it adds neither a question nor a
        // dialog.
        const size_t askedBefore = confirms_.size(), shownBefore = dialogs_.size();
        dead.upgradeButton()->click();
        settleBackgroundWork();
        ASSERT_TRUE(waitFor([&] { return dead.statusLabel()->text() == "Server unreachable"; }, 30000))
            << dead.statusLabel()->text().toStdString();
        EXPECT_EQ(confirms_.size(), askedBefore);
        auto* banner = dead.root()->findChild<FailureBanner*>();
        ASSERT_NE(banner, nullptr);
        // The banner names the port, so the text is built from the one that was actually assigned.
        EXPECT_EQ(banner->reasonText().toStdString(), "Connection refused on port " + std::to_string(refusing.port()));
        // The button must work again after the failure, so that the user can try once more.
        EXPECT_TRUE(dead.upgradeButton()->isEnabled());
        EXPECT_EQ(dialogs_.size(), shownBefore) << "no dialog for a failed load";
    }

    // No stored password: the elevated runner refuses before connecting.
    Server noPassword = server_->userServer(2);
    // An empty password stands for a server saved without one.
    noPassword.password.clear();
    UpdateView refused(&window_, noPassword);
    refused.runCommand(aptUpgradeCommand());
    out = finish(refused.output(), refused.statusLabel(), "apt-get upgrade -y");
    EXPECT_EQ(refused.statusLabel()->text(), "Failed: apt-get upgrade -y");
    // The header still appears. Its two newlines and the one before the error leave two empty
    // lines, as with the refused package name above.
    EXPECT_EQ(out, "$ apt-get upgrade -y\n\n\npassword is required to run elevated commands\n");
}

}  // namespace
}  // namespace vx
