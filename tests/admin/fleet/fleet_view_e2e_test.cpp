// The Fleet page on the offscreen platform: its model and sorting over
// made-up rows, and the whole board against 22 servers on loopback (18
// answering sshd addresses, two refusing ports, two silent ones) and a
// systemd box with failed units.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include <map>

#include "admin/fleet/fleet_model.h"
#include "admin/fleet/fleet_servers.h"
#include "admin/fleet/fleet_view.h"
#include "admin/support/systemd_box.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"
#include "support/gui_wait.h"
#include "ui/dialogs.h"
#include "ui/page_host.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::settleBackgroundWork;
using test::waitFor;

int col(FleetColumn c) {
    const auto& all = fleetColumns();
    return static_cast<int>(std::find(all.begin(), all.end(), c) - all.begin());
}

// The page's window as far as the board needs one: the store, a parent
// for dialogs, and a record of the pages it was asked to open.
class FakeHost : public PageHost {
public:
    explicit FakeHost(Store* store) : store_(store) {}
    Store& store() override { return *store_; }
    QWidget* hostWindow() const override { return const_cast<QWidget*>(&window_); }
    void safeUIAction(const QString&, const std::function<void()>& op) override { op(); }
    void showPage(PageKind) override {}
    void openServersInPage(const std::vector<int64_t>& ids, PageKind kind) override { opened.emplace_back(ids, kind); }
    Result<std::vector<Server>> currentSelectedServers() override { return std::vector<Server>{}; }
    void refreshServerSidebar() override {}
    bool keepShell() const override { return false; }
    void setKeepShell(bool) override {}
    void clearInactiveShells(int64_t) override {}
    std::map<int64_t, std::unique_ptr<PageView>>& shellCache() override { return shells_; }

    std::vector<std::pair<std::vector<int64_t>, PageKind>> opened;

private:
    Store* store_;
    QWidget window_;
    std::map<int64_t, std::unique_ptr<PageView>> shells_;
};

Server server(int64_t id, const std::string& name) {
    Server s;
    s.id = id;
    s.friendlyName = name;
    s.host = "10.0.0." + std::to_string(id);
    s.username = "root";
    return s;
}

FleetReport answered(int ping, int disk, double load) {
    FleetReport r;
    r.reach = FleetReach::Answered;
    r.pingMs = ping;
    r.facts.hostname = "h";
    r.facts.loadAverage = std::to_string(load) + " 0 0";
    r.facts.fullestDisk = FleetDisk{"/", "ext4", 100, static_cast<uint64_t>(disk), disk};
    r.answeredAt = std::chrono::system_clock::now();
    return r;
}

std::vector<std::string> column(const QAbstractItemModel& m, int c) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.index(r, c).data().toString().toStdString());
    return out;
}

