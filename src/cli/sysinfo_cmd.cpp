// vexarinctl sysinfo SERVER [--json]: host, OS, CPU, memory and disks.
#include <cstdio>

#include "admin/system/system_remote.h"
#include "admin/system/system_usage.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {
namespace {

// Sizes are plain byte counts, unlike in the text output. The casts make the arguments match %llu
// whatever integer type the fields have. The quotes around strings come from jsonQuoted, so the
// format has a bare %s.
void printJson(const SystemSnapshot& s) {
    std::printf("{\"hostname\":%s,\"osName\":%s,\"kernel\":%s,\"architecture\":%s,\"cpuModel\":%s,\"cpuCount\":%d,"
                "\"memoryTotal\":%llu,\"memoryUsed\":%llu,\"disks\":[",
                jsonQuoted(s.hostname).c_str(), jsonQuoted(s.osName).c_str(), jsonQuoted(s.kernel).c_str(),
                jsonQuoted(s.architecture).c_str(), jsonQuoted(s.cpuModel).c_str(), s.cpuCount,
                static_cast<unsigned long long>(s.memoryTotal), static_cast<unsigned long long>(s.memoryUsed));
    for (size_t i = 0; i < s.disks.size(); ++i) {
        const auto& d = s.disks[i];
        std::printf("%s{\"source\":%s,\"sizeBytes\":%llu,\"usedBytes\":%llu,\"availBytes\":%llu,\"mount\":%s}",
                    i ? "," : "", jsonQuoted(d.source).c_str(), static_cast<unsigned long long>(d.sizeBytes),
                    static_cast<unsigned long long>(d.usedBytes), static_cast<unsigned long long>(d.availBytes),
                    jsonQuoted(d.mount).c_str());
    }
    std::printf("]}\n");
}

// Shared by memory and disks so that their columns line up. Free space is worked out from used and
// total, so for a disk it can differ from the availBytes of the JSON form.
void printUsage(const char* title, uint64_t used, uint64_t total) {
    std::printf("%-32s %5s used  %s of %s, %s free\n", title, usagePercentText(usageRatio(used, total)).c_str(),
                formatBytes(used).c_str(), formatBytes(total).c_str(), formatBytes(usageFreeBytes(used, total)).c_str());
}

}  // namespace

int sysinfoCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    // Only --json may be given as a flag; with it the expected count is 1, otherwise 0.
    if (a.positional.size() != 1 || a.flags.size() != (a.has("--json") ? 1u : 0u)) {
        std::fprintf(stderr, "usage: vexarinctl sysinfo SERVER [--json]\n");
        return 2;
    }
    auto server = resolveOrReport("sysinfo", a.positional[0]);
    if (!server) return 1;
    auto snap = loadSystemSnapshot(*server);
    if (!snap) return reportError("sysinfo", snap.error());
    bool json = a.has("--json");
    // Returns before any text is printed, so stdout holds nothing but the JSON object.
    if (json) {
        printJson(*snap);
        return 0;
    }
    std::printf("%s\n%s\n", systemStatusText(*snap, server->host).c_str(), systemDetailsText(*snap).c_str());
    // "Unknown" is only for the text form; printJson passes an empty value on as it is.
    std::printf("Architecture: %s\nCPU: %s\n", fallbackString(snap->architecture, "Unknown").c_str(),
                fallbackString(snap->cpuModel, "Unknown").c_str());
    printUsage("Memory", snap->memoryUsed, snap->memoryTotal);
    // The title's temporary string lives until printUsage returns, so the pointer into it stays
    // valid for the call.
    for (const auto& d : snap->disks) printUsage(diskCardTitle(d).c_str(), d.usedBytes, d.sizeBytes);
    return 0;
}

}  // namespace vx::cli
