/*
 * Runs normalizeShellText over a table of shell output: line ends become \n, escape sequences and
 * stray control characters go, tabs and UTF-8 stay.
 */
#include <gtest/gtest.h>

#include "remote/shell_text.h"

namespace vx {

// No state is kept between calls. A sequence cut after ESC [ 3 leaves "3", and its tail "1m" in
// the next text stays as plain text.
TEST(NormalizeShellText, Table) {
    struct Case {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"plain", "hello\tworld\n", "hello\tworld\n"},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr is a line break", "10%\r20%\r", "10%\n20%\n"},
        {"cr then crlf", "a\r\r\nb", "a\n\nb"},
        {"sgr colours", "\x1b[1;31mred\x1b[0m", "red"},
        {"private csi", "\x1b[?25lx\x1b[?2004h", "x"},
        {"csi with intermediate", "a\x1b[2 qb", "ab"},
        {"osc title with bel", "\x1b]0;title\x07text", "text"},
        {"osc with st", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"two-char escape", "a\x1b" "7b\x1b" "Mc", "a7bc"},
        {"esc = is not a two-char escape", "a\x1b=b", "a=b"},
        {"controls dropped", std::string("a\x07\x08\x00z", 5), "az"},
        {"utf-8 kept", "caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
        {"split csi: ESC [ goes as a two-char escape", "ab\x1b[3", "ab3"},
        {"split csi tail", "1mred", "1mred"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeShellText(c.in), c.want) << c.name;
}

}  // namespace vx
