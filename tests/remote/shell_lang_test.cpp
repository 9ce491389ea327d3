// Which LANG the interactive shell asks the server for.
#include <gtest/gtest.h>

#include "remote/shell_session.h"

namespace vx {
namespace {

// A locale passes unchanged if its codeset is UTF-8, also when spelled utf8 or followed by a
// modifier. Unset, empty and other locales become C.UTF-8.
TEST(ShellLang, PassesOnOnlyUtf8Locales) {
    struct Case {
        const char* local;
        const char* want;
    } cases[] = {
        {"de_DE.UTF-8", "de_DE.UTF-8"},
        {"en_US.utf8", "en_US.utf8"},
        {"sr_RS.UTF-8@latin", "sr_RS.UTF-8@latin"},
        {nullptr, "C.UTF-8"},
        {"", "C.UTF-8"},
        {"C", "C.UTF-8"},
        {"POSIX", "C.UTF-8"},
        {"de_DE.ISO-8859-1", "C.UTF-8"},
        {"de_DE@euro", "C.UTF-8"},
    };
    // The message needs its own text for a null pointer.
    for (const auto& c : cases) EXPECT_EQ(shellLang(c.local), c.want) << (c.local ? c.local : "(unset)");
}

}  // namespace
}  // namespace vx
