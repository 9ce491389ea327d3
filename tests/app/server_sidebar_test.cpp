// The server sidebar on the offscreen platform: selection rules, row
// texts, deleting, the refresh trigger, the lamps and the server dialog.
// The store is a real one in a temporary folder; the status probes are
// fakes, so nothing here touches the network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/cloud_ui.h"
#include "app/server_dialog.h"
#include "app/server_row.h"
#include "app/server_row_text.h"
#include "app/server_sidebar.h"
#include "app/status_light.h"
#include "app/status_watcher.h"
#include "store/store.h"
#include "ui/dialogs.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Probes that answer at once: reachable unless the host is in `down`.
// `silentId`'s check hangs until `silentRelease`, as a dead host's does;
// `failingId` goes down while the sidebar runs.
struct FakeProbes {
    std::set<std::string> down;
    std::atomic<bool> block{false};
    std::atomic<int> checks{0};
    std::atomic<int> pings{0};  // one per server and refresh, SSH check or not
    std::atomic<int64_t> failingId{0};
    std::atomic<int64_t> silentId{0};
    std::atomic<bool> silentRelease{false};
    std::atomic<int> silentChecks{0};
    bool isDown(const Server& s) const { return down.contains(s.host) || s.id == failingId; }
    StatusProbes probes() {
        return StatusProbes{
            .checkConnection = [this](const Server& s) -> Status {
                ++checks;
                while (block) std::this_thread::sleep_for(2ms);
                if (s.id == silentId) {
                    ++silentChecks;
                    while (!silentRelease) std::this_thread::sleep_for(2ms);
                    return fail(ErrorCode::Connect, "timed out");
                }
                if (isDown(s)) return fail(ErrorCode::Connect, "refused");
                return {};
            },
            .ping =
                [this](const Server& s) {
                    ++pings;
                    return isDown(s) ? std::string("-") : std::string("7ms");
                },
            .resolveIP = [](const Server& s) { return "10.0.0." + std::to_string(s.id); },
            .hostname = [](const Server& s) { return "host-" + std::to_string(s.id); },
        };
    }
};

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        dir = std::filesystem::temp_directory_path() / ("vx-sidebar-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        auto s = Store::open((dir / "servers.db").string(), nullptr);
        ASSERT_TRUE(s) << s.error().what();
        store = std::move(*s);
        setDialogInterceptor([this](const QString& title, const QString& text) { dialogs << title + ": " + text; });
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            confirms << title + ": " + text;
            return confirmAnswer;
        });
    }
    void TearDown() override {
        fake.silentRelease = true;
        ui.reset();
        setDialogInterceptor(nullptr);
        setConfirmInterceptor(nullptr);
        store.reset();
        std::filesystem::remove_all(dir);
    }
    Server add(const std::string& host, const std::string& name = "", const std::string& user = "admin") {
        auto s = store->addServer(name, "", "", host, user, "pw");
        EXPECT_TRUE(s) << s.error().what();
        return *s;
    }
    CloudUI& start(PageRegistry pages = {}) {
        ui = std::make_unique<CloudUI>(*qApp, *store, std::move(pages), CloudUI::CloseHooks{}, fake.probes());
        return *ui;
    }
    ServerSidebar& sidebar() { return *ui->serverSidebar(); }
    ServerRow* row(const Server& s) { return sidebar().row(s.id); }
    // Waits for the watcher's refresh to finish and its rows to arrive.
    void settle() {
        for (int i = 0; i < 500 && sidebar().refreshRunning(); ++i) QTest::qWait(5);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void clickWith(const Server& s, Qt::KeyboardModifiers mods) {
        // The sidebar asks the window system for the live modifiers.
        if (mods & Qt::ControlModifier) QTest::keyPress(ui->window(), Qt::Key_Control, Qt::ControlModifier);
        else QTest::keyClick(ui->window(), Qt::Key_A);
        row(s)->selectButton()->click();
        if (mods & Qt::ControlModifier) QTest::keyRelease(ui->window(), Qt::Key_Control);
    }

    std::filesystem::path dir;
    std::unique_ptr<Store> store;
    FakeProbes fake;
    std::unique_ptr<CloudUI> ui;
    QStringList dialogs, confirms;
    bool confirmAnswer = true;
};

