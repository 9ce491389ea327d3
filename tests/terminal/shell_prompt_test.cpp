/*
 * Checks promptKindOf against a table of texts left of the cursor: an ending of "# " means root,
 * "$ " or "% " a user, and the other texts no prompt.
 */
#include <gtest/gtest.h>

#include "terminal/shell_prompt.h"

namespace vx {
namespace {

TEST(ShellPrompt, KindFromTheTextBeforeTheCursor) {
    struct Case {
        const char* text;
        PromptKind kind;
    } cases[] = {
        {"root@web:~# ", PromptKind::Root},
        {"# ", PromptKind::Root},
        {"demo@web:/var/log$ ", PromptKind::User},
        {"$ ", PromptKind::User},
        {"web% ", PromptKind::User},
        {"Password: ", PromptKind::None},
        {"su: Authentication failure", PromptKind::None},
        {"demo@web:~$ su -", PromptKind::None},
        {"", PromptKind::None},
        {" ", PromptKind::None},
        {"#", PromptKind::None},
    };
    // The trailing space counts: "#" alone is None.
    for (const auto& c : cases) EXPECT_EQ(promptKindOf(c.text), c.kind) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vx
