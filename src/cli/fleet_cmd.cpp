// vexarinctl fleet [--tag T | SERVER...] [--json]: the fleet board in the
// terminal. Every server is probed at once, each with its own timeout.
// The text table prints one row per server as it answers (or as its
// timeout passes), so a dead server delays only its own row; --json
// prints one array in server order once every server is done. Exit
// status: 0 when every server answered, 255 when any was unreachable,
// else 1 when a probe failed on a server that was reached.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/fleet/fleet_run.h"
#include "admin/fleet/fleet_scope.h"
#include "admin/fleet/fleet_table.h"
#include "cli/cli_store.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"

namespace vx::cli {
namespace {

constexpr const char* kUsage = "usage: vexarinctl fleet [--tag TAG | SERVER...] [--json]\n";

// hasTag is kept apart from tag so that an empty --tag value can be told from no --tag at all.
struct Options {
    std::string tag;
    bool hasTag = false;
    bool json = false;
    std::vector<std::string> names;
};

// Returns nullopt for each usage error. A second --tag, or one with no word after it, fails the
// --tag condition and is then refused by the test for a leading "--".
std::optional<Options> parseOptions(const Args& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") o.json = true;
        else if (args[i] == "--tag" && i + 1 < args.size() && !o.hasTag) {
            o.hasTag = true;
            o.tag = args[++i];
        } else if (startsWith(args[i], "--")) return std::nullopt;
        else o.names.push_back(args[i]);
    }
    // A tag and server names exclude each other, and a tag of only blanks is refused, not read as
    // every server.
    if (o.hasTag && (!o.names.empty() || trim(o.tag).empty())) return std::nullopt;
    return o;
}

// Names given on the command line are resolved by themselves; otherwise the stored list is used,
// whole or narrowed to the trimmed tag. The list may come back empty, which fleetCommand reports.
Result<std::vector<Server>> chosenServers(const Options& o) {
    if (!o.names.empty()) return resolveServerArguments(o.names);
    auto store = VX_TRY(openCliStore());
    auto all = VX_TRY(store->listServers());
    if (!o.hasTag) return all;
    return fleetScopeServers({FleetScope::Kind::Tag, trim(o.tag)}, all, {});
}

// Column widths of the text table; the last column takes what it needs.
int textWidth(FleetColumn c) {
    // Widths count characters on the screen, including the gap before the next column, because
    // padded adds a separate space only when the text fills its column.
    switch (c) {
    case FleetColumn::Server: return 24;
    case FleetColumn::Reachable: return 13;
    case FleetColumn::Os: return 32;
    case FleetColumn::Kernel: return 22;
    case FleetColumn::Uptime: return 20;
    case FleetColumn::Updates: return 17;
    case FleetColumn::FailedUnits: return 13;
    default: return 8;
    }
}

// printf pads by bytes; "—" and "…" are three bytes wide on the screen as one.
std::string padded(const std::string& text, int width) {
    int shown = 0;
    // In UTF-8 every byte after a character's first has 10 as its top two bits. Skipping those
    // counts characters: "—" is three bytes but adds 1.
    for (unsigned char ch : text) shown += (ch & 0xC0) != 0x80;
    // Five characters in a column of 24 get 19 spaces. Text as wide as the column or wider still
    // gets one, so it pushes the rest of its row right but never runs into the next cell.
    return text + std::string(shown < width ? width - shown : 1, ' ');
}

void printTextHeader() {
    std::string line;
    for (FleetColumn c : fleetColumns()) line += padded(fleetColumnTitle(c), textWidth(c));
    // Cuts the padding left after the last column.
    std::printf("%s\n", trim(line).c_str());
}

// Takes its columns and widths from the same calls as the header, which keeps the two aligned. The
// error and the failed units go on indented lines of their own, where their length cannot shift
// the table.
void printTextRow(const FleetRow& row) {
    std::string line;
    for (FleetColumn c : fleetColumns()) line += padded(fleetCellText(row, c), textWidth(c));
    std::printf("%s\n", trim(line).c_str());
    if (!row.report.error.empty()) std::printf("    error: %s\n", row.report.error.c_str());
    const FleetFacts& f = row.report.facts;
    if (row.report.reach == FleetReach::Answered && !f.failedUnits.empty())
        std::printf("    failed units: %s\n", fleetCellTooltip(row, FleetColumn::FailedUnits).c_str());
    // Output to a pipe is buffered in blocks, so without the flush a row would not appear as its
    // server answers.
    std::fflush(stdout);
}

std::string jsonStrings(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + jsonQuoted(items[i]);
    return out + "]";
}

// An absent number becomes null, which a reader can tell from a real 0.
std::string jsonOptional(const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; }

const char* updatesStateName(FleetUpdates::State s) {
    switch (s) {
    case FleetUpdates::State::None: return "none";
    case FleetUpdates::State::Fresh: return "fresh";
    case FleetUpdates::State::Stale: return "stale";
    case FleetUpdates::State::Counting: return "counting";
    case FleetUpdates::State::Unavailable: return "unavailable";
    }
    return "";
}

// Builds the object in pieces: the first leaves the brace open, the facts are added only for a
// server that answered, and lastAnswer closes it. A server that was reached but whose probe failed
// has "reachable" true and no fact keys, so readers must not expect them in every row.
std::string rowJson(const FleetRow& row) {
    const FleetFacts& f = row.report.facts;
    const bool answered = row.report.reach == FleetReach::Answered;
    std::string out = strprintf(
        "{\"id\":%lld,\"server\":%s,\"name\":%s,\"reachable\":%s,\"state\":%s,\"pingMs\":%s,\"error\":%s",
        static_cast<long long>(row.server.id), jsonQuoted(row.server.userLabel()).c_str(),
        jsonQuoted(row.server.friendlyName).c_str(), boolText(row.report.reach != FleetReach::Unreachable),
        jsonQuoted(fleetCellText(row, FleetColumn::Reachable)).c_str(), jsonOptional(row.report.pingMs).c_str(),
        jsonQuoted(row.report.error).c_str());
    if (answered) {
        std::string disk = "null";
        if (f.fullestDisk)
            disk = strprintf("{\"mount\":%s,\"type\":%s,\"percent\":%d,\"sizeBytes\":%llu,\"usedBytes\":%llu}",
                             jsonQuoted(f.fullestDisk->mount).c_str(), jsonQuoted(f.fullestDisk->type).c_str(),
                             f.fullestDisk->percent, static_cast<unsigned long long>(f.fullestDisk->sizeBytes),
                             static_cast<unsigned long long>(f.fullestDisk->usedBytes));
        // Without systemd "failedUnits" is null; an empty array means systemd is there and no unit
        // is listed as failed.
        out += strprintf(
            ",\"hostname\":%s,\"os\":%s,\"kernel\":%s,\"uptimeSeconds\":%llu,\"load\":%s,\"cpuCount\":%d,"
            "\"memoryTotal\":%llu,\"memoryUsed\":%llu,\"memoryPercent\":%s,\"fullestDisk\":%s,"
            "\"updates\":{\"state\":\"%s\",\"total\":%s,\"security\":%s},\"rebootRequired\":%s,\"rebootPackages\":%s,"
            "\"systemd\":%s,\"failedUnits\":%s",
            jsonQuoted(f.hostname).c_str(), jsonQuoted(f.osName).c_str(), jsonQuoted(f.kernel).c_str(),
            static_cast<unsigned long long>(f.uptimeSeconds), jsonQuoted(f.loadAverage).c_str(), f.cpuCount,
            static_cast<unsigned long long>(f.memoryTotal), static_cast<unsigned long long>(f.memoryUsed),
            jsonOptional(memoryPercent(f)).c_str(), disk.c_str(), updatesStateName(f.updates.state),
            jsonOptional(f.updates.total).c_str(), jsonOptional(f.updates.security).c_str(),
            boolText(f.rebootRequired), jsonStrings(f.rebootPackages).c_str(), boolText(f.hasSystemd),
            f.hasSystemd ? jsonStrings(f.failedUnits).c_str() : "null");
    }
    out += strprintf(",\"lastAnswer\":%s}",
                     row.lastAnswer ? jsonQuoted(fleetCellText(row, FleetColumn::LastAnswer)).c_str() : "null");
    return out;
}

// Unreachable outranks a failed probe wherever it stands in the list, so it returns at once, while
// a failure only sets 1 and the search goes on. A failed row followed by an unreachable one gives
// 255.
int exitStatus(const std::vector<FleetRow>& rows) {
    int status = 0;
    for (const auto& r : rows) {
        if (r.report.reach == FleetReach::Unreachable) return 255;
        if (r.report.reach != FleetReach::Answered) status = 1;
    }
    return status;
}

}  // namespace

