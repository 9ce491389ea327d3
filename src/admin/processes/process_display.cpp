/*
 * Turns process records, counts and filter input into the texts and colours that the list shows.
 */
#include "admin/processes/process_display.h"

#include "common/text.h"

namespace vx {

std::string processCellText(const ProcessInfo& p, size_t column) {
    switch (column) {
        case kNameColumn: return fallbackString(p.command, "-");
        case kPidColumn: return std::to_string(p.pid);
        case kUserColumn: return fallbackString(p.user, "-");
        case kCpuColumn: return percentText(p.cpu);
        case kMemColumn: return percentText(p.memory);
        case kElapsedColumn: return fallbackString(p.elapsed, "-");
        case kCpuTimeColumn: return fallbackString(p.cpuTime, "-");
        // The fallback here is the command, not "-", so a process with neither text gets an empty
        // cell.
        case kPathColumn: return fallbackString(p.args, trim(p.command));
        default: return {};
    }
}

// The order of the tests matters: 80 passes all three and must meet the red one first. NaN fails
// them all and ends up white.
Rgba cpuColorForValue(double cpu) {
    if (cpu > 75) return {239, 68, 68, 255};
    if (cpu > 50) return {249, 115, 22, 255};
    if (cpu > 25) return {34, 197, 94, 255};
    return {255, 255, 255, 255};
}

std::string percentText(double value) { return strprintf("%.1f%%", value); }

std::string processStatusText(size_t shown, bool paused) {
    // The pause text wins over the count, which is then ignored.
    if (paused) return "Updates paused";
    return strprintf("%zu process(es), updating every 3 seconds", shown);
}

std::string processFilterText(size_t matches, std::string_view typed) {
    return strprintf("%zu process(es) match ", matches) + quoted(typed);
}

}  // namespace vx