TEST(ServerRowText, LabelsInBothModes) {
    Server named;
    named.host = " 10.0.0.5 ";
    named.friendlyName = " Web ";
    Server plain;
    plain.host = " db.example ";
    ServerConnectionState up;
    up.connected = true;
    up.displayHost = "db-1";
    up.displayIP = "10.9.9.9";
    up.ping = "12ms";
    ServerConnectionState upNoName = up;
    upNoName.displayHost.clear();
    ServerConnectionState down;
    down.ping = "-";
    const struct {
        const char* name;
        const Server& server;
        const ServerConnectionState* state;
        bool ip;
        std::string want;
    } cases[] = {
        {"friendly name wins", named, &down, false, "Web"},
        {"no state yet", plain, nullptr, false, "Connecting..."},
        {"unreachable", plain, &down, false, "Connecting..."},
        {"reachable: its own host name", plain, &up, false, "db-1"},
        {"reachable without name: the host", plain, &upNoName, false, "db.example"},
        {"address view: resolved", named, &up, true, "10.9.9.9"},
        {"address view without state", plain, nullptr, true, "db.example"},
        {"address view, nothing resolved", plain, &down, true, "db.example"},
    };
    for (const auto& c : cases) EXPECT_EQ(serverRowLabel(c.server, c.state, c.ip), c.want) << c.name;
    EXPECT_EQ(serverRowPing(nullptr), "-");
    EXPECT_EQ(serverRowPing(&up), "12ms");
    EXPECT_EQ(serverRowPing(&down), "-");
}

// The label may be cut short in a narrow list: the tooltip names it all.
TEST(ServerRowText, TooltipNamesTheServerItsAddressAndItsState) {
    Server s;
    s.host = "10.0.0.5";
    s.username = "root";
    s.friendlyName = "A rather long production database name";
    ServerConnectionState up;
    up.connected = true;
    up.ping = "12ms";
    up.lastChecked = std::chrono::system_clock::now();
    ServerConnectionState down;
    down.ping = "-";
    down.lastError = "dial tcp 10.0.0.5:22: connection refused";
    down.lastChecked = up.lastChecked;
    const std::string head = "A rather long production database name\nroot@10.0.0.5:22\n";
    EXPECT_EQ(serverRowTooltip(s, nullptr, false), head + "Not checked yet");
    EXPECT_EQ(serverRowTooltip(s, &up, false), head + "Connected (12ms)");
    EXPECT_EQ(serverRowTooltip(s, &down, false), head + "Not reachable: dial tcp 10.0.0.5:22: connection refused");
    down.lastError.clear();
    EXPECT_EQ(serverRowTooltip(s, &down, false), head + "Not reachable");
    s.jumpHost = "ops@bastion:2201,inner";
    EXPECT_EQ(serverRowTooltip(s, &up, false), head + "Jump host: ops@bastion:2201,inner\nConnected (12ms)");
}

TEST(ServerRowText, TooltipListsTheTags) {
    Server s;
    s.host = "10.0.0.5";
    s.username = "root";
    s.friendlyName = "db1";
    s.tags = {"db", "eu"};
    EXPECT_EQ(serverRowTooltip(s, nullptr, false), "db1\nroot@10.0.0.5:22\nTags: db, eu\nNot checked yet");
}

TEST(ServerRowText, BlinkIntervalFromPing) {
    const struct {
        const char* ping;
        int ms;
    } cases[] = {{"20ms", 200}, {"250ms", 2500}, {"5ms", 100}, {"10ms", 100}, {"11MS", 110}, {" 30 ms", 300},
                 {"-", 1000},   {"", 1000},      {"abc", 1000}, {"0ms", 1000}, {"-5ms", 1000}, {"12", 120},
                 {"m", 1000},   {"1.5ms", 1000}};
    for (const auto& c : cases) EXPECT_EQ(blinkIntervalFromPing(c.ping).count(), c.ms) << c.ping;
}

TEST_F(SidebarTest, EmptyListShowsTheHint) {
    start();
    EXPECT_TRUE(sidebar().emptyLabel()->isVisibleTo(sidebar().widget()));
    EXPECT_EQ(sidebar().emptyLabel()->text(), "No servers configured yet.");
}

TEST_F(SidebarTest, RowsShowNamesPingsAndAddressesOnceStatesArrive) {
    Server a = add("a.example:2222", "Alpha");
    Server b = add("b.example");
    Server c = add("c.example");
    fake.down = {"c.example"};
    start();
    // Before any check: names or "Connecting...", no ping, amber lamps.
    sidebar().stopStatusWatcher();
    sidebar().setStates({});
    sidebar().refresh();
    EXPECT_EQ(row(a)->label(), "Alpha");
    EXPECT_EQ(row(b)->label(), "Connecting...");
    EXPECT_EQ(row(b)->pingLabel()->text(), "-");
    EXPECT_FALSE(row(b)->lamp()->connected());
    EXPECT_EQ(row(b)->lamp()->fill(), QColor(245, 158, 11));
    EXPECT_EQ(row(b)->selectButton()->tooltipText(), "Select this server for the active page.");
    EXPECT_EQ(row(b)->editButton()->tooltipText(), "Edit this server connection.");
    EXPECT_EQ(row(b)->deleteButton()->tooltipText(), "Delete this server from the list.");

    ServerStateRefresher refresher(fake.probes());
    sidebar().setStates(refresher.refresh(*store->listServers(), {}, false, 2s));
    sidebar().refresh();
    EXPECT_EQ(row(a)->label(), "Alpha");
    EXPECT_EQ(row(b)->label(), "host-" + QString::number(b.id));
    EXPECT_EQ(row(b)->pingLabel()->text(), "7ms");
    EXPECT_TRUE(row(b)->lamp()->connected());
    EXPECT_EQ(row(b)->lamp()->interval(), 100ms);
    EXPECT_EQ(row(c)->label(), "Connecting...");
    EXPECT_EQ(row(c)->pingLabel()->text(), "-");
    EXPECT_FALSE(row(c)->lamp()->connected());

    // The address view shows resolved addresses; toggling back restores.
    ui->window()->findChild<TooltipButton*>("toggleServerLabel")->click();
    EXPECT_TRUE(sidebar().showIPAddress());
    EXPECT_EQ(row(a)->label(), "10.0.0." + QString::number(a.id));
    EXPECT_EQ(row(c)->label(), "10.0.0." + QString::number(c.id));
    ui->window()->findChild<TooltipButton*>("toggleServerLabel")->click();
    EXPECT_EQ(row(a)->label(), "Alpha");
}

