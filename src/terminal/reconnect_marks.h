// The lines a shell view writes into its terminal around a broken
// connection, so the scrollback shows where one shell ended and the next
// began. Dim grey (256-colour 244) on the default background; each starts
// on a line of its own. Plain C++.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vx {

// "Connection lost — reconnecting… (REASON)".
std::string connectionLostMark(std::string_view reason);

// "──── reconnected at HH:MM:SS ────" with the local time `at`.
std::string reconnectedMark(std::time_t at);

}  // namespace vx
