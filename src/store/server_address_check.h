// Whether a typed host can be dialled at all: a host name, an IPv4 or IPv6
// address, optionally with ":PORT" ("[v6]:PORT" for IPv6) where PORT is a
// number from 1 to 65535. Checked before a server is stored, so a typo is
// refused with a message instead of failing later as "Connection refused"
// or connecting forever.
#pragma once

#include <string_view>

#include "common/error.h"

namespace vx {

// Fails with ErrorCode::Validation and one of the two messages below.
Status checkServerAddress(std::string_view host);

inline constexpr const char* kBadPortMessage = "port must be a number from 1 to 65535";
inline constexpr const char* kBadHostMessage = "host must be a host name or an IP address, optionally with :PORT";

}  // namespace vx
