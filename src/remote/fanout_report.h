// The texts of a fan-out run, shared by vexarinctl and the result view:
// one line per server, the grouped summary, a whole-run text report and
// a JSON document, and the run's exit status. Plain functions.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "remote/fanout.h"
#include "remote/fanout_groups.h"

namespace vx {

// Exit status of a whole run: 255 when any server could not be reached
// (no connection, or its time ran out before one was made), else 1 when
// any command did not exit 0 (or did not run to its end), else 0.
int fanOutExitStatus(const std::vector<FanOutResult>& results);

// The server's friendly name, else "user@host".
std::string fanOutServerName(const Server& server);
// "1.2s" (tenths of a second).
std::string fanOutDurationText(std::chrono::milliseconds duration);
// The first non-blank line of the output, else of the error.
std::string fanOutFirstLine(const FanOutResult& result);

// "name  exit N  1.2s  first line of output", the name padded to
// `nameWidth` and the state to the widest state text.
std::string fanOutLine(const FanOutResult& result, size_t nameWidth);
size_t fanOutNameWidth(const std::vector<Server>& servers);

// The grouped summary: per group its title (marked "majority" or
// "differs"), its servers, and its output (the first lines) once.
std::string fanOutSummaryText(const std::vector<FanOutResult>& results, const FanOutSummary& summary);

// Everything, for copying or saving: the job, one line per server, the
// summary, then each server's full output under its name.
std::string fanOutTextReport(const FanOutJob& job, const std::vector<FanOutResult>& results);

// {"job": ..., "exitStatus": N, "servers": [...], "groups": [...]}.
std::string fanOutJson(const FanOutJob& job, const std::vector<FanOutResult>& results);

}  // namespace vx
