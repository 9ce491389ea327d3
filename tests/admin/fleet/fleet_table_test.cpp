// The board's cells: texts, tooltips, sort numbers and attention marks for
// rows in every state.
#include <gtest/gtest.h>

#include "admin/fleet/fleet_scope.h"
#include "admin/fleet/fleet_table.h"

namespace vx {
namespace {

// Checks the board's cell functions and its choice of servers on rows made by hand, with no
// connection and no window. server makes a bare record, and answeredRow puts a full report on one
// through FleetRow::apply. The cell tests then change that row's facts or apply further reports to
// it, and compare text, sort number, tooltip and attention mark with tables of expected values.
// The scope test needs just the records and their tags.
Server server(int64_t id, std::string name, std::vector<std::string> tags = {}) {
    Server s;
    s.id = id;
    s.friendlyName = std::move(name);
    s.host = "10.0.0." + std::to_string(id);
    s.username = "root";
    s.tags = std::move(tags);
    return s;
}

// The values are picked so that disk, reboot and failed units call for attention while the other
// columns stay quiet. The report goes through apply instead of straight into the row because that
// also sets lastAnswer, which the tests read.
FleetRow answeredRow() {
    FleetRow row{server(1, "web-1"), {}, {}};
    FleetReport r;
    r.reach = FleetReach::Answered;
    r.pingMs = 12;
    r.facts.hostname = "web1.example";
    r.facts.osName = "Debian GNU/Linux 12 (bookworm)";
    r.facts.kernel = "6.1.0-18-amd64";
    r.facts.uptimeSeconds = 3 * 86400 + 4 * 3600 + 5 * 60;
    r.facts.loadAverage = "0.52 0.58 0.59";
    r.facts.cpuCount = 4;
    r.facts.memoryTotal = 8589934592ULL;
    // 6442450944 of 8589934592 bytes is 6 of 8 GiB, hence the 75% expected of the memory cell.
    r.facts.memoryUsed = 6442450944ULL;
    // The 91 is given, not worked out from the sizes; 9771050598 of 10737418240 bytes is the 9.1
    // of 10.0 GiB in the tooltip.
    r.facts.fullestDisk = FleetDisk{"/var", "ext4", 10737418240ULL, 9771050598ULL, 91};
    r.facts.updates = {FleetUpdates::State::Fresh, 12, 3};
    r.facts.rebootRequired = true;
    r.facts.rebootPackages = {"linux-image-amd64"};
    r.facts.hasSystemd = true;
    r.facts.failedUnits = {"nginx.service", "cron.service"};
    r.answeredAt = std::chrono::system_clock::now();
    row.apply(r);
    return row;
}

TEST(FleetCells, AnsweredRow) {
    const FleetRow row = answeredRow();
    // number is the sort key, and nullopt marks a column that sorts as text. States get numbers
    // too: an answered row has 3 under Reachable, and a required reboot has 1.
    struct {
        FleetColumn column;
        const char* text;
        std::optional<double> number;
        bool attention;
    } cases[] = {
        {FleetColumn::Server, "web-1", std::nullopt, false},
        {FleetColumn::Reachable, "yes", 3, false},
        {FleetColumn::Ping, "12 ms", 12, false},
        {FleetColumn::Os, "Debian GNU/Linux 12 (bookworm)", std::nullopt, false},
        {FleetColumn::Kernel, "6.1.0-18-amd64", std::nullopt, false},
        {FleetColumn::Uptime, "3 days, 4 h 5 min", 3 * 86400 + 4 * 3600 + 5 * 60, false},
        {FleetColumn::Load, "0.52", 0.52, false},
        {FleetColumn::Memory, "75%", 75, false},
        {FleetColumn::Disk, "91%", 91, true},
        {FleetColumn::Updates, "12 (3 security)", 12, false},
        {FleetColumn::Reboot, "yes", 1, true},
        {FleetColumn::FailedUnits, "2", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fleetColumnTitle(c.column));
        EXPECT_EQ(fleetCellText(row, c.column), c.text);
        EXPECT_EQ(fleetSortNumber(row, c.column), c.number);
        EXPECT_EQ(fleetNeedsAttention(row, c.column), c.attention);
        // Being numeric belongs to the column, not the row. The two agree here because this row
        // has a value in each numeric column of the table.
        EXPECT_EQ(fleetColumnNumeric(c.column), c.number.has_value());
    }
    // Kept out of the table because the expected text depends on when the row was made.
    EXPECT_EQ(fleetCellText(row, FleetColumn::LastAnswer), fleetClockText(*row.lastAnswer));
    EXPECT_EQ(fleetCellTooltip(row, FleetColumn::Disk), "/var (ext4): 9.1 GiB of 10.0 GiB used");
    EXPECT_EQ(fleetCellTooltip(row, FleetColumn::FailedUnits), "nginx.service\ncron.service");
    EXPECT_EQ(fleetCellTooltip(row, FleetColumn::Reboot), "Required by:\nlinux-image-amd64");
    EXPECT_EQ(fleetCellTooltip(row, FleetColumn::Load), "0.52 0.58 0.59 (1, 5 and 15 minutes) on 4 CPUs");
    EXPECT_TRUE(fleetRowNeedsAttention(row));
}

TEST(FleetCells, QuietHealthyRowNeedsNoAttention) {
    FleetRow row = answeredRow();
    row.report.facts.fullestDisk->percent = 90;  // at the limit, not over it
    row.report.facts.rebootRequired = false;
    row.report.facts.failedUnits.clear();
    // The 12 updates, 3 of them security, are still in the row, so pending updates alone raise no
    // mark.
    EXPECT_FALSE(fleetRowNeedsAttention(row));
    row.report.facts.hasSystemd = false;
    row.report.facts.updates = {};
    // The bytes are a UTF-8 em dash. Without systemd the number of failed units is unknown, which
    // must not read or sort as zero.
    EXPECT_EQ(fleetCellText(row, FleetColumn::FailedUnits), "\xE2\x80\x94");
    EXPECT_EQ(fleetCellText(row, FleetColumn::Updates), "\xE2\x80\x94");
    EXPECT_EQ(fleetSortNumber(row, FleetColumn::FailedUnits), std::nullopt);
    row.report.facts.updates = {FleetUpdates::State::Counting, std::nullopt, std::nullopt};
    EXPECT_EQ(fleetCellText(row, FleetColumn::Updates), "counting\xE2\x80\xA6");
    row.report.facts.updates = {FleetUpdates::State::Stale, 4, 0};
    // A stale count is still shown, and a security count of 0 drops the bracket, so the text is 4
    // and not 4 (0 security).
    EXPECT_EQ(fleetCellText(row, FleetColumn::Updates), "4");
}

// A missing ping is blank while the row waits and a dash once the server is unreachable. A ping of
// 0 is a real value and shows as 0 ms, so it must not be treated as missing.
TEST(FleetCells, WaitingFailedAndUnreachableRows) {
    struct {
        FleetReach reach;
        std::optional<int> ping;
        const char* reachable;
        const char* pingText;
        bool attention;
    } cases[] = {
        {FleetReach::Waiting, std::nullopt, "waiting", "", false},
        {FleetReach::Unreachable, std::nullopt, "no", "\xE2\x80\x94", true},
        {FleetReach::Unreachable, 0, "no", "0 ms", true},  // a silent port: TCP yes, SSH never
        {FleetReach::Failed, 3, "probe failed", "3 ms", true},
    };
    for (const auto& c : cases) {
        FleetRow row = answeredRow();  // answered once: the last answer stays
        const auto last = row.lastAnswer;
        FleetReport r;
        r.reach = c.reach;
        r.pingMs = c.ping;
        r.error = "connect to root@10.0.0.1: i/o timeout";
        row.apply(r);
        SCOPED_TRACE(c.reachable);
        EXPECT_EQ(fleetCellText(row, FleetColumn::Reachable), c.reachable);
        EXPECT_EQ(fleetCellText(row, FleetColumn::Ping), c.pingText);
        // The new report replaces the old facts, so these cells go blank although the row had
        // answered before; lastAnswer alone is carried over.
        EXPECT_EQ(fleetCellText(row, FleetColumn::Os), "");
        EXPECT_EQ(fleetCellText(row, FleetColumn::FailedUnits), "");
        EXPECT_EQ(fleetSortNumber(row, FleetColumn::Disk), std::nullopt);
        EXPECT_EQ(row.lastAnswer, last);
        // The name cell has no problem of its own; it is marked because the whole probe failed.
        // Waiting is not a failure.
        EXPECT_EQ(fleetNeedsAttention(row, FleetColumn::Server), c.attention);
        if (c.reach != FleetReach::Waiting) {
            EXPECT_EQ(fleetCellTooltip(row, FleetColumn::Reachable), r.error);
        }
    }
    // The limit is passed in milliseconds and worded in seconds: 10000 becomes 10 s.
    EXPECT_EQ(fleetTimeoutReport(std::chrono::milliseconds(10000)).error, "no answer within 10 s");
    EXPECT_EQ(fleetTimeoutReport(std::chrono::milliseconds(10000)).reach, FleetReach::Unreachable);
}

TEST(FleetScope, ServersOfEachScope) {
    const std::vector<Server> all = {server(1, "a", {"web", "prod"}), server(2, "b", {"db"}), server(3, "c", {}),
                                     server(4, "d", {"web"})};
    // Picked against id order on purpose: the selected scope must keep 3 before 1, while the other
    // scopes follow the order of all.
    const std::vector<Server> selected = {all[2], all[0]};
    auto ids = [](const std::vector<Server>& list) {
        std::vector<int64_t> out;
        for (const auto& s : list) out.push_back(s.id);
        return out;
    };
    using K = FleetScope::Kind;
    struct {
        FleetScope scope;
        const char* label;
        std::vector<int64_t> want;
    } cases[] = {
        {{K::Selected, ""}, "Selected servers", {3, 1}},
        {{K::All, ""}, "All servers", {1, 2, 3, 4}},
        {{K::Tag, "web"}, "Tag: web", {1, 4}},
        {{K::Tag, "db"}, "Tag: db", {2}},
        {{K::Tag, "gone"}, "Tag: gone", {}},
    };
    // A tag that no server carries, such as gone, gives an empty list and still has its label.
    for (const auto& c : cases) {
        EXPECT_EQ(fleetScopeLabel(c.scope), c.label);
        EXPECT_EQ(ids(fleetScopeServers(c.scope, all, selected)), c.want) << c.label;
    }
    // Tags come out sorted and without repeats: web is on servers 1 and 4 but is listed once.
    EXPECT_EQ(fleetTags(all), (std::vector<std::string>{"db", "prod", "web"}));
    EXPECT_TRUE(fleetTags({server(1, "x")}).empty());
}

}  // namespace
}  // namespace vx
