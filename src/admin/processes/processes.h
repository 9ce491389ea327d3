// The process probe: the 120 processes with the highest CPU use, one
// "PROC|" line each, and the parser that turns them into records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

struct ProcessInfo {
    int pid = 0;
    double cpu = 0;     // %cpu as ps reports it
    double memory = 0;  // %mem
    std::string elapsed;  // ps etime, e.g. 01:02:03 or 2-03:04:05
    std::string cpuTime;  // ps time
    std::string command;  // comm, first word only
    std::string args;     // full command line, "|" turned into "/"
    // The owner's name (ps user), empty when the probe did not report it.
    // Last, so records written without it still brace-initialise.
    std::string user;

    bool operator==(const ProcessInfo&) const = default;
};

inline constexpr int kProcessProbeLimit = 120;

// "PROCU|pid|user|cpu|mem|etime|time|comm|args" lines, "ERROR:ps not found",
// or "ERROR:ps failed: MESSAGE" when ps refuses the options or fails.
const std::string& processesProbeScript();

// Parses the probe output; numbers that do not parse count as 0. Sorted by
// CPU descending, then PID ascending. An "ERROR:" line fails the parse.
// Lines of the older probe, "PROC|pid|cpu|mem|etime|time|comm|args", still
// parse, with an empty user.
Result<std::vector<ProcessInfo>> parseProcessesOutput(std::string_view output);

// Runs the probe as the login user.
Result<std::vector<ProcessInfo>> loadProcesses(RemoteRunner& runner);

}  // namespace vx
