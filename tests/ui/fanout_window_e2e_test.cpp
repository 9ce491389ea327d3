// The fan-out result window on the offscreen platform, over a fleet of
// throw-away sshds: rows fill in as servers answer, identical outputs are
// grouped with the odd one marked, a click shows a server's full output,
// the text and JSON reports, the command dialog, a running server's output
// as it arrives, closing cancels, and the
// tasks page's "Run on selected servers".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include "admin/packages/tasks_view.h"
#include "common/text.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_fleet.h"
#include "ui/dialogs.h"
#include "ui/fanout_command_dialog.h"
#include "ui/fanout_model.h"
#include "ui/fanout_window.h"

namespace vx {
namespace {

// Runs real shell commands over ssh on a fleet shared by the tests and reads the results from the
// window's model, group list and output pane. The window is reached in three ways: by
// openFanOutRun, through the command dialog and from the tasks page's menu. Runs go on in the
// background, so a test waits for a state through the event loop before it checks cells. Windows
// are held in a QPointer where they may delete themselves on closing. The fleet, the two dead
// ports and the home are made once and only read by the tests.
class FanOutWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new test::TempHome();
        refusing_ = new test::RefusingLoopbackPort();
        silent_ = new test::SilentLoopbackPort();
        // Started last because it can fail: the assertion then returns at once with fleet_ still
        // null, which the teardown may delete without harm.
        auto fleet = test::SshTestFleet::start(2, 5);
        ASSERT_TRUE(fleet) << fleet.error().what();
        // Takes the fleet out of its smart pointer; from here TearDownTestSuite owns it.
        fleet_ = fleet->release();
    }
    static void TearDownTestSuite() {
        // Deleted in the reverse order of creation, so the temporary home outlasts the fleet.
        delete fleet_;
        delete silent_;
        delete refusing_;
        delete home_;
    }
    void TearDown() override {
        setConfirmInterceptor(nullptr);
        setDialogInterceptor(nullptr);
        test::settleBackgroundWork();
    }

    // Gives the ten fleet servers, web1 to web10 with ids 1 to 10, and on request two that cannot
    // be reached, with ids 11 and 12.
    static std::vector<Server> servers(bool withDead) {
        std::vector<Server> out;
        // Root with the fixture's key: cheap logins, even many at once.
        for (size_t i = 0; i < fleet_->size(); ++i) {
            Server s = fleet_->rootServer(i);
            // Ids and names count from 1 while the fleet counts from 0, so fleet index 3 is web4.
            s.id = static_cast<int64_t>(i + 1);
            s.friendlyName = "web" + std::to_string(i + 1);
            out.push_back(s);
        }
        if (!withDead) return out;
        // One port refuses the connection at once, the other stays silent until the attempt times
        // out, which gives two different kinds of failure.
        for (int port : {refusing_->port(), silent_->port()}) {
            Server s = fleet_->userServer(0);
            s.id = static_cast<int64_t>(out.size() + 1);
            s.friendlyName = port == refusing_->port() ? "refused" : "silent";
            s.host = "127.0.0.1:" + std::to_string(port);
            out.push_back(s);
        }
        return out;
    }

    // The row is the place in the model's current order, not the server's place in the list passed
    // in: web4 ends up in row 9 below.
    static QString cell(FanOutWindow* w, int row, int column) {
        return w->model()->index(row, column).data().toString();
    }

    static test::TempHome* home_;
    static test::SshTestFleet* fleet_;
    static test::RefusingLoopbackPort* refusing_;
    static test::SilentLoopbackPort* silent_;
};
test::TempHome* FanOutWindowTest::home_ = nullptr;
test::SshTestFleet* FanOutWindowTest::fleet_ = nullptr;
test::RefusingLoopbackPort* FanOutWindowTest::refusing_ = nullptr;
test::SilentLoopbackPort* FanOutWindowTest::silent_ = nullptr;