// Numbers sort as numbers (9 before 10), cells without one first, text
// without regard to case; and what needs attention is tinted.
TEST(FleetModel, SortsNumbersAsNumbersAndTintsAttention) {
    FleetModel model;
    FleetSortModel sorted;
    sorted.setSourceModel(&model);
    model.applyReport(server(1, "beta"), answered(10, 95, 2.5));
    model.applyReport(server(2, "Alpha"), answered(9, 40, 12.0));
    FleetReport dead;
    dead.reach = FleetReach::Unreachable;
    dead.error = "dial tcp 10.0.0.3:22: connect: Connection refused";
    model.applyReport(server(3, "gamma"), dead);
    ASSERT_EQ(model.rowCount(), 3);

    struct {
        FleetColumn column;
        std::vector<std::string> ascending;
    } cases[] = {
        {FleetColumn::Server, {"Alpha", "beta", "gamma"}},
        {FleetColumn::Ping, {"gamma", "Alpha", "beta"}},
        {FleetColumn::Disk, {"gamma", "Alpha", "beta"}},
        {FleetColumn::Load, {"gamma", "beta", "Alpha"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fleetColumnTitle(c.column));
        sorted.sort(col(c.column), Qt::AscendingOrder);
        EXPECT_EQ(column(sorted, col(FleetColumn::Server)), c.ascending);
        sorted.sort(col(c.column), Qt::DescendingOrder);
        EXPECT_EQ(column(sorted, col(FleetColumn::Server)),
                  std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()));
    }

    // Worst first: the unreachable server before the answering ones.
    sorted.sort(col(FleetColumn::Reachable), Qt::AscendingOrder);
    EXPECT_EQ(column(sorted, col(FleetColumn::Server)).front(), "gamma");

    auto tinted = [&](int row, FleetColumn c) { return model.index(row, col(c)).data(Qt::BackgroundRole).isValid(); };
    EXPECT_TRUE(tinted(0, FleetColumn::Disk)) << "95 % is over the limit";
    EXPECT_FALSE(tinted(0, FleetColumn::Ping));
    EXPECT_FALSE(tinted(1, FleetColumn::Disk));
    for (FleetColumn c : fleetColumns()) EXPECT_TRUE(tinted(2, c)) << "an unreachable row is marked whole";
    EXPECT_EQ(model.index(2, col(FleetColumn::Reachable)).data(Qt::ToolTipRole).toString().toStdString(), dead.error);

    // A server's next report replaces its row; it does not add one.
    model.applyReport(server(3, "gamma"), answered(1, 10, 0.1));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_FALSE(tinted(2, FleetColumn::Server));
    model.retain({server(2, "Alpha renamed")});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, col(FleetColumn::Server)).data().toString(), "Alpha renamed");
}

class FleetBoardE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
        resumeRemoteWork();
        home_ = std::make_unique<test::TempHome>();
        auto f = test::FleetServers::start();
        ASSERT_TRUE(f) << f.error().what();
        fleet_ = std::move(*f);
        host_ = std::make_unique<FakeHost>(&fleet_->store());
        setDialogInterceptor([this](const QString& title, const QString& t) { dialogs_.push_back(title + ": " + t); });
    }
    void TearDown() override {
        setDialogInterceptor({});
        view_.reset();
        // The silent servers' probes wait in their handshake: cut them off.
        cancelAllRemoteWork();
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        resumeRemoteWork();
        host_.reset();
        fleet_.reset();
        resumeRemoteWork();
        home_.reset();
    }

    void makeView(std::vector<Server> selected, FleetView::RunCommandHook hook = {}) {
        view_ = std::make_unique<FleetView>(*host_, std::move(selected), memory_, std::move(hook));
        view_->setProbeTimeout(kTimeout);
        view_->root()->resize(1400, 700);
    }

    // Whether the row of `s` shows a report.
    const FleetRow* row(const Server& s) const { return view_->model()->rowFor(s.id); }

    // Generous for a loaded machine; the silent servers are marked at it.
    static constexpr std::chrono::milliseconds kTimeout{12000};

    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<test::FleetServers> fleet_;
    std::unique_ptr<FakeHost> host_;
    std::shared_ptr<FleetView::Memory> memory_ = std::make_shared<FleetView::Memory>();
    std::unique_ptr<FleetView> view_;
    std::vector<QString> dialogs_;
};

