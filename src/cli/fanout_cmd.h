// vexarinctl run / task on many servers at once (a fan-out run): the
// option parsing and the run, shared by both commands.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/server_set.h"
#include "remote/fanout.h"

namespace vx::cli {

struct FanOutArgs {
    ServerSetSpec servers;
    FanOutOptions options;
    bool elevated = false;
    bool json = false;
    bool stream = false;  // each server's output lines as they arrive
    Args command;  // the words after "--"
};

// Parses "--tag T | --all | SERVER,SERVER... [--parallel N] [--timeout S]
// [--elevated] [--json | --stream] [-- CMD...]". Errors name the bad
// argument.
Result<FanOutArgs> parseFanOutArgs(const Args& args);

// True when `run` was given the fan-out form rather than "SERVER -- CMD".
bool isFanOutRun(const Args& args);

// Resolves the servers, runs `job` on them, prints a line per server as
// it finishes (after its output's lines as they came, with --stream) and
// the grouped summary (or the JSON document), and gives
// the run's exit status (fanOutExitStatus); 1 when the servers cannot be
// resolved.
int runFanOutCommand(const char* command, const FanOutArgs& args, FanOutJob job);

}  // namespace vx::cli
