// Text and JSON renderings of a terminal's visible window, as printed by
// `vexarinctl termdump` and compared against reference screens in tests.
#pragma once

#include <string>

#include "terminal/terminal_emulator.h"

namespace vx {

// One line per window row (trailing blanks removed, the right half of a
// wide character printing nothing), then "cursor ROW,COL".
std::string terminalDumpText(const TerminalSnapshot& snap);
// {"lines":[...],"cursor":[r,c],"cursorVisible":b,"alt":b,"cells":[[{"ch":..,
// "fg":[r,g,b,a],"bg":[r,g,b,a],"bold":b},...],...]} with resolved colours.
std::string terminalDumpJson(const TerminalSnapshot& snap);

}  // namespace vx