// The board fills row by row as servers answer; refusing ports are marked
// at once and the silent ones at their timeout, after every answering
// server had its row: they hold up nobody.
TEST_F(FleetBoardE2E, FillsAsServersAnswerAndMarksTheDead) {
    memory_->scope = {FleetScope::Kind::All, ""};
    makeView({});
    ASSERT_EQ(view_->scopeServers().size(), fleet_->all().size());
    ASSERT_GE(fleet_->all().size(), 20u);

    std::vector<int> sizesSeen;
    QObject::connect(view_->model(), &QAbstractItemModel::rowsInserted, view_->root(),
                     [&](const QModelIndex&, int first, int last) {
                         EXPECT_EQ(first, last) << "one row per answer";
                         sizesSeen.push_back(view_->model()->rowCount());
                     });
    std::map<int64_t, qint64> shownAt;
    QElapsedTimer clock;
    clock.start();
    view_->start();
    EXPECT_EQ(view_->waitingCount(), fleet_->all().size());
    EXPECT_TRUE(view_->statusLabel()->text().contains("Waiting for 22")) << view_->statusLabel()->text().toStdString();

    const bool allShown = waitFor(
        [&] {
            for (const Server& s : fleet_->all())
                if (row(s) && !shownAt.contains(s.id)) shownAt[s.id] = clock.elapsed();
            return shownAt.size() == fleet_->all().size();
        },
        static_cast<int>(kTimeout.count()) + 20000);
    ASSERT_TRUE(allShown) << shownAt.size() << " rows";
    EXPECT_EQ(sizesSeen.size(), fleet_->all().size()) << "rows were added one at a time";

    qint64 lastAnswer = 0, firstSilent = 1 << 30;
    for (const Server& s : fleet_->all()) {
        const FleetRow* r = row(s);
        ASSERT_TRUE(r);
        SCOPED_TRACE(s.friendlyName + " " + r->report.error);
        if (fleet_->answers(s)) {
            EXPECT_EQ(r->report.reach, FleetReach::Answered);
            EXPECT_FALSE(r->report.facts.osName.empty());
            EXPECT_TRUE(r->lastAnswer);
            EXPECT_GT(r->report.facts.memoryTotal, 0u);
            lastAnswer = std::max(lastAnswer, shownAt[s.id]);
        } else {
            EXPECT_EQ(r->report.reach, FleetReach::Unreachable);
            EXPECT_TRUE(fleetRowNeedsAttention(*r));
            if (fleet_->refuses(s)) {
                EXPECT_LT(shownAt[s.id], 5000) << "a refusing port is marked at once";
            }
            if (fleet_->silent(s)) {
                EXPECT_EQ(r->report.error, "no answer within 12 s");
                firstSilent = std::min(firstSilent, shownAt[s.id]);
            }
        }
    }
    EXPECT_LT(lastAnswer, firstSilent) << "the silent servers held up the others";
    EXPECT_GE(firstSilent, kTimeout.count() - 100);
    EXPECT_EQ(view_->waitingCount(), 0u);
    EXPECT_TRUE(view_->statusLabel()->text().startsWith("18 answered, 4 unreachable or failing"))
        << view_->statusLabel()->text().toStdString();

    // A second refresh while the silent probes still wait in their dial
    // starts none again; the answering servers answer again.
    const auto before = std::chrono::system_clock::now();
    view_->refresh();
    // On a loaded machine an answer may come after its row was marked
    // as not answering in time; it still lands in the row.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const Server& s : fleet_->all())
                if (fleet_->answers(s) && !(row(s)->lastAnswer && *row(s)->lastAnswer >= before)) return false;
            return true;
        },
        60000));
    EXPECT_EQ(view_->model()->rowCount(), static_cast<int>(fleet_->all().size()));
    for (const Server& s : fleet_->all()) {
        if (fleet_->answers(s)) {
            EXPECT_GE(*row(s)->lastAnswer, before) << s.friendlyName;
        }
    }

    // Sorting by a column through the header: numbers in order.
    view_->table()->sortByColumn(col(FleetColumn::Reachable), Qt::AscendingOrder);
    auto reach = column(*view_->sortModel(), col(FleetColumn::Reachable));
    EXPECT_EQ(std::count(reach.begin(), reach.begin() + 4, "no"), 4) << "unreachable first";
    view_->table()->sortByColumn(col(FleetColumn::Ping), Qt::DescendingOrder);
    double previous = 1e9;
    for (int r = 0; r < view_->sortModel()->rowCount(); ++r) {
        const QVariant v = view_->sortModel()->index(r, col(FleetColumn::Ping)).data(FleetModel::kSortRole);
        if (!v.isValid()) continue;
        EXPECT_LE(v.toDouble(), previous);
        previous = v.toDouble();
    }
    EXPECT_TRUE(dialogs_.empty());
}