TEST_F(SidebarTest, ControlClickSelectionRules) {
    Server a = add("a.example");
    Server b = add("b.example");
    Server c = add("c.example");
    std::vector<std::vector<int64_t>> shown;
    PageRegistry pages;
    pages[PageKind::Firewall] = [&](const PageRequest& r) -> std::unique_ptr<PageView> {
        std::vector<int64_t> ids;
        for (const auto& s : r.servers) ids.push_back(s.id);
        shown.push_back(ids);
        return nullptr;
    };
    start(std::move(pages));
    EXPECT_EQ(ui->selection().primary(), a.id);  // the first listed

    clickWith(c, Qt::ControlModifier);
    clickWith(b, Qt::ControlModifier);
    EXPECT_EQ(ui->selection().primary(), b.id);
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{a.id, b.id, c.id}));
    EXPECT_EQ(row(b)->selectButton()->importance(), Importance::Success);
    EXPECT_EQ(row(a)->selectButton()->importance(), Importance::High);
    EXPECT_EQ(row(c)->selectButton()->importance(), Importance::High);
    // A page switch keeps all three, in list order.
    ui->showFirewallPage();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), (std::vector<int64_t>{a.id, b.id, c.id}));
    EXPECT_EQ(ui->selection().selected().size(), 3u);

    // Control-click on a selected non-primary removes it.
    clickWith(a, Qt::ControlModifier);
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{b.id, c.id}));
    EXPECT_EQ(row(a)->selectButton()->importance(), Importance::Low);
    // A plain click selects one server alone.
    clickWith(c, Qt::NoModifier);
    EXPECT_EQ(ui->selection().primary(), c.id);
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{c.id}));
    // Control-click on the only selected server changes nothing.
    clickWith(c, Qt::ControlModifier);
    EXPECT_EQ(ui->selection().primary(), c.id);
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{c.id}));
    // Re-shown after each click: the firewall page was shown again.
    EXPECT_GE(shown.size(), 4u);
}

TEST_F(SidebarTest, DeletingThePrimaryServer) {
    Server a = add("a.example");
    Server b = add("b.example");
    start();
    // The 1 s watcher would race the deletion with refreshes of its own.
    sidebar().stopStatusWatcher();
    settle();
    StatusLight* lampA = sidebar().statusLightForServer(a.id);
    ASSERT_NE(lampA, nullptr);

    confirmAnswer = false;
    row(a)->deleteButton()->click();
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0], "Delete Server: Remove admin@a.example from the server list?");
    EXPECT_EQ(store->listServers()->size(), 2u);

    confirmAnswer = true;
    row(a)->deleteButton()->click();
    settle();
    auto left = store->listServers();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().id, b.id);
    EXPECT_EQ(row(a), nullptr);
    EXPECT_EQ(ui->selection().primary(), b.id);  // repaired at the next list load
    EXPECT_EQ(row(b)->selectButton()->importance(), Importance::Success);
    EXPECT_EQ(ui->selectedPage(), PageKind::Ssh);
    EXPECT_FALSE(sidebar().states().contains(a.id));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
}

TEST_F(SidebarTest, RefreshTriggerDropsASecondRefreshWhileOneRuns) {
    add("a.example");
    start();
    settle();
    const int before = fake.checks;
    fake.block = true;
    // Either our trigger or a tick of the 1 s watcher starts the blocked
    // refresh; what matters is that nothing starts a second one beside it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sidebar().triggerServerStateRefresh();
            return sidebar().refreshRunning();
        },
        5000));
    EXPECT_FALSE(sidebar().triggerServerStateRefresh());
    // The refresh button too starts no second refresh.
    ui->window()->findChild<TooltipButton*>("refreshServers")->click();
    fake.block = false;
    settle();
    EXPECT_FALSE(sidebar().refreshRunning());
    EXPECT_LE(fake.checks - before, 2);  // at most one more tick of the watcher

    // Once it ended, a trigger of ours starts a refresh again (a watcher
    // stuck on the blocked one would refuse every trigger from now on).
    const int after = fake.checks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar().triggerServerStateRefresh(); }, 3000));
    settle();
    EXPECT_GT(fake.checks, after);
}

