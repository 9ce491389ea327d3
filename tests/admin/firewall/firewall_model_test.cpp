// The firewall page's table model: each server's block of rows is swapped
// on its own, in place when its size stays, and the change signals keep
// views consistent (checked by Qt's model tester).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <set>

#include "admin/firewall/firewall_model.h"
#include "admin/firewall/firewall_view.h"
#include "ui/dialogs.h"

namespace vx {
namespace {

// Drives the firewall table model through block updates, then clicks in a view filled from cached
// rows. The fixture ties Qt's model tester to the model, so a mismatched change signal ends the
// run even in tests that compare just the final layout. A block is addressed by server id and
// label together, and a new block finds its place by label. The last test leaves the fixture aside
// and goes through a FirewallView, its delete delegate and the confirm hook.
FirewallPortRow row(int64_t id, const char* label, int port, const char* proto = "tcp") {
    return {id, label, {port, std::to_string(port), proto, "-", 0, 0}};
}

// "id:port" per row, to compare whole tables at a glance.
std::vector<std::string> layout(const FirewallModel& m) {
    std::vector<std::string> out;
    for (const auto& r : m.rows()) out.push_back(std::to_string(r.serverId) + ":" + std::to_string(r.activity.port));
    return out;
}

class FirewallModelTest : public ::testing::Test {
protected:
    // The callback looks into busy_ at each call, so a test makes a rule busy by inserting its
    // key, without telling the model.
    FirewallModel model_{[this](const std::string& key) { return busy_.contains(key); }};
    // Declared after model_ because it takes that member's address; it is therefore also destroyed
    // before the model. Fatal mode aborts the process at the first broken model rule instead of
    // recording a failed expectation.
    QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::set<std::string> busy_;
};

// Arrival order b, c, a calls for both an append behind the existing rows and an insert in front
// of them.
TEST_F(FirewallModelTest, ServerBlocksArriveInLabelOrderWhateverTheArrivalOrder) {
    model_.replaceServerRows(2, "b@h", {row(2, "b@h", 22), row(2, "b@h", 80)});
    model_.replaceServerRows(3, "c@h", {row(3, "c@h", 53)});
    model_.replaceServerRows(1, "a@h", {row(1, "a@h", 443)});
    model_.replaceServerRows(4, "bb@h", {});  // a server with nothing open adds nothing
    EXPECT_EQ(layout(model_), (std::vector<std::string>{"1:443", "2:22", "2:80", "3:53"}));
}

TEST_F(FirewallModelTest, ASameSizedBlockChangesInPlace) {
    model_.setRows({row(1, "a@h", 22), row(2, "b@h", 22), row(2, "b@h", 80), row(3, "c@h", 1)});
    // The spies start after setRows, so the signals of the first fill stay out of the counts.
    QSignalSpy removed(&model_, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    model_.replaceServerRows(2, "b@h", {row(2, "b@h", 25), row(2, "b@h", 587)});
    EXPECT_EQ(layout(model_), (std::vector<std::string>{"1:22", "2:25", "2:587", "3:1"}));
    EXPECT_EQ(removed.count() + inserted.count() + reset.count(), 0);
    // An assert, because changed[0] below needs an entry. Server 2 holds rows 1 and 2, behind the
    // single row of server 1, and one signal has to span both.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
}

// Server 2 grows from one row to three between its neighbours, then drops to none, which removes
// its block. Server 3 grows at the end of the table, where no block follows.
TEST_F(FirewallModelTest, AGrowingOrShrinkingBlockKeepsItsPlace) {
    model_.setRows({row(1, "a@h", 22), row(2, "b@h", 22), row(3, "c@h", 1)});
    model_.replaceServerRows(2, "b@h", {row(2, "b@h", 22), row(2, "b@h", 80), row(2, "b@h", 443)});
    EXPECT_EQ(layout(model_), (std::vector<std::string>{"1:22", "2:22", "2:80", "2:443", "3:1"}));
    model_.replaceServerRows(2, "b@h", {});
    EXPECT_EQ(layout(model_), (std::vector<std::string>{"1:22", "3:1"}));
    model_.replaceServerRows(3, "c@h", {row(3, "c@h", 7), row(3, "c@h", 9)});
    EXPECT_EQ(layout(model_), (std::vector<std::string>{"1:22", "3:7", "3:9"}));
}

// The dropped blocks of servers 1 and 3 are not adjacent, so they are separate row ranges, and
// removing one shifts the numbers of the rows behind it. An empty set keeps no server at all.
TEST_F(FirewallModelTest, RetainServersDropsEveryOtherBlock) {
    model_.setRows({row(1, "a@h", 1), row(1, "a@h", 2), row(2, "b@h", 3), row(3, "c@h", 4), row(3, "c@h", 5),
                    row(4, "d@h", 6)});
    model_.retainServers({2, 4});
    EXPECT_EQ(layout(model_), (std::vector<std::string>{"2:3", "4:6"}));
    model_.retainServers({});
    EXPECT_EQ(model_.rowCount(), 0);
}

TEST_F(FirewallModelTest, CellsAndBusyDeleteButtons) {
    model_.setRows({{1, "root@a", {8000, "8000-8100", "udp", "-", 3, 1.25}}, {1, "root@a", {0, "", "tcp", "-", 0, 0}}});
    auto text = [&](int r, int c) { return model_.data(model_.index(r, c), Qt::DisplayRole).toString().toStdString(); };
    EXPECT_EQ(text(0, FirewallModel::ServerColumn), "root@a");
    EXPECT_EQ(text(0, FirewallModel::PortColumn), "8000-8100/UDP");
    EXPECT_EQ(text(0, FirewallModel::ProcessColumn), "-");
    EXPECT_EQ(text(0, FirewallModel::ConnectionsColumn), "3 conn");
    // 1.25 is exact in binary and lies halfway between 1.2 and 1.3; rounding half to even gives
    // 1.2.
    EXPECT_EQ(text(0, FirewallModel::RateColumn), "1.2 KB/s");
    EXPECT_EQ(model_.data(model_.index(0, FirewallModel::DeleteColumn), Qt::ToolTipRole).toString(),
              "Delete this firewall rule.");
    EXPECT_TRUE(model_.data(model_.index(0, FirewallModel::PortColumn), Qt::FontRole).value<QFont>().bold());

    EXPECT_FALSE(model_.busy(0));
    // The key is protocol, slash, spec, in the row's own lower case, unlike the "8000-8100/UDP" of
    // the port cell.
    busy_.insert("udp/8000-8100");
    EXPECT_TRUE(model_.busy(0));
    EXPECT_FALSE(model_.busy(1)) << "a row without a port names no rule";
    // The table has rows 0 and 1 only; a row number past the end must answer false.
    EXPECT_FALSE(model_.busy(5));
}

// The trash button of a row asks about that row's rule; nothing is sent
// when the answer is no. No server is contacted: the rows come from a
// cached snapshot and the page is never started.
TEST(FirewallViewRows, ClickingTheTrashAsksAboutThatRowsRule) {
    Server a;
    a.id = 7;
    a.username = "root";
    a.host = "a:2222";
    QWidget window;
    FirewallView view(&window, {a});
    view.applySnapshot(FirewallPageCache{"2 open port row(s) across 1 server(s)", "cached",
                                         {row(7, "root@a:2222", 22), row(7, "root@a:2222", 8080)}});
    EXPECT_EQ(view.statusLabel()->text(), "2 open port row(s) across 1 server(s)");
    EXPECT_EQ(view.detailsLabel()->text(), "cached");
    std::vector<QString> asked;
    // The hook stays set after this test's statements move on and holds asked by reference, so it
    // must be cleared while asked still exists. Returning false is the "no" answer.
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked.push_back(title + ": " + text);
        return false;
    });
    QWidget* root = view.root();
    root->resize(900, 400);
    root->show();
    QTableView* table = view.tableView();
    // visualRect gives viewport coordinates of the laid-out cell, which is why the widget is sized
    // and shown first and the clicks go to the viewport.
    const QRect cell = table->visualRect(view.model()->index(1, FirewallModel::DeleteColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(4, 4));  // beside the button
    EXPECT_TRUE(asked.empty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, FirewallDeleteDelegate::buttonRect(cell).center());
    // Cleared ahead of the assert, whose early return would otherwise leave the hook with a
    // reference to a dead vector.
    setConfirmInterceptor({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Delete Firewall Rule: Remove firewall rule for 8080/TCP on root@a:2222?");
    EXPECT_EQ(view.statusLabel()->text(), "2 open port row(s) across 1 server(s)");
    root->hide();
}

}  // namespace
}  // namespace vx
