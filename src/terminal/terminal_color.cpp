/*
 * Maps colour numbers to RGBA: the first sixteen come from two tables, the cube and grey ramp of
 * the 256-colour range are computed.
 */
#include "terminal/terminal_color.h"

#include <array>

namespace vx {
namespace {

constexpr std::array<TerminalColor, 8> kNormal{{
    {12, 12, 12, 255},
    {220, 50, 47, 255},
    {34, 197, 94, 255},
    {250, 204, 21, 255},
    {96, 165, 250, 255},
    {217, 70, 239, 255},
    {45, 212, 191, 255},
    {229, 231, 235, 255},
}};
constexpr std::array<TerminalColor, 8> kBright{{
    {107, 114, 128, 255},
    {248, 113, 113, 255},
    {74, 222, 128, 255},
    {253, 224, 71, 255},
    {147, 197, 253, 255},
    {232, 121, 249, 255},
    {103, 232, 249, 255},
    {255, 255, 255, 255},
}};

// Levels 0 to 5 give 0, 95, 135, 175, 215 and 255: the first step is larger than the others.
constexpr std::uint8_t cubeLevel(int k) { return k == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * k); }

}  // namespace

TerminalColor terminalColor(int index) {
    return index >= 0 && index < 8 ? kNormal[index] : terminalDefaultFG;
}

TerminalColor terminalBrightColor(int index) {
    return index >= 0 && index < 8 ? kBright[index] : terminalDefaultFG;
}

TerminalColor terminal256Color(int n) {
    if (n < 0 || n > 255) return terminalDefaultFG;
    if (n < 8) return kNormal[n];
    if (n < 16) return kBright[n - 8];
    if (n < 232) {
        // The index is a three-digit base-6 number, red first: 208 gives i = 192, digits 5, 2, 0
        // and so (255, 135, 0).
        const int i = n - 16;
        return {cubeLevel(i / 36), cubeLevel((i / 6) % 6), cubeLevel(i % 6), 255};
    }
    // Runs from 8 at 232 to 238 at 255, so it fits a byte.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return {grey, grey, grey, 255};
}

}  // namespace vx