// A state refresh lists the servers, then waits for the checks; a server
// deleted or added meanwhile must not come back or vanish when it ends.
TEST_F(SidebarTest, ARefreshInFlightKeepsDeletionsAndAdditions) {
    Server a = add("a.example");
    Server b = add("b.example");
    start();
    settle();
    fake.block = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sidebar().triggerServerStateRefresh();
            return sidebar().refreshRunning();
        },
        5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.checks > 0; }, 5000));  // the list is read

    row(a)->deleteButton()->click();
    Server c = add("c.example");
    sidebar().refresh();
    ASSERT_EQ(row(a), nullptr);
    ASSERT_NE(row(c), nullptr);

    fake.block = false;
    settle();
    EXPECT_EQ(row(a), nullptr) << "a deleted server came back";
    EXPECT_NE(row(c), nullptr) << "a new server vanished";
    EXPECT_NE(row(b), nullptr);
    EXPECT_FALSE(sidebar().states().contains(a.id));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
}

TEST(StatusWatcherTest, TicksAndDropsOverlappingTriggers) {
    std::atomic<int> runs{0};
    std::atomic<bool> hold{true};
    StatusWatcher w([&] {
        ++runs;
        while (hold) std::this_thread::sleep_for(1ms);
    });
    w.start(20ms);
    for (int i = 0; i < 500 && runs == 0; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);  // five ticks pass while it runs
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(w.trigger());
    hold = false;
    for (int i = 0; i < 500 && runs < 3; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_GE(runs, 3);
    w.stop();
    EXPECT_FALSE(w.trigger());
}

// A refresh shows every row, but only rows whose texts or lamp changed are
// touched: the others cost no layout or paint.
TEST_F(SidebarTest, OnlyChangedRowsAreUpdated) {
    Server a = add("a.example");
    Server b = add("b.example");
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(b) && row(b)->lamp()->connected() && row(a)->lamp()->connected(); },
                                5000));
    settle();
    const int aBefore = row(a)->updates();
    const int bBefore = row(b)->updates();
    const int refreshes = sidebar().refreshCount();
    fake.failingId = b.id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row(b)->lamp()->connected(); }, 5000));
    // A few more rounds in which nothing changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar().refreshCount() >= refreshes + 3; }, 8000));
    settle();
    EXPECT_EQ(row(a)->updates(), aBefore) << "an unchanged row was updated";
    EXPECT_EQ(row(b)->updates(), bBefore + 1) << "the changed row: once, when it went down";
    EXPECT_EQ(row(b)->pingLabel()->text(), "-");
    EXPECT_EQ(row(a)->pingLabel()->text(), "7ms");
    EXPECT_TRUE(row(b)->selectButton()->toolTip().endsWith("Not reachable: refused")) << row(b)->selectButton()->toolTip().toStdString();
}

// A server whose check hangs (a dead host waits out its connect time-out)
// keeps its state and is not checked again meanwhile; the others are still
// checked at every tick of the watcher.
TEST_F(SidebarTest, ASilentServerDoesNotHoldUpTheOthersRounds) {
    Server a = add("a.example");
    Server silent = add("silent.example");
    fake.silentId = silent.id;
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.silentChecks == 1 && sidebar().states().contains(a.id); }, 5000));
    std::set<std::chrono::system_clock::time_point> stamps;
    const int refreshes = sidebar().refreshCount();
    QElapsedTimer clock;
    clock.start();
    // Four periods of the 1 s watcher; slack for a loaded machine.
    while (clock.elapsed() < 4200) {
        stamps.insert(sidebar().states()[a.id].lastChecked);
        QTest::qWait(20);
    }
    EXPECT_GE(sidebar().refreshCount() - refreshes, 3);
    EXPECT_GE(stamps.size(), 3u) << "the answering server was not checked at every tick";
    EXPECT_EQ(fake.silentChecks, 1) << "a check still running was started again";
    EXPECT_FALSE(sidebar().states().contains(silent.id) && sidebar().states()[silent.id].connected);
    EXPECT_EQ(row(silent)->label(), "Connecting...");
}

// Each round is told to end a fifth of a period before the next tick, so a
// round that waits that long for slow checks never makes a tick drop.
TEST(StatusWatcherTest, EachRoundEndsBeforeTheNextTick) {
    std::mutex mu;
    std::vector<std::chrono::steady_clock::duration> allowances;
    std::atomic<int> runs{0};
    StatusWatcher w([&](StatusWatcher::Clock::time_point endBy) {
        {
            std::lock_guard lock(mu);
            allowances.push_back(endBy - StatusWatcher::Clock::now());
        }
        ++runs;
        std::this_thread::sleep_until(endBy);  // as a round with a silent server does
    });
    w.start(200ms);
    std::this_thread::sleep_for(1100ms);
    w.stop();
    // Ticks at 0, 200, ..., 1000 ms: six rounds, none dropped (slack for a
    // loaded machine, where the ticker itself may run late).
    EXPECT_GE(runs, 4);
    std::lock_guard lock(mu);
    for (auto allowance : allowances) {
        EXPECT_LE(allowance, 160ms);
        EXPECT_GT(allowance, -50ms);
    }
}

