// Standard base64 (RFC 4648, with padding) over OpenSSL's block coder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

std::string base64Encode(std::string_view bytes);
// nullopt for text that is not canonical padded base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace vx
