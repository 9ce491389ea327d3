// One server's row on the fleet board: whether it answered the probe, and
// what it said. probeFleetServer() is the one blocking remote call.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "admin/fleet/fleet_probe.h"
#include "store/server.h"

namespace vx {

enum class FleetReach {
    Waiting,      // asked, no answer yet
    Answered,     // the probe ran and its output parsed
    Failed,       // logged in, but the probe failed or said nothing usable
    Unreachable,  // no connection, no login, or no answer in time
};

struct FleetReport {
    FleetReach reach = FleetReach::Waiting;
    std::optional<int> pingMs;  // channel-open round trip, else TCP connect time
    FleetFacts facts;           // when Answered
    std::string error;          // when Failed or Unreachable
    std::chrono::system_clock::time_point answeredAt{};  // when Answered
};

// The probe script over the server's pooled connection as the login user,
// on a channel whose opening round trip is the ping. Only a server without
// a connection gets a TCP connect for its ping (a silent port accepts TCP
// and never speaks; a refusing one has none).
FleetReport probeFleetServer(const Server& server);

// The report of a server whose probe did not end within `timeout`.
FleetReport fleetTimeoutReport(std::chrono::milliseconds timeout);

// How long the board and the CLI wait for one server: beyond a healthy
// server's dial and probe under load, well short of the SSH handshake's
// own 20 s limit.
inline constexpr std::chrono::milliseconds kFleetProbeTimeout{10000};

}  // namespace vx