TEST_F(SidebarTest, TheWatcherFillsInStatesAndLamps) {
    Server a = add("a.example");
    Server down = add("z.example");
    fake.down = {"z.example"};
    start();
    for (int i = 0; i < 200 && !sidebar().states().contains(down.id); ++i) QTest::qWait(10);
    settle();
    auto states = sidebar().states();
    ASSERT_TRUE(states.contains(a.id));
    EXPECT_TRUE(states[a.id].connected);
    EXPECT_EQ(states[a.id].displayHost, "host-" + std::to_string(a.id));
    EXPECT_FALSE(states[down.id].connected);
    EXPECT_EQ(states[down.id].lastError, "refused");
    EXPECT_EQ(row(a)->pingLabel()->text(), "7ms");
    EXPECT_TRUE(row(a)->lamp()->connected());
    EXPECT_FALSE(row(down)->lamp()->connected());

    // On the processes page the SSH check is skipped and states carry over.
    sidebar().setShownPage(PageKind::Processes);
    settle();
    const int checks = fake.checks;
    const int pings = fake.pings;
    // A refresh that starts from now on pings every server; wait for one
    // of ours to have run to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar().triggerServerStateRefresh(); }, 3000));
    settle();
    EXPECT_GE(fake.pings - pings, 2) << "no refresh ran on the processes page";
    EXPECT_EQ(fake.checks, checks) << "an SSH check ran on the processes page";
    EXPECT_TRUE(sidebar().states()[a.id].connected);
    EXPECT_FALSE(sidebar().states()[down.id].connected);
}

TEST(StatusLightTest, OneTimerBlinksEveryConnectedLamp) {
    LampBlinker blinker;
    StatusLight fast(&blinker), slow(&blinker), off(&blinker);
    fast.updateState(true, "10ms");  // 100 ms phases
    slow.updateState(true, "-");     // 1 s phases
    off.updateState(false, "-");
    EXPECT_EQ(blinker.lampCount(), 3);
    EXPECT_TRUE(blinker.timerActive());
    EXPECT_TRUE(fast.circleVisible());
    // Waits for the phase change instead of sleeping a fixed time, which a
    // busy machine overshoots into the next phase; the slow lamp's first
    // change is ten of the fast one's phases away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fast.circleVisible(); }, 900));
    EXPECT_TRUE(slow.circleVisible());
    EXPECT_TRUE(off.circleVisible());
    EXPECT_EQ(off.fill(), QColor(245, 158, 11));
    EXPECT_EQ(fast.fill(), QColor(34, 197, 94));

    // A click freezes the lamp, shown and green; another resumes it.
    fast.tapped();
    EXPECT_FALSE(fast.animated());
    EXPECT_TRUE(fast.circleVisible());
    QTest::qWait(250);
    EXPECT_TRUE(fast.circleVisible());
    fast.tapped();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fast.circleVisible(); }, 900)) << "the lamp did not blink again";

    // No blinking lamp: the timer sleeps.
    fast.close();
    slow.updateState(false, "-");
    EXPECT_FALSE(blinker.timerActive());
    EXPECT_TRUE(fast.closed());
}

// ---------------------------------------------------------------- dialog

// A stored secret this machine cannot decrypt comes back empty; saving the
// edit form with the field left empty must not erase the stored value.
TEST_F(SidebarTest, EditingKeepsSecretsThatCannotBeDecrypted) {
    Server a = add("a.example");
    start();
    Server unreadable = a;
    unreadable.password.clear();
    unreadable.passwordUnreadable = true;
    unreadable.secretError = "cannot decrypt the stored password of admin@a.example: wrong data key or damaged value";

    ServerDialog* d = showServerDialog(*ui, sidebar(), unreadable);
    EXPECT_EQ(d->password()->text(), "");
    EXPECT_EQ(d->password()->placeholderText(), "The stored password cannot be decrypted: enter it again");
    d->friendlyName()->setText("renamed");
    d->confirmButton()->click();
    EXPECT_TRUE(dialogs.isEmpty()) << "the form says it, no dialog over it";
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->problemLabel()->text().toStdString(), unreadable.secretError + "; enter the password again to save");
    EXPECT_EQ(d->friendlyName()->text(), "renamed");
    auto list = store->listServers();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().password, "pw");
    EXPECT_EQ(list->front().friendlyName, "");

    // Typed again in the same form, it saves and the form closes.
    d->password()->setText("new-pw");
    d->confirmButton()->click();
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(store->listServers()->front().password, "new-pw");
}