TEST_F(FanOutWindowTest, GroupsMarksFullOutputAndReports) {
    // Index 3 is the server named web4, the one expected to differ.
    const std::string odd = fleet_->ip(3);
    // SSH_CONNECTION lists client address, client port, server address and server port. The blanks
    // around the address in the pattern make it match the server's whole address, so one ending in
    // .1 does not also match one ending in .10.
    FanOutJob job{.title = "check",
                  .command = "case \"$SSH_CONNECTION\" in *\" " + odd +
                             " \"*) echo odd; echo second line; exit 2;; esac; echo same"};
    QPointer<FanOutWindow> w = openFanOutRun(nullptr, servers(true), job, FanOutOptions{.timeout = std::chrono::seconds(10)});
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->running());
    EXPECT_TRUE(w->statusLabel()->text().startsWith("Running: ")) << w->statusLabel()->text().toStdString();
    // The run is over only when the silent server has timed out as well, so the limit is well
    // above the job's 10 seconds.
    ASSERT_TRUE(test::waitFor([&] { return !w->running(); }, 60000));
    // All 12 servers are accounted for: nine answered "same", web4 exited with 2, and the two dead
    // ports were not reached.
    EXPECT_EQ(w->statusLabel()->text(), "Done: 9 exit 0 · 1 failed · 2 not reached");

    // The majority first, then the odd server, then the unreachable ones.
    ASSERT_EQ(w->model()->rowCount(), 12);
    for (int row = 0; row < 9; ++row) {
        EXPECT_EQ(cell(w, row, FanOutResultsModel::StateColumn), "exit 0");
        EXPECT_EQ(cell(w, row, FanOutResultsModel::OutputColumn), "same");
        EXPECT_EQ(cell(w, row, FanOutResultsModel::GroupColumn), "#1 majority");
    }
    EXPECT_EQ(cell(w, 9, FanOutResultsModel::ServerColumn), "web4");
    EXPECT_EQ(cell(w, 9, FanOutResultsModel::StateColumn), "exit 2");
    EXPECT_EQ(cell(w, 9, FanOutResultsModel::GroupColumn), "#2 differs");
    // The two unreachable servers form groups of their own because they failed in different ways.
    QStringList groups;
    for (int i = 0; i < w->groups()->count(); ++i) groups << w->groups()->item(i)->text();
    EXPECT_EQ(groups, (QStringList{"#1  9 servers: same output (exit 0)  · majority",
                                   "#2  1 server: exit 2  · differs from the majority",
                                   "#3  1 server: failed to connect  · differs from the majority",
                                   "#4  1 server: timed out  · differs from the majority"}));

    // One click: the server's full output.
    w->table()->clicked(w->model()->index(9, 0));
    EXPECT_EQ(w->output()->toPlainText(), "odd\nsecond line\n");
    // Item 2 is group #3, the server that refused; with no output to show, the pane gives the
    // error text.
    w->groups()->itemClicked(w->groups()->item(2));
    EXPECT_TRUE(w->output()->toPlainText().contains("Connection refused")) << w->output()->toPlainText().toStdString();

    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(w->reportJson().toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // web4 exited with 2, yet the run as a whole reports 255 when servers could not be reached.
    EXPECT_EQ(doc.object()["exitStatus"].toInt(), 255);
    EXPECT_EQ(doc.object()["servers"].toArray().size(), 12);
    const QString text = w->reportText();
    // The report is headed by the job's title, not by its long shell command.
    EXPECT_TRUE(text.startsWith("$ check\n\nweb1 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("== 9 servers: same output (exit 0)  [majority]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("--- web4 (exit 2, ")) << text.toStdString();

    // The servers that did not exit 0, again, in a window of their own.
    auto* again = w->findChild<QPushButton*>("fanOutRunAgain");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isHidden());
    // The three are web4, which exited with 2, and the two that were not reached.
    EXPECT_EQ(again->text(), "Run again on 3 failed");
    QPointer<FanOutWindow> rerun = w->runAgainOnFailed();
    ASSERT_TRUE(rerun);
    QStringList rerunNames;
    for (const auto& r : rerun->model()->results()) rerunNames << QString::fromStdString(r.server.friendlyName);
    EXPECT_EQ(rerunNames, (QStringList{"web4", "refused", "silent"}));
    EXPECT_EQ(rerun->windowTitle(), "Run on 3 servers: check");
    // The rerun has served its purpose once its servers and title are checked, so it is closed
    // without waiting for results.
    rerun->close();
    w->close();
}

