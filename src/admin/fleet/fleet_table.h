// The fleet board as a table: its columns, the text, tooltip and sort
// value of every cell, and which cells need attention. The board's model
// and `vexarinctl fleet` both read their cells from here.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "admin/fleet/fleet_report.h"
#include "store/server.h"

namespace vx {

struct FleetRow {
    Server server;
    FleetReport report;  // the latest probe's
    // The time of the last answer, kept when a later probe fails.
    std::optional<std::chrono::system_clock::time_point> lastAnswer;

    // Takes a new report in.
    void apply(FleetReport next);
};

enum class FleetColumn {
    Server,
    Reachable,
    Ping,
    Os,
    Kernel,
    Uptime,
    Load,
    Memory,
    Disk,
    Updates,
    Reboot,
    FailedUnits,
    LastAnswer,
};
inline constexpr int kFleetColumnCount = 13;
const std::array<FleetColumn, kFleetColumnCount>& fleetColumns();

// "Server", "Reachable", "Ping", ...
std::string fleetColumnTitle(FleetColumn column);
// The lower-case key of the column in `vexarinctl fleet --json`.
std::string fleetColumnKey(FleetColumn column);
// Whether the column sorts by number rather than by text.
bool fleetColumnNumeric(FleetColumn column);

// The name the board shows: the friendly name, else "user@host".
std::string fleetServerName(const Server& server);

// The cell's text; "—" where the server has nothing to say (no systemd, no
// apt), empty while it has not answered.
std::string fleetCellText(const FleetRow& row, FleetColumn column);
// Plain-text details (the fullest file system's mount, the failed units'
// names, the error); empty when there is nothing more to say.
std::string fleetCellTooltip(const FleetRow& row, FleetColumn column);
// The numeric sort value of a numeric column; nullopt where the cell has
// no number (they sort before every number, ascending).
std::optional<double> fleetSortNumber(const FleetRow& row, FleetColumn column);

// Disks fuller than this need attention.
inline constexpr int kFleetDiskAttentionPercent = 90;
// The cell shows something that needs attention: an unreachable server
// (all its cells), failed units, a reboot required, a disk over 90 %.
bool fleetNeedsAttention(const FleetRow& row, FleetColumn column);
bool fleetRowNeedsAttention(const FleetRow& row);

// "HH:MM:SS" in local time, for the last answer.
std::string fleetClockText(std::chrono::system_clock::time_point when);

}  // namespace vx