// A refresh over the pooled connections of answering servers opens no new
// TCP connection: each one would make the server's sshd start a process
// of its own (a TCP connect for the ping did, at every refresh). The ping
// is still there, from the probe's own channel.
TEST_F(FleetBoardE2E, RefreshOverOpenConnectionsConnectsNoMore) {
    std::vector<Server> answering;
    for (const Server& s : fleet_->all())
        if (fleet_->answers(s) && answering.size() < 4) answering.push_back(s);
    makeView(answering);
    auto answeredSince = [&](std::chrono::system_clock::time_point since) {
        return waitFor(
            [&] {
                for (const Server& s : answering)
                    if (!row(s) || !row(s)->lastAnswer || *row(s)->lastAnswer < since) return false;
                return true;
            },
            60000);
    };
    view_->start();
    ASSERT_TRUE(answeredSince({}));
    const size_t taken = fleet_->connectionsTaken();
    EXPECT_GE(taken, answering.size());

    const auto before = std::chrono::system_clock::now();
    view_->refresh();
    ASSERT_TRUE(answeredSince(before));
    EXPECT_EQ(fleet_->connectionsTaken(), taken);
    for (const Server& s : answering) {
        EXPECT_EQ(row(s)->report.reach, FleetReach::Answered) << s.friendlyName;
        EXPECT_TRUE(row(s)->report.pingMs) << s.friendlyName;
    }
}

// The scope choice: the selection, all servers, or a tag; the tag list
// comes from the tags the servers carry.
TEST_F(FleetBoardE2E, ScopeChoice) {
    std::vector<Server> all = fleet_->all();
    const std::vector<Server> selected = {all[3], all[0]};
    makeView(selected);
    QComboBox* box = view_->scopeBox();
    ASSERT_EQ(box->count(), 2) << "no server carries a tag";
    EXPECT_EQ(box->itemText(0), "Selected servers");
    EXPECT_EQ(box->itemText(1), "All servers");
    EXPECT_EQ(view_->scopeServers().size(), 2u);
    EXPECT_EQ(view_->scopeServers()[0].id, all[3].id);

    view_->setScope({FleetScope::Kind::All, ""});
    EXPECT_EQ(view_->scopeServers().size(), all.size());
    EXPECT_EQ(box->currentText(), "All servers");
    // The choice outlives the page: the next visit starts with it.
    view_.reset();
    cancelAllRemoteWork();
    settleBackgroundWork();
    resumeRemoteWork();
    makeView(selected);
    EXPECT_EQ(view_->scope().kind, FleetScope::Kind::All);
    box = view_->scopeBox();
    EXPECT_EQ(box->currentText(), "All servers");

    // Tags as the servers carry them.
    for (size_t i = 0; i < all.size(); ++i) all[i].tags = i % 2 ? std::vector<std::string>{"web"} : std::vector<std::string>{"db", "prod"};
    view_->setServerSource([all]() -> Result<std::vector<Server>> { return all; });
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Selected servers", "All servers", "Tag: db", "Tag: prod", "Tag: web"}));
    box->setCurrentIndex(4);
    emit box->activated(4);
    EXPECT_EQ(view_->scope(), (FleetScope{FleetScope::Kind::Tag, "web"}));
    EXPECT_EQ(view_->scopeServers().size(), all.size() / 2);
    for (const auto& s : view_->scopeServers()) EXPECT_EQ(s.tags, std::vector<std::string>{"web"});
    EXPECT_TRUE(view_->root()->findChild<QLabel*>("fleetSummary")->text().startsWith("Tag: web, 11 servers"));
}

