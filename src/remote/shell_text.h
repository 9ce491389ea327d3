// Streamed command output made fit for a plain multi-line text pane.
#pragma once

#include <string>
#include <string_view>

namespace vx {

// One chunk at a time: CR LF and lone CR become LF; OSC, CSI and other
// two-character escape sequences are removed; control characters other
// than LF and TAB are dropped. A sequence split across chunks is not
// recognised (its control characters still go).
std::string normalizeShellText(std::string_view chunk);

}  // namespace vx
