// vexarinctl cron SERVER [--json]: the cron sources and jobs of a server.
#include <cstdio>

#include "admin/cron/cron_remote.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {

// Resolves the server, loads its cron data once, then prints it as JSON or as text. Both failure
// paths return before the first printf to standard output, so a script reading the JSON never gets
// half a document from them.
int cronCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    // The flag count must be exactly 1 with --json and 0 without it, so an unknown flag is refused
    // either way: --json plus another makes 2, another alone makes 1 where 0 is wanted.
    if (a.positional.size() != 1 || a.flags.size() != (a.has("--json") ? 1u : 0u)) {
        std::fprintf(stderr, "usage: vexarinctl cron SERVER [--json]\n");
        return 2;
    }
    auto server = resolveOrReport("cron", a.positional[0]);
    if (!server) return 1;
    auto r = loadCronEntries(*server);
    if (!r) return reportError("cron", r.error());
    if (a.has("--json")) {
        std::printf("{\"details\":%s,\"sources\":[", jsonQuoted(r->details).c_str());
        for (size_t i = 0; i < r->sources.size(); ++i) {
            const auto& s = r->sources[i];
            // The comma goes before each item but the first, so an empty list prints as [].
            std::printf("%s{\"key\":%s,\"label\":%s,\"writable\":%s,\"system\":%s}", i ? "," : "",
                        jsonQuoted(s.key).c_str(), jsonQuoted(s.label).c_str(), boolText(s.writable),
                        boolText(s.system));
        }
        std::printf("],\"entries\":[");
        for (size_t i = 0; i < r->entries.size(); ++i) {
            const auto& e = r->entries[i];
            std::printf("%s{\"sourceKey\":%s,\"sourceLabel\":%s,\"lineNumber\":%d,\"enabled\":%s,\"system\":%s,"
                        "\"schedule\":%s,\"user\":%s,\"command\":%s,\"rawLine\":%s}",
                        i ? "," : "", jsonQuoted(e.sourceKey).c_str(), jsonQuoted(e.sourceLabel).c_str(),
                        e.lineNumber, boolText(e.enabled), boolText(e.system), jsonQuoted(e.schedule).c_str(),
                        jsonQuoted(e.user).c_str(), jsonQuoted(e.command).c_str(), jsonQuoted(e.rawLine).c_str());
        }
        std::printf("]}\n");
        return 0;
    }
    std::printf("%s\n\nsources:\n", r->details.c_str());
    // The widths are minimums: a longer label is printed whole and pushes the rest of its line to
    // the right.
    for (const auto& s : r->sources)
        std::printf("  %-30s %s%s\n", s.label.c_str(), s.writable ? "writable" : "read-only",
                    s.system ? ", system" : "");
    std::printf("\nentries:\n");
    for (const auto& e : r->entries)
        std::printf("  %s:%d  %-8s  %-16s %-10s %s\n", e.sourceLabel.c_str(), e.lineNumber,
                    e.enabled ? "Enabled" : "Disabled", e.schedule.c_str(), fallbackString(e.user, "-").c_str(),
                    e.command.c_str());
    return 0;
}

}  // namespace vx::cli
