// The texts of one server row in the server sidebar, and the blink rhythm
// of its lamp. Plain C++.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "remote/server_status.h"
#include "store/server.h"

namespace vx {

// Select button text. Name view: the friendly name, else the server's own
// host name once it answered, else "Connecting...". Address view: the
// resolved address, else the host. `state` is null while none is known.
std::string serverRowLabel(const Server& server, const ServerConnectionState* state, bool showIPAddress);

// The select button's tooltip, since the label may be cut short: the full
// label, "user@host:port", "Jump host: NAME" when it has one, the tags
// ("Tags: db, web") when it has any, and the state with the last error when
// the server did not answer.
std::string serverRowTooltip(const Server& server, const ServerConnectionState* state, bool showIPAddress);

// The ping column: the state's ping text, or "-".
std::string serverRowPing(const ServerConnectionState* state);

// Half-period of a connected lamp's blinking: ten times the connect time
// ("20ms" blinks with 200 ms phases), at least 100 ms; 1 s when the text
// is "-", empty or not a positive number.
std::chrono::milliseconds blinkIntervalFromPing(std::string_view ping);

}  // namespace vx
