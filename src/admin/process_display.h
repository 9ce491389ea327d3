// Texts and colours of one row of the processes list.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// Red above 75 % CPU, orange above 50, green above 25, otherwise white
// (each bound exclusive: exactly 75 is orange).
Rgba cpuColorForValue(double cpu);

// "12.3%": one decimal and a percent sign.
std::string percentText(double value);

}  // namespace vx
