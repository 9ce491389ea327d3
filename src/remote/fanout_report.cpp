/*
 * Turns fan-out results into a process exit status, a text report and JSON. The small formatters
 * for name, duration and first line build one table line per server, and the text report joins
 * these lines with the group summary and each server's full output. Both reports compute the
 * grouping themselves from the results they are given, so group members and results share the same
 * indexes. Nothing here keeps state between calls.
 */
#include "remote/fanout_report.h"

#include <algorithm>

#include "common/text.h"

namespace vx {
namespace {

// Lines of a group's output shown once in the summary.
constexpr size_t kSummaryOutputLines = 5;

// Longer text is returned whole, not cut, so an overlong value shifts the columns after it. Widths
// count bytes.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The widest state a finished server can show: "failed to connect".
constexpr size_t kStateWidth = 17;

std::string serverList(const std::vector<FanOutResult>& results, const std::vector<size_t>& members) {
    std::string out;
    for (size_t i : members) out += (out.empty() ? "" : ", ") + fanOutServerName(results[i].server);
    return out;
}

// Identifiers for the JSON, kept apart from the wording of fanOutStateText, which puts the status
// number into its text for an exit.
const char* stateId(FanOutState state) {
    switch (state) {
        case FanOutState::Waiting: return "waiting";
        case FanOutState::Running: return "running";
        case FanOutState::Exited: return "exited";
        case FanOutState::ConnectFailed: return "connect-failed";
        case FanOutState::TimedOut: return "timed-out";
        case FanOutState::Failed: return "failed";
        case FanOutState::Cancelled: return "cancelled";
    }
    return "";
}

}  // namespace

// A server without a connection outranks a failed command: one exit 3 and one refused connection
// give 255, exit 3 alone gives 1, and an empty list gives 0.
int fanOutExitStatus(const std::vector<FanOutResult>& results) {
    bool unreachable = false, failed = false;
    for (const auto& r : results) {
        // Failed without a connection means the elevation was refused before dialling, which
        // counts as a failure and not as unreachable. A server cancelled before it started does
        // count as unreachable.
        if (!r.reached && r.state != FanOutState::Exited && r.state != FanOutState::Failed) unreachable = true;
        else if (r.state != FanOutState::Exited || r.exitStatus != 0) failed = true;
    }
    return unreachable ? 255 : failed ? 1 : 0;
}

std::string fanOutServerName(const Server& server) { return fallbackString(server.friendlyName, server.userLabel()); }

std::string fanOutDurationText(std::chrono::milliseconds duration) {
    return strprintf("%.1fs", static_cast<double>(duration.count()) / 1000.0);
}

// Output is searched before the error, so the error shows only when the output has no line with
// visible text.
std::string fanOutFirstLine(const FanOutResult& result) {
    for (const std::string* text : {&result.output, &result.error})
        for (const auto& line : splitLines(*text))
            if (!trim(line).empty()) return trim(line);
    return "";
}

size_t fanOutNameWidth(const std::vector<Server>& servers) {
    size_t width = 0;
    for (const auto& s : servers) width = std::max(width, fanOutServerName(s).size());
    return width;
}

std::string fanOutLine(const FanOutResult& result, size_t nameWidth) {
    std::string line = padded(fanOutServerName(result.server), nameWidth) + "  " +
                       padded(fanOutStateText(result), kStateWidth) + "  " +
                       padded(fanOutDurationText(result.duration), 6) + "  " + fanOutFirstLine(result);
    // Trimming removes the column padding left at the end when there is no first line.
    return trim(line);
}

// The summary must come from these same results, since its members index into them.
std::string fanOutSummaryText(const std::vector<FanOutResult>& results, const FanOutSummary& summary) {
    std::string out;
    for (size_t g = 0; g < summary.groups.size(); ++g) {
        const FanOutGroup& group = summary.groups[g];
        // The first member can speak for its group, because differs() depends only on the group
        // number, and a group is created with a member. On a tie no group is the majority and each
        // is marked as differing.
        const char* mark = summary.majority == g ? "majority" : summary.differs(group.members.front()) ? "differs" : "";
        out += "== " + fanOutGroupTitle(group) + (*mark ? std::string("  [") + mark + "]" : "") + "\n";
        out += "   " + serverList(results, group.members) + "\n";
        auto lines = splitLines(group.output);
        if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the output's last line end
        for (size_t i = 0; i < lines.size() && i < kSummaryOutputLines; ++i) out += "   | " + lines[i] + "\n";
        // For 8 lines of output, five are shown and the note says 3 more.
        if (lines.size() > kSummaryOutputLines)
            out += strprintf("   | ... (%zu more lines)\n", lines.size() - kSummaryOutputLines);
    }
    return out;
}

std::string fanOutTextReport(const FanOutJob& job, const std::vector<FanOutResult>& results) {
    std::vector<Server> servers;
    for (const auto& r : results) servers.push_back(r.server);
    // The width is taken over all servers first, so that the state column lines up in every line.
    const size_t width = fanOutNameWidth(servers);
    std::string out = "$ " + job.title + (job.elevated ? "  (as root)" : "") + "\n\n";
    for (const auto& r : results) out += fanOutLine(r, width) + "\n";
    out += "\n" + fanOutSummaryText(results, summariseFanOut(results));
    for (const auto& r : results) {
        out += "\n--- " + fanOutServerName(r.server) + " (" + fanOutStateText(r) + ", " +
               fanOutDurationText(r.duration) + ")\n";
        out += r.output;
        // Output that does not end in a line break gets one, so the error or the next server's
        // heading starts on its own line.
        if (!r.output.empty() && r.output.back() != '\n') out += "\n";
        if (!r.error.empty()) out += "[" + r.error + "]\n";
    }
    return out;
}

std::string fanOutJson(const FanOutJob& job, const std::vector<FanOutResult>& results) {
    const FanOutSummary summary = summariseFanOut(results);
    std::string out = "{\n  \"job\": {\"title\": " + jsonQuoted(job.title) + ", \"command\": " + jsonQuoted(job.command) +
                      ", \"script\": " + jsonQuoted(job.script) + ", \"elevated\": " + boolText(job.elevated) + "},\n";
    out += strprintf("  \"exitStatus\": %d,\n  \"servers\": [", fanOutExitStatus(results));
    for (size_t i = 0; i < results.size(); ++i) {
        const FanOutResult& r = results[i];
        // The separator goes before each entry but the first, which leaves no trailing comma.
        out += i ? ",\n    " : "\n    ";
        // The temporary strings behind the c_str() pointers live until the end of this full
        // statement, so they are valid while strprintf reads them. The exit status is null unless
        // the command exited, and group is -1 for an unfinished server.
        out += strprintf(
            "{\"id\": %lld, \"name\": %s, \"userLabel\": %s, \"state\": \"%s\", \"exitStatus\": %s, "
            "\"reached\": %s, \"durationMs\": %lld, \"group\": %d, \"differs\": %s, \"output\": %s, \"error\": %s}",
            static_cast<long long>(r.server.id), jsonQuoted(fanOutServerName(r.server)).c_str(),
            jsonQuoted(r.server.userLabel()).c_str(), stateId(r.state),
            r.state == FanOutState::Exited ? std::to_string(r.exitStatus).c_str() : "null", boolText(r.reached),
            static_cast<long long>(r.duration.count()), summary.groupOf[i], boolText(summary.differs(i)),
            jsonQuoted(r.output).c_str(), jsonQuoted(r.error).c_str());
    }
    // An empty list closes its bracket at once, giving [] instead of a bracket on a line of its
    // own.
    out += results.empty() ? "],\n  \"groups\": [" : "\n  ],\n  \"groups\": [";
    for (size_t g = 0; g < summary.groups.size(); ++g) {
        const FanOutGroup& group = summary.groups[g];
        std::string members;
        // Members are written as positions in the servers array above, not as server ids.
        for (size_t i : group.members) members += (members.empty() ? "" : ", ") + std::to_string(i);
        out += g ? ",\n    " : "\n    ";
        out += strprintf("{\"title\": %s, \"state\": \"%s\", \"exitStatus\": %s, \"majority\": %s, \"members\": [%s], "
                         "\"output\": %s}",
                         jsonQuoted(fanOutGroupTitle(group)).c_str(), stateId(group.state),
                         group.state == FanOutState::Exited ? std::to_string(group.exitStatus).c_str() : "null",
                         boolText(summary.majority == g), members.c_str(), jsonQuoted(group.output).c_str());
    }
    out += summary.groups.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace vx
