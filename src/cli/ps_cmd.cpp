// vexarinctl ps SERVER [--sort COL] [--json]: the busiest processes.
// vexarinctl kill SERVER PID: kill -9 with root rights.
#include <algorithm>
#include <cstdio>

#include "admin/processes/process_display.h"
#include "admin/processes/process_kill.h"
#include "admin/processes/process_sort.h"
#include "admin/processes/processes_remote.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {
namespace {

// Looks the key up in kProcessColumns, so a column added there is accepted at once. The usage text
// in psCommand() names the keys by hand and has to be kept in step.
bool knownSortKey(const std::string& key) {
    for (const auto& column : kProcessColumns)
        if (key == column.key) return true;
    return false;
}

}  // namespace

// Parses its arguments itself because --sort takes a value, which splitCommandArgs() would count
// as a positional word.
int psCommand(const Args& args) {
    std::vector<std::string> rest;
    std::string sortKey = "cpu";
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Takes the next word as the value, and ++i keeps the loop from reading it again: "web1
        // --sort mem" leaves only "web1" in rest. A --sort at the very end has no value and falls
        // through to rest, which leads to the usage text.
        if (args[i] == "--sort" && i + 1 < args.size()) sortKey = args[++i];
        else if (args[i] == "--json") json = true;
        else rest.push_back(args[i]);
    }
    // The prefix test catches a lone flag that the count lets through: "ps --sort" leaves one
    // entry in rest, but no server.
    if (rest.size() != 1 || startsWith(rest[0], "--")) {
        std::fprintf(stderr, "usage: vexarinctl ps SERVER [--sort name|pid|user|cpu|mem|elapsed|cputime|path] [--json]\n");
        return 2;
    }
    // Checked before the server is resolved, so a mistyped column opens neither the store nor a
    // connection.
    if (!knownSortKey(sortKey)) return reportError("ps", Error("unknown sort column " + quoted(sortKey)));
    auto server = resolveOrReport("ps", rest[0]);
    if (!server) return 1;
    auto procs = loadProcesses(*server);
    if (!procs) return reportError("ps", procs.error());
    // Like the page's column header: CPU and memory start with the largest.
    sortProcesses(*procs, sortKey, sortStartsDescending(sortKey));
    if (json) {
        std::printf("[");
        // The comma goes before each object except the first, so an empty list still prints as
        // valid JSON, [].
        for (size_t i = 0; i < procs->size(); ++i) {
            const auto& p = (*procs)[i];
            std::printf("%s{\"pid\":%d,\"user\":%s,\"cpu\":%.1f,\"memory\":%.1f,\"elapsed\":%s,\"cpuTime\":%s,"
                        "\"command\":%s,\"args\":%s}",
                        i ? "," : "", p.pid, jsonQuoted(p.user).c_str(), p.cpu, p.memory, jsonQuoted(p.elapsed).c_str(),
                        jsonQuoted(p.cpuTime).c_str(), jsonQuoted(p.command).c_str(), jsonQuoted(p.args).c_str());
        }
        std::printf("]\n");
        return 0;
    }
    // The owner after the PID, as ps prints it; the column is as wide as
    // the longest name listed, so long names neither get cut nor shift
    // the columns after them.
    int userWidth = 4;
    // Measured on the same cell text that is printed below, and at least the 4 letters of the
    // heading: with root and www-data listed the width is 8.
    for (const auto& p : *procs)
        userWidth = std::max(userWidth, static_cast<int>(processCellText(p, kUserColumn).size()));
    // Has the same widths as the row format below; the two must change together.
    std::printf("%7s %-*s %6s %6s %12s %10s  %-16s %s\n", "PID", userWidth, "USER", "CPU", "MEM", "ELAPSED", "CPU TIME",
                "NAME", "PATH");
    for (const auto& p : *procs) {
        auto cell = [&p](size_t column) { return processCellText(p, column); };
        std::printf("%7d %-*s %6s %6s %12s %10s  %-16s %s\n", p.pid, userWidth, cell(kUserColumn).c_str(),
                    cell(kCpuColumn).c_str(), cell(kMemColumn).c_str(), cell(kElapsedColumn).c_str(),
                    cell(kCpuTimeColumn).c_str(), cell(kNameColumn).c_str(), cell(kPathColumn).c_str());
    }
    std::printf("%zu process(es)\n", procs->size());
    return 0;
}

int killCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    if (a.positional.size() != 2 || !a.flags.empty()) {
        std::fprintf(stderr, "usage: vexarinctl kill SERVER PID\n");
        return 2;
    }
    // Parsed before the server is resolved, so a bad PID ends here with status 1.
    auto pid = parsePid(a.positional[1]);
    if (!pid) return reportError("kill", pid.error());
    auto server = resolveOrReport("kill", a.positional[0]);
    if (!server) return 1;
    auto r = killProcess(*server, *pid);
    if (!r) return reportError("kill", r.error());
    std::printf("Process %d killed\n", *pid);
    return 0;
}

}  // namespace vx::cli
