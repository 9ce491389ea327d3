// Shared reading of the line-oriented probe outputs: CR LF becomes LF,
// every line is trimmed, empty lines are skipped, and an "ERROR:" line is
// a failure the script detected itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The trimmed, non-empty lines of a probe output, in order.
std::vector<std::string> probeLines(std::string_view output);

// The trimmed text after "ERROR:" when `line` is an error line.
std::optional<std::string> probeErrorText(std::string_view line);

// Splits `line` on '|' into at most `maxParts` pieces (the last takes the
// rest of the line); every piece is trimmed.
std::vector<std::string> splitProbeFields(std::string_view line, size_t maxParts);

}  // namespace vx
