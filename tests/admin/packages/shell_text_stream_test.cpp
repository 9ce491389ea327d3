/*
 * Checks that shell output cleaned piece by piece equals the same output cleaned in one go by
 * normalizeShellText. The stream releases what it can already judge and holds back an unfinished
 * tail, such as a lone CR, a partial escape sequence or a partial UTF-8 character, until a later
 * feed() completes it. finish() ends the stream and hands over what is still held, so it has to
 * come after the last feed().
 */
#include <gtest/gtest.h>

#include "admin/packages/shell_text_stream.h"
#include "remote/shell_text.h"

namespace vx {
namespace {

// Every input, cut into two chunks at every offset and into single bytes,
// comes out exactly as the whole input cleaned in one go.
TEST(ShellTextStream, ChunkBoundariesAreInvisible) {
    const char* inputs[] = {
        "plain line\nsecond\n",
        "windows\r\nline\r\n",
        "progress 10%\rprogress 20%\rdone\n",
        "\x1b[1;32mgreen\x1b[0m text\n",
        "\x1b]0;title\x07" "after\n",
        "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\n",
        "\x1b(Bcharset\x1b=keypad\n",
        "bell\x07 and back\bspace\ttab\n",
        "\x1b[?25lhidden cursor\x1b[?25h\r\n",
        "\x1b[1 qcursor shape\n",
        "malformed \x1b[1\x01x csi\n",
        "utf-8: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n",
    };
    for (const char* in : inputs) {
        const std::string whole(in);
        const std::string want = normalizeShellText(whole);
        // The cut runs from 0 to the full size inclusive, so an empty first chunk and an empty
        // second chunk are covered too.
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            ShellTextStream s;
            std::string got = s.feed(whole.substr(0, cut));
            got += s.feed(whole.substr(cut));
            got += s.finish();
            EXPECT_EQ(got, want) << "cut at " << cut << " of " << testing::PrintToString(whole);
        }
        ShellTextStream bytes;
        std::string got;
        // Single bytes make every sequence arrive in the most pieces possible, which two chunks
        // cannot do.
        for (char c : whole) got += bytes.feed(std::string_view(&c, 1));
        got += bytes.finish();
        EXPECT_EQ(got, want) << "byte by byte: " << testing::PrintToString(whole);
    }
}

// The number is how many leading bytes can be released now. "abc\x1b[12;3" gives 3, as the
// sequence has no final letter yet; with "abc\x1b[1m" all 7 bytes are complete. A trailing CR
// waits because an LF may follow, and an ESC inside a title may begin its terminator. "caf\xc3"
// stops at 3 because \xc3 opens a two-byte character. The two \x80 bytes are released, since no
// later byte could complete them.
TEST(ShellTextStream, HoldsOnlyAnUnfinishedTail) {
    struct Case {
        const char* text;
        size_t complete;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"abc\r", 3},
        {"abc\r\n", 5},
        {"abc\x1b", 3},
        {"abc\x1b[", 3},
        {"abc\x1b[12;3", 3},
        {"abc\x1b[1m", 7},
        {"abc\x1b]0;title", 3},
        {"abc\x1b]0;title\x1b", 3},
        {"abc\x1b]0;title\x07", 13},
        {"\x1b[1mx\x1b[", 5},
        {"caf\xc3", 3},
        {"caf\xc3\xa9", 5},
        {"\xe2\x82", 0},
        {"x\xe2\x82\xac", 4},
        {"x\xf0\x9f\x98", 1},
        {"\x80\x80", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completeShellTextLength(c.text), c.complete) << testing::PrintToString(std::string(c.text));
}

TEST(ShellTextStream, GivesUpAnOverlongTail) {
    ShellTextStream s;
    // The title sequence is never terminated and is longer than kMaxHeldTail. The stream must give
    // it up within this one feed() and keep nothing for finish(), so held text cannot grow without
    // limit.
    std::string osc = "\x1b]0;" + std::string(ShellTextStream::kMaxHeldTail + 10, 'x');
    std::string out = s.feed(osc);
    EXPECT_EQ(out, normalizeShellText(osc));
    EXPECT_EQ(s.finish(), "");
}

}  // namespace
}  // namespace vx
