// System facts of a server: host name, OS, kernel, CPU, memory and mounted
// file systems from one probe script; the byte formatting every size on
// the system page uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/shared/quantities.h"
#include "common/error.h"

namespace vx {

struct SystemDisk {
    std::string source;  // device or source
    uint64_t sizeBytes = 0;
    uint64_t usedBytes = 0;
    uint64_t availBytes = 0;
    std::string mount;  // mount point, may hold blanks
    std::string type;   // "ext4", "tmpfs", ...; empty where df cannot tell

    bool operator==(const SystemDisk&) const = default;
};

struct SystemSnapshot {
    std::string hostname;
    std::string osName;
    std::string kernel;
    std::string architecture;
    std::string cpuModel;
    int cpuCount = 0;
    uint64_t memoryTotal = 0;  // bytes
    uint64_t memoryUsed = 0;   // total minus available, bytes
    uint64_t swapTotal = 0;    // bytes; 0 without swap
    uint64_t swapUsed = 0;     // total minus free, bytes
    uint64_t uptimeSeconds = 0;
    std::string loadAverage;   // "0.52 0.58 0.59": 1, 5 and 15 minutes
    std::vector<SystemDisk> disks;  // in the order df reports them

    bool operator==(const SystemSnapshot&) const = default;
};

// The probe script, run as the login user with "sh". Lines: HOST|, OS|,
// KERNEL|, ARCH|, CPU|, CPUCOUNT|, MEMTOTAL|, MEMAVAILABLE|, UPTIME|,
// LOAD|, SWAPTOTAL|, SWAPFREE| and DISK|source|size|used|avail|mount|type
// (no type where df cannot print it), every "|" inside a value made "/".
std::string systemProbeScript();

// Fails with "no system data returned" when the output has no OS name,
// host name, memory total or disk.
Result<SystemSnapshot> parseSystemSnapshot(std::string_view output);

}  // namespace vx
