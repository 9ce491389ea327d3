// Colours of the terminal: the default pair, the 16-colour palette and the
// xterm 256-colour table. All values are 8-bit RGBA, not premultiplied.
#pragma once

#include <cstdint>

namespace vx {

struct TerminalColor {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(TerminalColor, TerminalColor) = default;
};

// Light green text on a transparent background, so the widget's own
// background shows through.
inline constexpr TerminalColor terminalDefaultFG{110, 255, 140, 255};
inline constexpr TerminalColor terminalDefaultBG{0, 0, 0, 0};

// Normal (SGR 30-37 / 40-47) and bright (90-97 / 100-107) palette entries;
// an index outside 0..7 gives the default foreground.
TerminalColor terminalColor(int index);
TerminalColor terminalBrightColor(int index);
// xterm's 256-colour table (SGR 38;5;n / 48;5;n): 0-15 the palette above,
// 16-231 the 6x6x6 cube, 232-255 the grey ramp; out of range gives the
// default foreground (also when asked for a background).
TerminalColor terminal256Color(int n);

}  // namespace vx