// "Jump host" offers the other stored servers and takes free text; the
// choice is stored, shown when editing again, and kept by nothing else.
TEST_F(SidebarTest, JumpHostChoiceInTheDialog) {
    Server bastion = add("bastion.example", "bastion", "ops");
    Server web = add("web.example");
    start();
    ServerDialog* d = showEditServerDialog(*ui, sidebar(), web);
    QComboBox* jump = d->jumpHost();
    EXPECT_TRUE(jump->isEditable());
    EXPECT_EQ(jump->currentText(), "");
    EXPECT_EQ(jump->lineEdit()->placeholderText(), "None, a stored server or user@host:port");
    QStringList items;
    for (int i = 0; i < jump->count(); ++i) items << jump->itemText(i);
    EXPECT_EQ(items, QStringList({"", "bastion"})) << "the server itself is not offered";

    struct Case {
        const char* name;
        std::function<void()> choose;
        std::string stored;
    } cases[] = {
        {"a stored server from the list", [&] { jump->setCurrentIndex(1); }, "bastion"},
        {"free text", [&] { jump->setEditText(" deploy@gw.example:2222 "); }, "deploy@gw.example:2222"},
        {"back to none", [&] { jump->setCurrentIndex(0); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d = showEditServerDialog(*ui, sidebar(), web);
        jump = d->jumpHost();
        c.choose();
        d->confirmButton()->click();
        EXPECT_FALSE(d->isVisible()) << d->problemLabel()->text().toStdString();
        auto list = store->listServers();
        ASSERT_TRUE(list);
        for (const auto& s : *list)
            if (s.id == web.id) {
                EXPECT_EQ(s.jumpHost, c.stored);
                web = s;
            }
        d = showEditServerDialog(*ui, sidebar(), web);
        EXPECT_EQ(d->jumpHost()->currentText().toStdString(), c.stored);
        d->dismissButton()->click();
    }
    (void)bastion;
}

// The sidebar's import lists the plan, adds after the confirmation, and
// adds nothing twice.
TEST_F(SidebarTest, ImportFromSshConfig) {
    add("10.0.0.5", "", "deploy");
    start();
    const std::string dir = std::filesystem::temp_directory_path() / ("vx-sshcfg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cfg = dir + "/config";
    std::ofstream(cfg) << "Host bastion\n  HostName bastion.example\n  User ops\n"
                          "Host web\n  HostName 10.0.0.5\n  User deploy\n"
                          "Host app\n  HostName 10.0.0.6\n  User deploy\n  ProxyJump bastion\n";
    ASSERT_NE(sidebar().widget()->findChild<QPushButton*>("importSshConfig"), nullptr);
    EXPECT_EQ(sidebar().widget()->findChild<QPushButton*>("importSshConfig")->text(), "Import from SSH config…");

    confirmAnswer = false;
    sidebar().importFromSshConfig(cfg);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].toStdString(),
              "Import from SSH config: add bastion: ops@bastion.example:22\n"
              "skip web: deploy@10.0.0.5:22 is already stored (server 1)\n"
              "add app: deploy@10.0.0.6:22 (jump host bastion)");
    EXPECT_EQ(store->listServers()->size(), 1u) << "declined: nothing added";

    confirmAnswer = true;
    sidebar().importFromSshConfig(cfg);
    auto list = store->listServers();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    for (const auto& s : *list)
        if (s.friendlyName == "app") EXPECT_EQ(s.jumpHost, "bastion");

    // Everything is stored now: said so, nothing to confirm.
    confirms.clear();
    sidebar().importFromSshConfig(cfg);
    EXPECT_TRUE(confirms.isEmpty());
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_TRUE(dialogs.back().startsWith("Import from SSH config: skip bastion")) << dialogs.back().toStdString();
    EXPECT_EQ(store->listServers()->size(), 3u);
    std::filesystem::remove_all(dir);
}

TEST_F(SidebarTest, AddDialogFormAndValidation) {
    start();
    std::vector<Server> keyRuns;
    sidebar().keySetup = [&](const Server& s) -> Status {
        keyRuns.push_back(s);
        return {};
    };
    ServerDialog* d = showAddServerDialog(*ui, sidebar());
    EXPECT_EQ(d->windowTitle(), "Add SSH Server");
    EXPECT_EQ(d->confirmButton()->text(), "Add");
    EXPECT_EQ(d->dismissButton()->text(), "Cancel");
    EXPECT_EQ(d->width(), 480);
    EXPECT_EQ(d->friendlyName()->placeholderText(), "Optional display name");
    EXPECT_EQ(d->publicKey()->placeholderText(), "Optional public key to install on the remote host");
    EXPECT_EQ(d->privateKey()->placeholderText(), "Optional matching private key for passwordless login");
    EXPECT_EQ(d->username()->placeholderText(), "root");
    EXPECT_EQ(d->password()->placeholderText(), "Password for initial login or fallback auth");
    EXPECT_EQ(d->password()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d->host()->placeholderText().contains(" or "));

    // Refused input: the store's message at the top of the form, which
    // stays open with everything typed; nothing saved.
    EXPECT_TRUE(d->problemLabel()->isHidden());
    struct Refused {
        const char* host;
        const char* message;
    } refused[] = {
        {"", "host or IP is required"},
        {"web.example:99999", "port must be a number from 1 to 65535"},
        {"my server:abc", "host must be a host name or an IP address, optionally with :PORT"},
    };
    d->username()->setText("admin");
    d->password()->setText("typed secret");
    for (const auto& r : refused) {
        d->host()->setText(r.host);
        d->confirmButton()->click();
        EXPECT_TRUE(dialogs.isEmpty()) << r.message;
        EXPECT_TRUE(d->isVisible()) << r.message;
        EXPECT_FALSE(d->problemLabel()->isHidden());
        EXPECT_EQ(d->problemLabel()->text(), r.message);
        EXPECT_EQ(d->host()->text(), r.host);
        EXPECT_EQ(d->username()->text(), "admin");
        EXPECT_EQ(d->password()->text(), "typed secret");
        EXPECT_TRUE(store->listServers()->empty());
    }
    d->dismissButton()->click();

    // A good one becomes the primary selection and shows the SSH page.
    d = showAddServerDialog(*ui, sidebar());
    d->host()->setText("  web.example ");
    d->username()->setText("admin");
    d->password()->setText(" secret ");
    d->confirmButton()->click();
    auto servers = store->listServers();
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_EQ(servers->front().host, "web.example");
    EXPECT_EQ(servers->front().password, " secret ");
    EXPECT_EQ(ui->selection().primary(), servers->front().id);
    EXPECT_EQ(ui->selectedPage(), PageKind::Ssh);
    ASSERT_NE(row(servers->front()), nullptr);
    EXPECT_EQ(row(servers->front())->selectButton()->importance(), Importance::Success);
    EXPECT_TRUE(keyRuns.empty());  // not root

    // The same host and user again: the store's constraint error.
    dialogs.clear();
    d = showAddServerDialog(*ui, sidebar());
    d->host()->setText("web.example");
    d->username()->setText("admin");
    d->confirmButton()->click();
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(d->problemLabel()->text(), "A server for admin@web.example:22 already exists.");
    EXPECT_EQ(store->listServers()->size(), 1u);
    d->dismissButton()->click();

    // Cancel saves nothing.
    d = showAddServerDialog(*ui, sidebar());
    d->host()->setText("other.example");
    d->dismissButton()->click();
    EXPECT_EQ(store->listServers()->size(), 1u);
}

// The key file is a path: typed or chosen with the browse button, trimmed
// when stored, shown again when the server is edited.
TEST_F(SidebarTest, KeyFileFieldTypedOrBrowsedAndEdited) {
    start();
    const std::string chosen = std::string(std::getenv("HOME")) + "/id_chosen";
    std::ofstream(chosen) << "not read here\n";
    ServerDialog* d = showAddServerDialog(*ui, sidebar());
    EXPECT_EQ(d->keyFile()->placeholderText(), "Optional private key file, e.g. ~/.ssh/id_ed25519");
    EXPECT_EQ(d->browseKeyFileButton()->text(), "Browse…");
    d->host()->setText("keyed.example");
    d->username()->setText("ops");
    d->keyFile()->setText(" ~/.ssh/id_typed ");
    d->confirmButton()->click();
    auto servers = store->listServers();
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_EQ(servers->front().keyFile, "~/.ssh/id_typed");

    d = showEditServerDialog(*ui, sidebar(), servers->front());
    EXPECT_EQ(d->keyFile()->text(), "~/.ssh/id_typed");
    // The file dialog is answered as a user would: pick the file, accept.
    QTimer picker;
    picker.setInterval(20);
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!files) return;
        picker.stop();
        files->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(files)->accept();  // public there
    });
    picker.start();
    d->browseKeyFileButton()->click();  // returns once the file dialog closed
    EXPECT_EQ(d->keyFile()->text().toStdString(), chosen);
    d->confirmButton()->click();
    EXPECT_EQ(store->listServers()->front().keyFile, chosen);
    std::filesystem::remove(chosen);
}

