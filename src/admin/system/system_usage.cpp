/*
 * Derives the figures and labels of the system page from raw byte counts and snapshot fields,
 * without touching widgets or the network.
 */
#include "admin/system/system_usage.h"

#include "admin/system/file_system_kind.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/text.h"

namespace vx {

double usageRatio(uint64_t used, uint64_t total) {
    if (total == 0) return 0;
    // Converting before dividing keeps the fraction: 3 of 4 gives 0.75, where integer division
    // would give 0.
    return std::clamp(static_cast<double>(used) / static_cast<double>(total), 0.0, 1.0);
}

uint64_t usageFreeBytes(uint64_t used, uint64_t total) { return used < total ? total - used : 0; }

// Rounds to a whole number, so 0.996 already reads "100%".
std::string usagePercentText(double ratio) { return strprintf("%.0f%%", ratio * 100); }

RingPixel ringPixel(int x, int y, int w, int h, double ratio) {
    const double pi = std::numbers::pi;
    double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
    double dx = x - cx, dy = cy - y;  // upwards positive
    double d = std::sqrt(dx * dx + dy * dy);
    double r = std::min(cx, cy) - 1;
    if (d > r || d < 0.52 * r) return RingPixel::Transparent;
    double a = std::atan2(dy, dx);
    // atan2 gives -pi to pi. Adding a turn below six o'clock makes angles grow from -pi/2 to 3/2
    // pi, in the direction of the arc. At ratio 0.5 the limit is pi/2, so the right half is used.
    if (a < -pi / 2) a += 2 * pi;
    return -pi / 2 + ratio * 2 * pi >= a ? RingPixel::Used : RingPixel::Free;
}

// The probed host name is preferred; the address the caller passes in only fills the gap.
std::string systemStatusText(const SystemSnapshot& s, const std::string& serverHost) {
    return fallbackString(s.osName, "Unknown OS") + " on " + fallbackString(s.hostname, trim(serverHost));
}

std::string systemDetailsText(const SystemSnapshot& s) {
    // The CPU count reads 0 when the probe gave none.
    return strprintf("Kernel %s, %d CPU core(s), %zu disk(s).", fallbackString(s.kernel, "?").c_str(), s.cpuCount,
                     groupDisks(s.disks).real.size());
}

std::string diskCardTitle(const SystemDisk& disk) {
    return fallbackString(disk.mount, "?") + "  " + fallbackString(disk.source, "disk");
}

int diskGridColumns(size_t diskCount) { return diskCount <= 1 ? 1 : 2; }

}  // namespace vx
