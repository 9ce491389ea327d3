// Minimal JSON text for the --json outputs of vexarinctl.
#pragma once

#include <string>
#include <string_view>

namespace vx::cli {

// A JSON string literal (with quotes); control characters as \u00XX.
std::string jsonString(std::string_view s);

}  // namespace vx::cli