TEST_F(SidebarTest, TagFilterShowsTaggedRowsAndSelectsThemAll) {
    Server a = add("a.example", "Alpha");
    Server b = add("b.example", "Beta");
    Server c = add("c.example", "Gamma");
    start();
    sidebar().stopStatusWatcher();
    settle();
    // No tags anywhere: no filter row.
    EXPECT_FALSE(sidebar().tagFilterBox()->isVisibleTo(sidebar().widget()));

    ASSERT_TRUE(store->updateServerTags(a.id, {"web"}));
    ASSERT_TRUE(store->updateServerTags(c.id, {"web", "db"}));
    sidebar().refresh();
    QCoreApplication::processEvents();
    QComboBox* box = sidebar().tagFilterBox();
    EXPECT_TRUE(box->isVisibleTo(sidebar().widget()));
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_EQ(items, (QStringList{"All servers (3)", "db (1)", "web (2)"}));
    EXPECT_FALSE(sidebar().selectTaggedButton()->isEnabled());

    box->setCurrentIndex(box->findData("web"));
    emit box->activated(box->currentIndex());
    EXPECT_EQ(sidebar().tagFilter(), "web");
    EXPECT_TRUE(row(a)->isVisibleTo(sidebar().panel()));
    EXPECT_FALSE(row(b)->isVisibleTo(sidebar().panel()));
    EXPECT_TRUE(row(c)->isVisibleTo(sidebar().panel()));
    EXPECT_TRUE(row(c)->selectButton()->toolTip().contains("Tags: db, web"));

    // One action selects every server of the tag, the first one primary.
    ASSERT_TRUE(sidebar().selectTaggedButton()->isEnabled());
    static_cast<QPushButton*>(sidebar().selectTaggedButton())->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{a.id, c.id}));
    EXPECT_EQ(ui->selection().primary(), a.id);
    auto selected = ui->currentSelectedServers();
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->size(), 2u);
    EXPECT_EQ(selected->at(1).friendlyName, "Gamma");
    EXPECT_EQ(row(c)->selectButton()->importance(), Importance::High);

    // The tag goes away: the filter falls back to every server.
    ASSERT_TRUE(store->updateServerTags(a.id, {}));
    ASSERT_TRUE(store->updateServerTags(c.id, {"db"}));
    sidebar().refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar().tagFilter(), "");
    EXPECT_TRUE(row(b)->isVisibleTo(sidebar().panel()));
}

