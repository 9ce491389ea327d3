// SGR (ECMA-48 8.3.117) with xterm's colour extensions: 38/48 followed by
// 5;n (256-colour table) or 2;r;g;b (direct colour), in the semicolon form
// and in the ITU T.416 colon form (38:2::r:g:b or 38:2:r:g:b).
#include "terminal/terminal_emulator.h"

#include <algorithm>

namespace vx {
namespace {

std::uint8_t channel(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Index one past the last sub-parameter of parameter i.
int endOfSubParams(const VtParams& p, int i) {
    while (i < p.count - 1 && p.subAfter[static_cast<std::size_t>(i)]) ++i;
    return i + 1;
}

// Reads an extended colour starting at parameter i (the 38 or 48); returns
// the index of the next parameter to read and sets `out` when a colour was
// given.
int extendedColor(const VtParams& p, int i, bool& ok, TerminalColor& out) {
    ok = false;
    if (p.subAfter[static_cast<std::size_t>(i)]) {  // colon form: everything is a sub-parameter
        const int end = endOfSubParams(p, i);
        const int subs = end - i - 1;
        const int kind = p.get(i + 1);
        if (kind == 5 && subs >= 2) {
            out = terminal256Color(p.get(i + 2)), ok = true;
        } else if (kind == 2 && subs >= 5) {  // with a colour-space id
            out = {channel(p.get(i + 3)), channel(p.get(i + 4)), channel(p.get(i + 5)), 255}, ok = true;
        } else if (kind == 2 && subs == 4) {
            out = {channel(p.get(i + 2)), channel(p.get(i + 3)), channel(p.get(i + 4)), 255}, ok = true;
        }
        return end;
    }
    const int kind = p.get(i + 1, -1);
    if (kind == 5 && i + 2 < p.count) {
        const int n = p.get(i + 2);
        out = terminal256Color(n), ok = true;
        return i + 3;
    }
    if (kind == 2 && i + 4 < p.count) {
        out = {channel(p.get(i + 2)), channel(p.get(i + 3)), channel(p.get(i + 4)), 255}, ok = true;
        return i + 5;
    }
    return i + 1;  // taken alone
}

}  // namespace

void applySGR(TerminalGridStyle& style, const VtParams& p) {
    if (p.count == 0) {
        style = {};
        return;
    }
    for (int i = 0; i < p.count;) {
        const int code = p.get(i);
        if (code == 38 || code == 48) {
            bool ok = false;
            TerminalColor c;
            const int next = extendedColor(p, i, ok, c);
            if (ok) code == 38 ? style.setText(c) : style.setBackground(c);
            i = next;
            continue;
        }
        switch (code) {
        case 0: style = {}; break;
        case 1: style.bold = 1; break;
        case 22: style.bold = 0; break;
        case 7: style.inverse = 1; break;
        case 27: style.inverse = 0; break;
        // 4:0 is "no underline" in the colon form; 4:1..4:5 are its kinds
        // (double, curly, ...), all drawn as one plain line here.
        case 4: style.underline = p.subAfter[static_cast<std::size_t>(i)] && p.get(i + 1) == 0 ? 0 : 1; break;
        case 21: style.underline = 1; break;  // xterm: double underline
        case 24: style.underline = 0; break;
        case 39: style.clearText(); break;
        case 49: style.clearBackground(); break;
        default:
            if (code >= 30 && code <= 37) style.setText(terminalColor(code - 30));
            else if (code >= 40 && code <= 47) style.setBackground(terminalColor(code - 40));
            else if (code >= 90 && code <= 97) style.setText(terminalBrightColor(code - 90));
            else if (code >= 100 && code <= 107) style.setBackground(terminalBrightColor(code - 100));
            break;  // italic, blink and the rest are not drawn
        }
        i = endOfSubParams(p, i);  // sub-parameters (4:3 and the like) are never codes
    }
}

}  // namespace vx
