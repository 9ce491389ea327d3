// Sequences in, visible screen out, grouped by what they exercise. Each
// case is also replayed split at every offset. Expected screens agree with
// xterm (checked against a reference emulator when they were written).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "terminal_test_util.h"

namespace vx {
namespace {

using test::compactScreen;
using test::screenAfter;
using test::screenAfterSplit;

// Cursor positions in screen count from 0, while the sequences count from 1: "\x1b[2;3HX" writes X
// at row 1, column 2 and leaves the cursor at "@1,3". A leading "|" stands for an empty row above,
// and " @0,2" alone is an empty screen.
struct Case {
    const char* name;
    int rows, cols;
    std::string input;
    std::string screen;  // rows joined by '|', trailing empty rows left out, then " @row,col"
};
// gtest names the case in its output by its name, not by its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Literals such as "\x0b" "b" are split because a hex escape would otherwise swallow the following
// letter or digit. A full line leaves the cursor on its last column, "@0,9" for ten characters,
// and only the next character wraps; a cursor move or an erase in between cancels that. Saved
// positions belong to the window, not to a line: in "save and restore count from the window" row 1
// is saved beside b, but two lines later it holds c, so the result is "cX".
const std::vector<Case> kCases = {
    // Cursor moves and clamping
    {"cup", 5, 10, "\x1b[2;3HX", "|  X @1,3"},
    {"cup defaults to home", 5, 10, "ab\x1b[HX", "Xb @0,1"},
    {"cup clamps to window", 5, 10, "\x1b[99;99HX", "||||         X @4,9"},
    {"relative moves clamp", 5, 10, "\x1b[5B\x1b[20C\x1b[2A\x1b[3DX", "||      X @2,7"},
    {"cha and vpa", 5, 10, "\x1b[4GX\x1b[3dY", "   X||    Y @2,5"},
    {"cnl and cpl", 5, 10, "ab\x1b[2Ec\x1b[1Fd", "ab|d|c @1,1"},
    {"backspace and tab", 5, 10, "abc\bX\tY", "abX     Y @0,9"},
    {"tab stops at last column", 5, 10, "\t\t\tZ", "         Z @0,9"},
    {"back tab", 5, 20, "\x1b[15G\x1b[ZX", "        X @0,9"},
    {"cr lf", 5, 10, "ab\r\ncd", "ab|cd @1,2"},
    {"lf keeps column", 5, 10, "ab\ncd", "ab|  cd @1,4"},
    {"vt and ff feed lines", 5, 10, "a\x0b" "b\x0c" "c", "a| b|  c @2,3"},
    // Deferred wrap
    {"last column leaves wrap pending", 5, 10, "0123456789", "0123456789 @0,9"},
    {"cr lf after full line adds no blank line", 5, 10, "0123456789\r\nX", "0123456789|X @1,1"},
    {"next character wraps", 5, 10, "0123456789X", "0123456789|X @1,1"},
    {"cursor move cancels wrap", 5, 10, "0123456789\x1b[DX", "01234567X9 @0,9"},
    {"erase cancels wrap", 5, 10, "0123456789\x1b[KX", "012345678X @0,9"},
    {"backspace cancels wrap", 5, 10, "0123456789\bX", "01234567X9 @0,9"},
    {"wrap at bottom scrolls", 3, 5, "a\r\nb\r\n0123456", "b|01234|56 @2,2"},
    // The growing primary screen and its window
    {"output beyond the window scrolls", 3, 10, "a\r\nb\r\nc\r\nd", "b|c|d @2,1"},
    {"cup counts from the window top", 3, 10, "a\r\nb\r\nc\r\nd\x1b[1;1HX", "X|c|d @0,1"},
    {"save and restore count from the window", 3, 10, "a\r\nb\x1b" "7\r\nc\r\nd\x1b" "8X", "b|cX|d @1,2"},
    // Erasing
    {"ed 0", 5, 10, "abc\r\ndef\r\nghi\x1b[2;2H\x1b[J", "abc|d @1,1"},
    {"ed 1", 5, 10, "abc\r\ndef\r\nghi\x1b[2;2H\x1b[1J", "|  f|ghi @1,1"},
    {"ed 2 keeps the cursor", 5, 10, "ab\r\ncd\x1b[2JX", "|  X @1,3"},
    {"ed 3 drops only the scrollback", 3, 10, "a\r\nb\r\nc\r\nd\x1b[3J", "b|c|d @2,1"},
    {"el 0", 5, 10, "abcdef\x1b[3G\x1b[K", "ab @0,2"},
    {"el 1", 5, 10, "abcdef\x1b[3G\x1b[1K", "   def @0,2"},
    {"el 2", 5, 10, "abcdef\x1b[3G\x1b[2K", " @0,2"},
    {"ech", 5, 10, "abcdef\x1b[2G\x1b[2X", "a  def @0,1"},
    // Insert and delete
    {"ich", 5, 10, "abcdef\x1b[2G\x1b[2@", "a  bcdef @0,1"},
    {"ich pushes cells off the end", 5, 10, "0123456789\x1b[1G\x1b[3@", "   0123456 @0,0"},
    {"dch", 5, 10, "abcdef\x1b[2G\x1b[2P", "adef @0,1"},
    {"dch past the end", 5, 10, "abcdef\x1b[3G\x1b[99P", "ab @0,2"},
    {"il on the primary screen", 5, 10, "a\r\nb\r\nc\x1b[2;1H\x1b[L", "a||b|c @1,0"},
    {"dl on the primary screen", 5, 10, "a\r\nb\r\nc\x1b[1;1H\x1b[M", "b|c @0,0"},
    {"il returns to column 0", 5, 10, "a\r\nb\x1b[1;3H\x1b[L", "|a|b @0,0"},
    {"il loses the region bottom", 4, 10, "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[1;1H\x1b[L", "|1|2|4 @0,0"},
    {"rep repeats the last character", 5, 10, "a\x1b[3b", "aaaa @0,4"},
    {"rep after a control does nothing", 5, 10, "a\r\x1b[3b", "a @0,0"},
    {"insert mode pushes the line right", 5, 10, "abcdef\x1b[3G\x1b[4hXY\x1b[4lZ", "abXYZdef @0,5"},
    {"insert mode drops what passes the edge", 5, 6, "abcdef\x1b[1G\x1b[4hXY", "XYabcd @0,2"},
    {"autowrap off overwrites the last column", 5, 5, "\x1b[?7labcdefg", "abcdg @0,4"},
    {"autowrap back on", 5, 5, "\x1b[?7labcdefg\x1b[?7h\rhelloX", "hello|X @1,1"},
    // Scroll regions
    {"region scrolls on the primary screen", 5, 10, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4;1H\n", "1|3|4||5 @3,0"},
    {"region at the top feeds the scrollback", 5, 10, "1\r\n2\r\n3\r\n4\r\n5\x1b[1;3r\x1b[3;1H\nX",
     "2|3|X|4|5 @2,1"},
    {"lf below the region stops at the last row", 5, 10, "\x1b[1;2r\x1b[5;1H\nX", "||||X @4,1"},
    {"ri at the top scrolls down", 5, 10, "a\r\nb\x1b[H\x1bMX", "X|a|b @0,1"},
    {"su", 5, 10, "a\r\nb\r\nc\x1b[S", "b|c @2,1"},
    {"sd", 5, 10, "a\r\nb\x1b[T", "|a|b @1,1"},
    {"invalid region ignored", 5, 10, "ab\x1b[4;2rX", "abX @0,3"},
    {"region set homes the cursor", 5, 10, "ab\r\ncd\x1b[2;4rX", "Xb|cd @0,1"},
    {"cuu stops at the region top", 5, 10, "\x1b[2;4r\x1b[3;1H\x1b[5AX", "|X @1,1"},
    {"cud stops at the region bottom", 5, 10, "\x1b[2;4r\x1b[2;1H\x1b[9BX", "|||X @3,1"},
    // Alternate screen
    {"alternate screen is blank", 5, 10, "main\x1b[?1049hALT", "ALT @0,3"},
    {"leaving restores the primary", 5, 10, "main\x1b[?1049hALT\x1b[?1049l", "main @0,4"},
    {"cursor restored after leaving", 5, 10, "ab\x1b[?1049h\x1b[3;3Hx\x1b[?1049lc", "abc @0,3"},
    {"alternate region scrolls", 4, 10, "\x1b[?1049h1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n", "1|3||4 @2,0"},
    // Character sets
    {"line drawing", 5, 10, "\x1b(0lqk\x1b(Bx", "\u250c\u2500\u2510x @0,4"},
    {"so and si", 5, 10, "\x1b)0a\x0eq\x0fq", "a\u2500q @0,3"},
    {"decsc saves the character set", 5, 10, "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "\u2500 @0,1"},
    // OSC and ignored sequences
    {"osc swallowed", 5, 10, "a\x1b]0;title\x07" "b\x1b]2;x\x1b\\c", "abc @0,3"},
    {"reports get no answer", 5, 10, "a\x1b[6n\x1b[c\x1b[>c\x1b[18tb", "ab @0,2"},
    {"unknown private modes ignored", 5, 10, "a\x1b[?2004h\x1b[?1h\x1b=b", "ab @0,2"},
    // Wide characters and combining marks
    {"wide characters take two cells", 5, 10, "\u4e2d\u6587x", "\u4e2d\u6587x @0,5"},
    {"wide character at the edge wraps", 3, 5, "abcd\u4e2d", "abcd|\u4e2d @1,2"},
    {"combining mark joins the cell", 5, 10, "e\u0301x", "e\u0301x @0,2"},
    {"overwriting half a wide character", 5, 10, "\u4e2d\x1b[2GX", " X @0,2"},
    {"emoji is wide", 5, 10, "\U0001F600a", "\U0001F600a @0,3"},
    {"invalid utf-8 shows a replacement", 5, 10, "a\xff" "b", "a\ufffd" "b @0,3"},
};

class EmulatorTest : public ::testing::TestWithParam<Case> {};

// Feeds the whole input at once; the split test below compares against the same expected screen,
// so a failure there alone points at state lost between feeds.
TEST_P(EmulatorTest, Screen) {
    const Case& c = GetParam();
    EXPECT_EQ(screenAfter(c.rows, c.cols, c.input), c.screen);
}

TEST_P(EmulatorTest, SplitAtEveryOffset) {
    const Case& c = GetParam();
    // Starts at 1 and stops before the size, since a cut at either end would just feed the whole
    // input again. The cuts fall inside escape sequences and multi-byte characters, so the
    // emulator has to carry unfinished ones over to the next feed.
    for (std::size_t at = 1; at < c.input.size(); ++at)
        EXPECT_EQ(screenAfterSplit(c.rows, c.cols, c.input, at), c.screen) << "split at " << at;
}

// The names are reduced to letters, digits and underscores, and must remain unique within the
// table after that.
INSTANTIATE_TEST_SUITE_P(Sequences, EmulatorTest, ::testing::ValuesIn(kCases), test::caseName<::testing::TestParamInfo<Case>>);

// Cursor visibility belongs to each screen. Hiding it on the primary does not carry over to the
// alternate screen, and the hidden state is still there on return.
TEST(Emulator, AlternateScreenFlagsAndCursorVisibility) {
    TerminalEmulator term(5, 10);
    term.feed("\x1b[?25l");
    EXPECT_FALSE(term.snapshot().cursorVisible);
    term.feed("\x1b[?1049h");
    auto snap = term.snapshot();
    EXPECT_TRUE(snap.altActive);
    EXPECT_TRUE(snap.cursorVisible);  // the alternate screen shows its cursor
    term.feed("\x1b[?1049l");
    snap = term.snapshot();
    EXPECT_FALSE(snap.altActive);
    // The primary's own setting from the first feed, not the alternate screen's.
    EXPECT_FALSE(snap.cursorVisible);
}

TEST(Emulator, ScrollbackIsBoundedAndReadable) {
    TerminalEmulator term(24, 80);
    std::string out;
    for (int i = 0; i < 5000; ++i) out += "line " + std::to_string(i) + "\r\n";
    term.feed(out);
    const auto snap = term.snapshot();
    EXPECT_EQ(snap.rows.size(), 24u);
    // The bound covers the window as well, which leaves 3000 - 24 = 2976 lines of scrollback.
    EXPECT_EQ(snap.scrollbackLines, maxTerminalScrollback - 24);
    const auto first = term.scrollbackLines(0, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text(), "line 2001");  // 5000 lines + the empty last one, newest 3000 kept
    // Asking for 10 lines from the last scrollback line returns 1: the range is cut at the window
    // instead of running into it.
    EXPECT_EQ(term.scrollbackLines(snap.scrollbackLines - 1, 10).size(), 1u);
    EXPECT_EQ(term.primaryScreen().lineCount(), maxTerminalScrollback);
    // Lines keep their numbers for good: dropped ones are counted.
    EXPECT_EQ(snap.droppedLines, 2001);
    // The sum is the permanent number of the window's top line: 2001 + 2976 = 4977.
    EXPECT_EQ(snap.droppedLines + snap.scrollbackLines, 5001 - 24);
    term.feed("\x1b[3J");  // clearing the scrollback drops it as well
    const auto cleared = term.snapshot();
    EXPECT_EQ(cleared.scrollbackLines, 0);
    // The 2976 cleared lines move into the dropped count, so the window's top line keeps its
    // number 4977 and line numbers held elsewhere stay valid.
    EXPECT_EQ(cleared.droppedLines, 5001 - 24);
}

// The primary screen grows on demand, so an unclamped row would create millions of lines. The move
// has to be limited to the window before any line is added, giving row 23 of 24.
TEST(Emulator, FarCursorMoveCreatesNoMoreThanTheWindow) {
    TerminalEmulator term(24, 80);
    term.feed("\x1b[99999999;1HX");
    EXPECT_EQ(term.primaryScreen().lineCount(), 24);
    EXPECT_EQ(term.snapshot().cursorRow, 23);
}

// With 3 rows, "one" to "three" have already scrolled out, yet the text includes them. The empty
// lines at the end are left out, and no line break follows "four".
TEST(Emulator, PlainTextCoversTheScrollback) {
    TerminalEmulator term(3, 10);
    term.feed("one\r\ntwo\r\nthree\r\nfour\r\n\r\n");
    EXPECT_EQ(term.plainText(), "one\ntwo\nthree\nfour");
    // A snapshot carries the plain text only on request; the default leaves it empty, as the next
    // check shows.
    EXPECT_EQ(term.snapshot(TerminalEmulator::WithPlainText::Yes).plainText, "one\ntwo\nthree\nfour");
    EXPECT_TRUE(term.snapshot().plainText.empty());
}

// The prompt stands on row 0 of 10 with blank space below. Shrinking to 4 rows must keep that line
// visible rather than the bottom of the old window.
TEST(Emulator, ResizeKeepsTheCursorLineInView) {
    TerminalEmulator term(10, 20);
    term.feed("\x1b[2J\x1b[H$ prompt");
    term.resize(4, 20);
    auto snap = term.snapshot();
    EXPECT_EQ(compactScreen(snap), "$ prompt @0,8");
    // Narrowing cuts the line instead of wrapping it again: 5 columns keep "$ pro", and the cursor
    // moves from column 8 to the last one, 4.
    term.resize(6, 5);
    snap = term.snapshot();
    EXPECT_EQ(compactScreen(snap), "$ pro @0,4");
}

// Sizes are limited on both sides: too large gives the maximum, zero or negative gives 1. This
// differs from the TerminalScreen constructor, where such sizes select the defaults.
TEST(Emulator, ResizeClampsHugeSizes) {
    TerminalEmulator term(5, 5);
    term.resize(1 << 30, 1 << 30);
    EXPECT_EQ(term.rows(), maxTerminalRows);
    EXPECT_EQ(term.cols(), maxTerminalCols);
    term.resize(0, -3);
    EXPECT_EQ(term.rows(), 1);
    EXPECT_EQ(term.cols(), 1);
}

// Run on the alternate screen, ESC c blanks it and homes the cursor. It must leave the primary's
// text and cursor alone, so both come back after 1049l.
TEST(Emulator, EscCResetsOnlyTheActiveScreen) {
    TerminalEmulator term(5, 10);
    term.feed("keep\x1b[?1049hgone\x1b" "c");
    EXPECT_EQ(compactScreen(term.snapshot()), " @0,0");
    term.feed("\x1b[?1049l");
    EXPECT_EQ(compactScreen(term.snapshot()), "keep @0,4");
}

}  // namespace
}  // namespace vx