TEST_F(SidebarTest, DialogEditsTags) {
    Server a = add("a.example", "Alpha");
    ASSERT_TRUE(store->updateServerTags(a.id, {"web", "db"}));
    a = store->listServers()->front();
    start();
    ServerDialog* d = showEditServerDialog(*ui, sidebar(), a);
    EXPECT_EQ(d->tags()->text(), "db, web");
    d->tags()->setText("web, Bad Tag!");
    d->confirmButton()->click();
    EXPECT_EQ(d->problemLabel()->text(), "tag \"tag!\" may hold only lower-case letters, digits, - _ and .");
    EXPECT_EQ(store->listServers()->front().tags, (std::vector<std::string>{"db", "web"}));
    d->tags()->setText("Staging web");
    d->confirmButton()->click();
    EXPECT_EQ(store->listServers()->front().tags, (std::vector<std::string>{"staging", "web"}));

    d = showAddServerDialog(*ui, sidebar());
    d->host()->setText("b.example");
    d->username()->setText("ops");
    d->tags()->setText("db");
    d->confirmButton()->click();
    auto servers = store->listServers();
    ASSERT_EQ(servers->size(), 2u);
    EXPECT_EQ(servers->at(1).tags, (std::vector<std::string>{"db"}));
}

TEST_F(SidebarTest, RootLoginStartsKeySetupAndStoresTheFlag) {
    start();
    std::atomic<int> runs{0};
    bool succeed = true;
    sidebar().keySetup = [&](const Server& s) -> Status {
        ++runs;
        EXPECT_EQ(s.username, "Root");
        if (succeed) return {};
        return fail(ErrorCode::Auth, "password is required for initial key setup");
    };
    ServerDialog* d = showAddServerDialog(*ui, sidebar());
    d->host()->setText("r.example");
    d->username()->setText("Root ");
    d->confirmButton()->click();
    for (int i = 0; i < 300 && dialogs.isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0], "SSH Key Ready: Created or reused the per-server SSH key for Root@r.example.");
    auto saved = store->listServers()->front();
    EXPECT_TRUE(saved.keyEnabled);

    // Editing clears the flag; a failed set-up leaves it cleared.
    succeed = false;
    dialogs.clear();
    d = showEditServerDialog(*ui, sidebar(), saved);
    EXPECT_EQ(d->windowTitle(), "Edit SSH Server");
    EXPECT_EQ(d->confirmButton()->text(), "Save");
    EXPECT_EQ(d->host()->text(), "r.example");
    d->friendlyName()->setText("Router");
    d->confirmButton()->click();
    for (int i = 0; i < 300 && dialogs.isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0],
              "Error: automatic SSH key setup failed for Root@r.example: password is required for initial key setup");
    saved = store->listServers()->front();
    EXPECT_EQ(saved.friendlyName, "Router");
    EXPECT_FALSE(saved.keyEnabled);
}

TEST(StatusButtonState, HashTextAndImportance) {
    auto* b = newTooltipButton(nullptr, "x", "help", [] {});
    setStatusButtonState(b, true);
    EXPECT_EQ(b->text(), "#");
    EXPECT_EQ(b->importance(), Importance::Success);
    setStatusButtonState(b, false);
    EXPECT_EQ(b->importance(), Importance::Low);
    delete b;
}

}  // namespace
}  // namespace vx
