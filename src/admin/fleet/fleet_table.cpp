/*
 * Turns a row, which is a server plus its latest probe report, into what the board shows: cell
 * text, tooltip, sort number and attention mark. FleetRow::apply() takes each new report in, and
 * the cell functions then read the row without changing it. They follow one pattern: columns that
 * have a meaning without an answer are handled first, and the reported facts are used only once
 * the report says Answered. fleetColumns() gives the column order that callers iterate over.
 */
#include "admin/fleet/fleet_table.h"

#include <ctime>

#include "admin/shared/quantities.h"
#include "common/text.h"

namespace vx {
namespace {

constexpr const char* kNothing = "\xE2\x80\x94";  // "—"

bool answered(const FleetRow& row) { return row.report.reach == FleetReach::Answered; }
// The reference points into the row's report, so it lasts only until the row goes or apply()
// replaces the report. The facts describe the server only when answered() holds.
const FleetFacts& facts(const FleetRow& row) { return row.report.facts; }

std::string reachText(FleetReach reach) {
    switch (reach) {
    case FleetReach::Waiting: return "waiting";
    case FleetReach::Answered: return "yes";
    case FleetReach::Failed: return "probe failed";
    case FleetReach::Unreachable: return "no";
    }
    return "";
}

std::string updatesText(const FleetUpdates& u) {
    using S = FleetUpdates::State;
    switch (u.state) {
    case S::None: return kNothing;
    case S::Counting: return "counting\xE2\x80\xA6";
    case S::Unavailable: return "?";
    // Both states need a total, which is read without a check. A total of 12 with 3 security
    // updates gives "12 (3 security)"; with none, or with the security count unknown, it gives
    // "12". That a count is stale shows only in the tooltip.
    case S::Fresh:
    case S::Stale:
        if (u.security && *u.security > 0) return strprintf("%d (%d security)", *u.total, *u.security);
        return strprintf("%d", *u.total);
    }
    return "";
}

std::string updatesTooltip(const FleetUpdates& u) {
    using S = FleetUpdates::State;
    switch (u.state) {
    case S::None: return "No apt-get on this server.";
    case S::Counting: return "The server counts its pending updates in the background; the next refresh shows them.";
    case S::Unavailable: return "The count failed, or the login user has no writable cache folder to keep it in.";
    case S::Stale: return "Counted before the last package change; a recount runs on the server.";
    // An unset security count means the split is not known, so there is nothing to explain; a
    // count of 0 still gets the explanation.
    case S::Fresh: return u.security ? "Security updates are those from a \"-security\" suite." : "";
    }
    return "";
}

std::string joinLines(const std::vector<std::string>& items) {
    std::string out;
    // The separator goes before an item, and only once there is text, so {"a", "b"} gives "a\nb"
    // with no newline at the end.
    for (const auto& s : items) out += (out.empty() ? "" : "\n") + s;
    return out;
}

}  // namespace

void FleetRow::apply(FleetReport next) {
    // The time is read before the move on the next line empties the report. A failed probe
    // replaces the report, old facts included, but leaves lastAnswer alone, so the board can still
    // tell when the server last spoke.
    if (next.reach == FleetReach::Answered) lastAnswer = next.answeredAt;
    report = std::move(next);
}

const std::array<FleetColumn, kFleetColumnCount>& fleetColumns() {
    // The position here is the column's number in the table. The list must name as many columns as
    // kFleetColumnCount says: a missing entry would compile and quietly become a second Server
    // column, since that enumerator is 0.
    static const std::array<FleetColumn, kFleetColumnCount> all = {
        FleetColumn::Server, FleetColumn::Reachable, FleetColumn::Ping,        FleetColumn::Os,
        FleetColumn::Kernel, FleetColumn::Uptime,    FleetColumn::Load,        FleetColumn::Memory,
        FleetColumn::Disk,   FleetColumn::Updates,   FleetColumn::Reboot,      FleetColumn::FailedUnits,
        FleetColumn::LastAnswer,
    };
    return all;
}

std::string fleetColumnTitle(FleetColumn column) {
    switch (column) {
    case FleetColumn::Server: return "Server";
    case FleetColumn::Reachable: return "Reachable";
    case FleetColumn::Ping: return "Ping";
    case FleetColumn::Os: return "OS";
    case FleetColumn::Kernel: return "Kernel";
    case FleetColumn::Uptime: return "Uptime";
    case FleetColumn::Load: return "Load";
    case FleetColumn::Memory: return "Memory";
    case FleetColumn::Disk: return "Disk";
    case FleetColumn::Updates: return "Updates";
    case FleetColumn::Reboot: return "Reboot";
    case FleetColumn::FailedUnits: return "Failed units";
    case FleetColumn::LastAnswer: return "Last answer";
    }
    return "";
}

// Kept apart from the titles, so that a heading can be reworded without breaking scripts that read
// the JSON.
std::string fleetColumnKey(FleetColumn column) {
    switch (column) {
    case FleetColumn::Server: return "server";
    case FleetColumn::Reachable: return "reachable";
    case FleetColumn::Ping: return "ping";
    case FleetColumn::Os: return "os";
    case FleetColumn::Kernel: return "kernel";
    case FleetColumn::Uptime: return "uptime";
    case FleetColumn::Load: return "load";
    case FleetColumn::Memory: return "memory";
    case FleetColumn::Disk: return "disk";
    case FleetColumn::Updates: return "updates";
    case FleetColumn::Reboot: return "reboot";
    case FleetColumn::FailedUnits: return "failedUnits";
    case FleetColumn::LastAnswer: return "lastAnswer";
    }
    return "";
}

bool fleetColumnNumeric(FleetColumn column) {
    // Lists the text columns, so a newly added column counts as numeric unless it is named here,
    // and then needs a case in fleetSortNumber() too.
    return column != FleetColumn::Server && column != FleetColumn::Os && column != FleetColumn::Kernel;
}

std::string fleetServerName(const Server& server) {
    return fallbackString(server.friendlyName, server.userLabel());
}

// Works in two passes. The first switch serves the columns that can be filled without an answer;
// the others reach the answered() check, and only past it are the facts read.
std::string fleetCellText(const FleetRow& row, FleetColumn column) {
    const FleetFacts& f = facts(row);
    switch (column) {
    case FleetColumn::Server: return fleetServerName(row.server);
    case FleetColumn::Reachable: return reachText(row.report.reach);
    case FleetColumn::Ping:
        if (row.report.pingMs) return strprintf("%d ms", *row.report.pingMs);
        // No ping time while waiting only means "not yet", so the cell stays empty; after the
        // probe has ended it means there is none, which the dash shows.
        return row.report.reach == FleetReach::Waiting ? "" : kNothing;
    case FleetColumn::LastAnswer: return row.lastAnswer ? fleetClockText(*row.lastAnswer) : "";
    default: break;
    }
    if (!answered(row)) return "";
    switch (column) {
    case FleetColumn::Os: return fallbackString(f.osName, "Unknown");
    case FleetColumn::Kernel: return fallbackString(f.kernel, "?");
    case FleetColumn::Uptime: return uptimeText(f.uptimeSeconds);
    // Keeps the one-minute value alone: "0.52 0.40 0.31" gives "0.52". The tooltip has all three.
    case FleetColumn::Load: return fallbackString(splitOn(trim(f.loadAverage), ' ').front(), "?");
    case FleetColumn::Memory: return memoryPercent(f) ? strprintf("%d%%", *memoryPercent(f)) : "?";
    case FleetColumn::Disk: return f.fullestDisk ? strprintf("%d%%", f.fullestDisk->percent) : kNothing;
    case FleetColumn::Updates: return updatesText(f.updates);
    case FleetColumn::Reboot: return f.rebootRequired ? "yes" : "no";
    // Without systemd the dash keeps "cannot be known" apart from "0", which means that units were
    // checked and none failed.
    case FleetColumn::FailedUnits: return f.hasSystemd ? strprintf("%zu", f.failedUnits.size()) : kNothing;
    default: return "";
    }
}

std::string fleetCellTooltip(const FleetRow& row, FleetColumn column) {
    const FleetFacts& f = facts(row);
    if (column == FleetColumn::Server) return row.server.userLabel();
    // Until the server answers, the cells have no facts to explain, so every column except Server
    // gives the probe's error instead.
    if (column == FleetColumn::Reachable || !answered(row)) return row.report.error;
    switch (column) {
    // The OS and kernel columns are narrow: their tooltips give the whole.
    case FleetColumn::Os:
        return fallbackString(f.osName, "Unknown") + (f.hostname.empty() ? "" : "\nHost name: " + f.hostname);
    case FleetColumn::Kernel: return f.kernel;
    case FleetColumn::Load:
        // The CPU count is there to judge the load by: 4.00 keeps four CPUs busy but overloads a
        // single one.
        return strprintf("%s (1, 5 and 15 minutes) on %d CPU%s", trim(f.loadAverage).c_str(), f.cpuCount,
                         f.cpuCount == 1 ? "" : "s");
    case FleetColumn::Memory:
        return strprintf("%s of %s used", formatBytes(f.memoryUsed).c_str(), formatBytes(f.memoryTotal).c_str());
    case FleetColumn::Disk:
        if (!f.fullestDisk) return "No file system reported.";
        return strprintf("%s (%s): %s of %s used", f.fullestDisk->mount.c_str(),
                         fallbackString(f.fullestDisk->type, "?").c_str(), formatBytes(f.fullestDisk->usedBytes).c_str(),
                         formatBytes(f.fullestDisk->sizeBytes).c_str());
    case FleetColumn::Updates: return updatesTooltip(f.updates);
    case FleetColumn::Reboot:
        if (!f.rebootRequired) return "";
        // A reboot can be required without a list of packages; the tooltip then names the marker
        // file as the reason.
        return f.rebootPackages.empty() ? "/var/run/reboot-required exists."
                                        : "Required by:\n" + joinLines(f.rebootPackages);
    case FleetColumn::FailedUnits:
        if (!f.hasSystemd) return "systemd does not run as init on this server.";
        return joinLines(f.failedUnits);
    default: return "";
    }
}

// Has the same two passes as fleetCellText(). The text columns end in the default and have no
// number, as does a server that has not answered.
std::optional<double> fleetSortNumber(const FleetRow& row, FleetColumn column) {
    const FleetFacts& f = facts(row);
    switch (column) {
    case FleetColumn::Reachable:
        // Worst first when sorted ascending.
        switch (row.report.reach) {
        case FleetReach::Unreachable: return 0;
        case FleetReach::Failed: return 1;
        case FleetReach::Waiting: return 2;
        case FleetReach::Answered: return 3;
        }
        return std::nullopt;
    case FleetColumn::Ping:
        if (!row.report.pingMs) return std::nullopt;
        return *row.report.pingMs;
    case FleetColumn::LastAnswer:
        if (!row.lastAnswer) return std::nullopt;
        // Seconds since the epoch as a double keep the fraction, so two answers within the same
        // second still sort in order.
        return std::chrono::duration<double>(row.lastAnswer->time_since_epoch()).count();
    default: break;
    }
    if (!answered(row)) return std::nullopt;
    switch (column) {
    case FleetColumn::Uptime: return static_cast<double>(f.uptimeSeconds);
    case FleetColumn::Load: return loadOneMinute(f);
    case FleetColumn::Memory:
        if (auto p = memoryPercent(f)) return *p;
        return std::nullopt;
    case FleetColumn::Disk:
        if (!f.fullestDisk) return std::nullopt;
        return f.fullestDisk->percent;
    case FleetColumn::Updates:
        if (!f.updates.total) return std::nullopt;
        return *f.updates.total;
    case FleetColumn::Reboot: return f.rebootRequired ? 1 : 0;
    case FleetColumn::FailedUnits:
        // Gives no number rather than 0, so servers without systemd do not mix with those that
        // have no failed units.
        if (!f.hasSystemd) return std::nullopt;
        return static_cast<double>(f.failedUnits.size());
    default: return std::nullopt;
    }
}

bool fleetNeedsAttention(const FleetRow& row, FleetColumn column) {
    const FleetReach reach = row.report.reach;
    // A failed or unreachable server marks whichever column is asked for. A waiting one marks
    // none, so rows do not flash as alarms while the first probe runs.
    if (reach == FleetReach::Unreachable || reach == FleetReach::Failed) return true;
    if (reach != FleetReach::Answered) return false;
    const FleetFacts& f = facts(row);
    switch (column) {
    case FleetColumn::FailedUnits: return !f.failedUnits.empty();
    case FleetColumn::Reboot: return f.rebootRequired;
    // The limit itself is still fine: 90 is not marked, 91 is.
    case FleetColumn::Disk: return f.fullestDisk && f.fullestDisk->percent > kFleetDiskAttentionPercent;
    default: return false;
    }
}

bool fleetRowNeedsAttention(const FleetRow& row) {
    // Asks the cells themselves, so the row's verdict cannot drift from the marks on its cells.
    // For an unreachable server the first column already settles it.
    for (FleetColumn c : fleetColumns())
        if (fleetNeedsAttention(row, c)) return true;
    return false;
}

std::string fleetClockText(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Fills a struct of our own, where plain localtime() would share one static buffer between
    // threads. The text takes 8 characters and its terminator, which fit in the 16 bytes.
    localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

}  // namespace vx
