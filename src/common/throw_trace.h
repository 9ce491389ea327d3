// The stack at the most recent throw on this thread. C++ unwinds the stack
// before a catch block runs, so a trace taken in the handler shows only the
// catcher; recording the frames when the exception is thrown lets a caught
// fault be logged with the place it came from.
#pragma once

#include <string>

namespace vx {

// Symbolised frames of the last throw on this thread ("" when none was
// recorded), one "\t<frame>\n" line each.
std::string lastThrowTrace();

// Forgets the recorded frames (after they were logged).
void clearLastThrowTrace();

}  // namespace vx
