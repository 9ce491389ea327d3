/*
 * Picks a CPU colour by testing the highest bound first, and prints percentages with one decimal.
 */
#include "admin/process_display.h"

#include "common/text.h"

namespace vx {

Rgba cpuColorForValue(double cpu) {
    if (cpu > 75) return {239, 68, 68, 255};
    if (cpu > 50) return {249, 115, 22, 255};
    if (cpu > 25) return {34, 197, 94, 255};
    return {255, 255, 255, 255};
}

std::string percentText(double value) { return strprintf("%.1f%%", value); }

}  // namespace vx
