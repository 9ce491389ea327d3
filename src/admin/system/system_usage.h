// The numbers and texts of the system page's cards, computed from a
// SystemSnapshot: usage ratios, the ring chart's pixel rule and the labels.
#pragma once

#include <cstdint>
#include <string>

#include "admin/system/system_probe.h"

namespace vx {

// used / total limited to 0..1; 0 for a zero total.
double usageRatio(uint64_t used, uint64_t total);
// total - used, or 0 when used is not below total.
uint64_t usageFreeBytes(uint64_t used, uint64_t total);
// "75%" of the ratio.
std::string usagePercentText(double ratio);

enum class RingPixel { Transparent, Used, Free };

// The ring chart at column x, row y of a w x h raster: a ring with a hole
// of 52 % of its radius; the used arc starts at six o'clock and grows
// counter-clockwise through the right-hand side.
RingPixel ringPixel(int x, int y, int w, int h, double ratio);

// "%s on %s": OS name (or "Unknown OS") on host name (or `serverHost`).
std::string systemStatusText(const SystemSnapshot& s, const std::string& serverHost);
// "Kernel %s, %d CPU core(s), %d disk(s)." (kernel "?" when unknown),
// counting real file systems only.
std::string systemDetailsText(const SystemSnapshot& s);
// "mount  source" with "?" and "disk" for empty parts.
std::string diskCardTitle(const SystemDisk& disk);
// One column for one card, two for more.
int diskGridColumns(size_t diskCount);

}  // namespace vx
