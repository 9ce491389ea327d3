/*
 * Classifies a prompt by the last two characters before the cursor: "root@host:~# " gives Root,
 * "50%" gives None.
 */
#include "terminal/shell_prompt.h"

namespace vx {

PromptKind promptKindOf(std::string_view beforeCursor) {
    if (beforeCursor.size() < 2 || beforeCursor.back() != ' ') return PromptKind::None;
    switch (beforeCursor[beforeCursor.size() - 2]) {
    case '#': return PromptKind::Root;
    case '$':
    case '%': return PromptKind::User;
    default: return PromptKind::None;
    }
}

}  // namespace vx