TEST_F(FanOutWindowTest, CommandDialogAndClosingCancels) {
    FanOutCommandDialog dialog(servers(false));
    // With no command typed the dialog states the problem and stays usable for the run below.
    dialog.runButton()->click();
    EXPECT_EQ(dialog.findChild<QLabel*>("fanOutCommandProblem")->text(), "command is required");
    dialog.command()->setText("  echo started; sleep 60 ");
    // Longer than the 60 s sleep, so the timeout cannot be what ends the run.
    dialog.timeout()->setValue(120);
    QPointer<FanOutWindow> w = dialog.run();
    ASSERT_TRUE(w);
    // Each comparison adds 0 or 1, so the wait ends only when all ten servers are running at the
    // same moment.
    ASSERT_TRUE(test::waitFor([&] {
        int running = 0;
        for (const auto& r : w->model()->results()) running += r.state == FanOutState::Running;
        return running == 10;
    }));
    // What a running server has printed shows before it finishes: in its
    // row, and in full when it is clicked.
    ASSERT_TRUE(test::waitFor([&] {
        for (int row = 0; row < 10; ++row)
            if (cell(w, row, FanOutResultsModel::OutputColumn) != "started") return false;
        return true;
    })) << cell(w, 0, FanOutResultsModel::OutputColumn).toStdString();
    w->table()->clicked(w->model()->index(2, 0));
    // The pane keeps the line break that the table cell leaves out.
    EXPECT_EQ(w->output()->toPlainText(), "started\n");
    EXPECT_TRUE(w->running());
    w->close();  // deletes the window and cancels the run
    // The QPointer turns null when the window is really deleted, which may take a turn of the
    // event loop after close().
    ASSERT_TRUE(test::waitFor([&] { return w.isNull(); }));
    // The 20 s limit is shorter than the remote sleep of 60 s, so only a cancelled run can settle
    // in time.
    test::settleBackgroundWork(20000);  // the run ends at once, not after its 120 s
}

TEST_F(FanOutWindowTest, TasksPageRunsATaskOnTheSelectedServers) {
    test::TempHome home;
    auto store = Store::open();
    ASSERT_TRUE(store) << store.error().what();
    ASSERT_TRUE((*store)->addTaskScript("greet", "echo hi from $(id -un)"));
    // Declared before the view, so the view is destroyed first and leaves its parent; otherwise
    // the window would try to delete a child that lives on the stack.
    QWidget window;
    auto selected = servers(false);
    selected.resize(3);
    TasksView view(&window, **store, selected.front());
    // The callback holds its own copy of the three servers and returns it whenever the view asks.
    view.setSelectedServers([selected] { return Result<std::vector<Server>>(selected); });
    QString asked;
    // Answers yes in place of the user and keeps the question for the check below.
    setConfirmInterceptor([&](const QString&, const QString& text) {
        asked = text;
        return true;
    });
    view.reload();
    // The menu is filled only once the reload has brought in the stored tasks, so triggering
    // before that would find no action.
    ASSERT_TRUE(test::waitFor([&] { return !view.runOnSelectedMenu()->actions().isEmpty(); }));
    view.runOnSelectedMenu()->actions().front()->trigger();
    EXPECT_EQ(asked, "Run greet on 3 selected server(s)?");
    // Triggering the action opens the result window before it returns, as a descendant of the
    // window given to the view.
    FanOutWindow* w = window.findChild<FanOutWindow*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return !w->running(); }));
    QStringList groups;
    for (int i = 0; i < w->groups()->count(); ++i) groups << w->groups()->item(i)->text();
    // All three servers agree, so there is one group and it is the majority.
    EXPECT_EQ(groups, QStringList{"#1  3 servers: same output (exit 0)  · majority"});
    // The fleet servers log in as root, which is what id -un prints.
    EXPECT_EQ(w->model()->results().front().output, "hi from root\n");
    EXPECT_TRUE(w->findChild<QPushButton*>("fanOutRunAgain")->isHidden()) << "nothing failed";
    // With no failed server there is nothing to run again, so no window is opened and null comes
    // back.
    EXPECT_EQ(w->runAgainOnFailed(), nullptr);
    w->close();
    view.close();
    (void)(*store)->close();
}

}  // namespace
}  // namespace vx
