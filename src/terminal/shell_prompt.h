// Telling from the line the cursor is on whether the shell waits at a
// prompt, and whose: shells end the prompt with "# " for root and with
// "$ " or "% " for other users. Used to keep the shell page's status in
// step after a switch to root was asked for.
#pragma once

#include <string_view>

namespace vx {

enum class PromptKind { None, User, Root };

// `beforeCursor`: the text of the cursor's line up to the cursor.
PromptKind promptKindOf(std::string_view beforeCursor);

}  // namespace vx
