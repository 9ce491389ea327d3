// One fuzz run over the terminal: the input is fed as terminal output,
// except that 0xFF (never valid UTF-8) followed by a command byte drives
// the emulator:
//   0xFF 'R' r c   resize to r x c (any byte values: 0 and tiny sizes too)
//   0xFF 'S'       take a snapshot and check the invariants
//   0xFF 'C'       end the current chunk (a feed() boundary)
// so real recordings are valid seeds. After the run every invariant is
// checked; without resizes the screen must also equal that of one fresh
// terminal fed the whole stream at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/terminal_emulator.h"

namespace vx::fuzz {

// Empty when the invariants hold, else what broke.
std::string checkTerminalInvariants(const TerminalEmulator& term);
std::string runTerminalFuzzInput(const std::uint8_t* data, std::size_t size);

}  // namespace vx::fuzz