// Rows picked on the board open in another page as the sidebar's
// selection, top to bottom as shown; the command run takes them too, and
// its button shows only when the app offers such a run.
TEST_F(FleetBoardE2E, PickedRowsOpenInPagesAndRunCommands) {
    makeView(fleet_->all());
    EXPECT_TRUE(view_->runButton()->isHidden()) << "no run hook, no button";
    view_->start();
    ASSERT_TRUE(waitFor([&] { return view_->model()->rowCount() >= 4; }, 30000));
    EXPECT_FALSE(view_->openButton()->isEnabled()) << "nothing picked yet";
    view_->table()->sortByColumn(col(FleetColumn::Server), Qt::DescendingOrder);
    auto* sel = view_->table()->selectionModel();
    sel->select(view_->sortModel()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(view_->sortModel()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(view_->openButton()->isEnabled());
    const std::vector<Server> picked = view_->selectedServers();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_GT(fleetServerName(picked[0]), fleetServerName(picked[1])) << "top to bottom as shown";
    view_->openSelectedIn(PageKind::Services);
    ASSERT_EQ(host_->opened.size(), 1u);
    EXPECT_EQ(host_->opened[0].first, (std::vector<int64_t>{picked[0].id, picked[1].id}));
    EXPECT_EQ(host_->opened[0].second, PageKind::Services);
    EXPECT_EQ(view_->openButton()->menu()->actions().size(), static_cast<int>(pageTable().size()) - 1)
        << "every page but the board itself";

    std::vector<Server> ran;
    view_.reset();
    makeView(fleet_->all(), [&](const std::vector<Server>& servers) { ran = servers; });
    EXPECT_FALSE(view_->runButton()->isHidden());
    view_->start();
    ASSERT_TRUE(waitFor([&] { return view_->model()->rowCount() >= 1; }, 30000));
    view_->table()->selectRow(0);
    view_->runButton()->click();
    ASSERT_EQ(ran.size(), 1u);
}

// Refreshes every minute while shown, not while hidden.
TEST_F(FleetBoardE2E, RefreshTimerRunsOnlyWhileShown) {
    makeView({fleet_->all().front()});
    EXPECT_FALSE(view_->refreshTimer()->isActive());
    view_->root()->show();
    EXPECT_TRUE(view_->refreshTimer()->isActive());
    EXPECT_EQ(view_->refreshTimer()->interval(), 60000);
    view_->root()->hide();
    EXPECT_FALSE(view_->refreshTimer()->isActive());
    view_->root()->show();
    view_->close();
    EXPECT_FALSE(view_->refreshTimer()->isActive());
}

// A real systemd with failed units and a pending reboot: the board counts
// the units, names them in the tooltip and marks both cells.
TEST(FleetBoardSystemdBox, FailedUnitsAndRebootAreMarked) {
    if (!test::SystemdBox::available()) GTEST_SKIP() << "no systemd box here";
    resumeRemoteWork();
    test::TempHome home;
    auto box = test::SystemdBox::up();
    ASSERT_TRUE(box) << box.error().what();
    auto made = (*box)->exec(
        "printf '[Service]\\nType=oneshot\\nExecStart=/bin/false\\n' > /etc/systemd/system/vx-fail.service && "
        "systemctl daemon-reload && (systemctl start vx-fail.service || true) && touch /var/run/reboot-required");
    ASSERT_TRUE(made) << made.error().what();
    auto store = Store::open();
    ASSERT_TRUE(store) << store.error().what();
    FakeHost host(store->get());
    Server s = (*box)->userServer(1);
    FleetView view(host, {s}, nullptr);
    view.start();
    ASSERT_TRUE(waitFor([&] { return view.model()->rowFor(s.id) != nullptr; }, 30000));
    const FleetRow* r = view.model()->rowFor(s.id);
    ASSERT_EQ(r->report.reach, FleetReach::Answered) << r->report.error;
    EXPECT_EQ(fleetCellText(*r, FleetColumn::FailedUnits), "1");
    EXPECT_EQ(fleetCellTooltip(*r, FleetColumn::FailedUnits), "vx-fail.service");
    EXPECT_EQ(fleetCellText(*r, FleetColumn::Reboot), "yes");
    auto* model = view.model();
    EXPECT_TRUE(model->index(0, col(FleetColumn::FailedUnits)).data(FleetModel::kAttentionRole).toBool());
    EXPECT_TRUE(model->index(0, col(FleetColumn::Reboot)).data(FleetModel::kAttentionRole).toBool());
    EXPECT_FALSE(model->index(0, col(FleetColumn::Load)).data(FleetModel::kAttentionRole).toBool());
    view.close();
    settleBackgroundWork();
    sharedBackgroundSSH().closeAll();
}

}  // namespace
}  // namespace vx