int fleetCommand(const Args& args) {
    auto options = parseOptions(args);
    if (!options) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    auto servers = chosenServers(*options);
    if (!servers) return reportError("fleet", servers.error());
    if (servers->empty()) {
        std::fprintf(stderr, "vexarinctl fleet: no servers%s\n",
                     options->hasTag ? (" with the tag " + quoted(trim(options->tag))).c_str() : "");
        return 1;
    }
    std::vector<FleetRow> rows;
    // Every server has its row, in server order, before the run starts. Reports are then stored by
    // index, so the order in which they arrive does not change the JSON array.
    for (const auto& s : *servers) rows.push_back({s, {}, {}});
    if (!options->json) printTextHeader();
    {
        // The inner block ends the run's life at its closing brace, after the remaining remote
        // work is cancelled and before the shared connections are closed.
        FleetRun run(*servers, kFleetProbeTimeout);
        // The callback changes rows and prints without a lock, so it needs its calls to come one
        // at a time.
        run.collect([&](size_t i, const FleetReport& report) {
            rows[i].apply(report);
            if (!options->json) printTextRow(rows[i]);
        });
        // Probes past their timeout still wait on silent servers: cut them
        // off, so the run's threads end now.
        cancelAllRemoteWork();
    }
    // Comes after the block so that the run is gone before its connections are closed.
    sharedBackgroundSSH().closeAll();
    if (options->json) {
        std::printf("[");
        for (size_t i = 0; i < rows.size(); ++i) std::printf("%s\n  %s", i ? "," : "", rowJson(rows[i]).c_str());
        std::printf("\n]\n");
    }
    return exitStatus(rows);
}

}  // namespace vx::cli
