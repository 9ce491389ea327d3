// The health facts of one server for the fleet board: one probe script,
// one round trip, as the login user; and the parser of its output.
//
// Nothing here needs root: df, /proc, `apt-get -s` (a simulation reads
// the package lists, which are world-readable) and `systemctl list-units`
// all work for any user, so the probe never asks sudo for a password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vx {

// The file system with the highest use, as df counts it.
struct FleetDisk {
    std::string mount;
    std::string type;
    uint64_t sizeBytes = 0;
    uint64_t usedBytes = 0;
    int percent = 0;  // used / (used + available), rounded up like df

    bool operator==(const FleetDisk&) const = default;
};

// Pending package updates. Counting them takes apt seconds of CPU, so the
// server counts in the background and the probe reads the last count.
struct FleetUpdates {
    enum class State {
        None,         // no apt-get on the server: nothing to say
        Fresh,        // counted against the current package state
        Stale,        // the last count; a recount runs
        Counting,     // no count yet; the first one runs
        Unavailable,  // no place to keep the count (no writable home)
    };
    State state = State::None;
    std::optional<int> total;     // set for Fresh and Stale
    std::optional<int> security;  // how many of them come from a "-security" suite

    bool operator==(const FleetUpdates&) const = default;
};

struct FleetFacts {
    std::string hostname;
    std::string osName;
    std::string kernel;
    uint64_t uptimeSeconds = 0;
    std::string loadAverage;  // "0.52 0.58 0.59": 1, 5 and 15 minutes
    int cpuCount = 0;
    uint64_t memoryTotal = 0;  // bytes
    uint64_t memoryUsed = 0;   // total minus available
    std::optional<FleetDisk> fullestDisk;  // real file systems only
    FleetUpdates updates;
    bool rebootRequired = false;
    std::vector<std::string> rebootPackages;  // from reboot-required.pkgs
    bool hasSystemd = false;                  // systemd runs as init
    std::vector<std::string> failedUnits;

    bool operator==(const FleetFacts&) const = default;
};

// The probe, run with "sh" as the login user. Lines: HOST|, OS|, KERNEL|,
// UPTIME|, LOAD|, CPUCOUNT|, MEMTOTAL|, MEMAVAILABLE|,
// DISK|source|size|used|avail|mount|type, UPDATES|total|security|state,
// REBOOT|0 or 1, REBOOTPKG|name, SYSTEMD|0 or 1, FAILED|unit; every "|"
// inside a value made "/". It always exits 0.
std::string fleetProbeScript();

// Fails with "no fleet data returned" when the output names neither the
// host, the OS nor the memory.
Result<FleetFacts> parseFleetFacts(std::string_view output);

// The 1-minute load as a number; nullopt when the load is unknown.
std::optional<double> loadOneMinute(const FleetFacts& facts);
// Used memory in whole percent (rounded), nullopt without a total.
std::optional<int> memoryPercent(const FleetFacts& facts);

}  // namespace vx
