// The screen model on its own: creation, growth and its bound, resizing,
// line and character editing, plain text.
#include <gtest/gtest.h>

#include <string>

#include "terminal/terminal_screen.h"

namespace vx {
namespace {

void write(TerminalScreen& s, std::string_view text) { s.putAscii(text); }

TEST(Screen, DefaultsForZeroSizes) {
    TerminalScreen growing(0, 0, false);
    EXPECT_EQ(growing.rows(), 32);
    EXPECT_EQ(growing.cols(), 120);
    EXPECT_EQ(growing.lineCount(), 1);
    TerminalScreen fixed(0, -4, true);
    EXPECT_EQ(fixed.lineCount(), 32);
    EXPECT_EQ(fixed.line(0).cells.size(), 120u);
}

TEST(Screen, WritingPastTheWidthWraps) {
    TerminalScreen s(0, 0, false);
    write(s, std::string(121, 'x'));
    EXPECT_EQ(s.line(0).text(), std::string(120, 'x'));
    EXPECT_EQ(s.line(1).text(), "x");
    EXPECT_EQ(s.cursorRow(), 1);
    EXPECT_EQ(s.cursorCol(), 1);
}

TEST(Screen, GrowingScreenKeepsTheNewest3000Lines) {
    TerminalScreen s(24, 80, false);
    for (int i = 0; i < 3001; ++i) {
        write(s, "line" + std::to_string(i));
        s.carriageReturn();
        s.lineFeed();
    }
    EXPECT_EQ(s.lineCount(), maxTerminalScrollback);
    EXPECT_EQ(s.line(0).text(), "line2");
    EXPECT_EQ(s.cursorRow(), 23);
}

TEST(Screen, FarMovesStayInsideTheWindow) {
    TerminalScreen s(32, 120, false);
    s.moveCursorAbs(99'999'999, 0);
    EXPECT_EQ(s.cursorRow(), 31);
    EXPECT_EQ(s.lineCount(), 32);
    TerminalScreen f(32, 120, true);
    f.moveCursorAbs(40, 500);
    EXPECT_EQ(f.cursorRow(), 31);
    EXPECT_EQ(f.cursorCol(), 119);
}

TEST(Screen, LineFeedBelowTheRegionMovesWithoutScrolling) {
    TerminalScreen s(32, 20, true);
    s.moveCursorAbs(5, 0);
    write(s, "region top");
    ASSERT_TRUE(s.setScrollRegion(5, 10));
    s.moveCursorAbs(20, 0);
    s.lineFeed();
    EXPECT_EQ(s.cursorRow(), 21);
    EXPECT_EQ(s.line(5).text(), "region top");
    s.moveCursorAbs(31, 0);
    s.lineFeed();
    EXPECT_EQ(s.cursorRow(), 31);
}

TEST(Screen, EraseDisplayTwoKeepsScrollbackAndCursor) {
    TerminalScreen s(24, 80, false);
    for (int i = 0; i < 500; ++i) {
        write(s, "x");
        s.carriageReturn();
        s.lineFeed();
    }
    s.moveCursorAbs(3, 7);
    s.eraseDisplay(2);
    EXPECT_EQ(s.lineCount(), 501);
    EXPECT_EQ(s.cursorRow(), 3);
    EXPECT_EQ(s.cursorCol(), 7);
    for (int r = s.windowTop(); r < s.lineCount(); ++r) EXPECT_EQ(s.line(r).text(), "");
    EXPECT_EQ(s.line(0).text(), "x");
}

TEST(Screen, DeleteCharsBeyondTheLineKeepsTheLeft) {
    TerminalScreen s(5, 10, true);
    write(s, "abcdefghij");
    s.moveCursorAbs(0, 4);
    s.deleteChars(100);
    EXPECT_EQ(s.line(0).text(), "abcd");
}

TEST(Screen, LineDrawingSet) {
    TerminalScreen s(5, 10, true);
    s.designateCharset(0, TerminalCharset::LineDrawing);
    write(s, "lqk");
    EXPECT_EQ(s.line(0).cells[0].rune, U'\u250c');
    EXPECT_EQ(s.line(0).cells[1].rune, U'\u2500');
    EXPECT_EQ(s.line(0).cells[2].rune, U'\u2510');
}

TEST(Screen, PlainTextEndsAtTheLastVisibleLine) {
    TerminalScreen s(10, 20, false);
    write(s, "first  ");
    s.carriageReturn();
    s.lineFeed();
    s.lineFeed();
    write(s, "third");
    s.lineFeed();
    s.lineFeed();
    EXPECT_EQ(s.plainText(), "first\n\nthird");
    TerminalScreen blank(10, 20, true);
    EXPECT_EQ(blank.plainText(), "");
}

TEST(Screen, ResizeCutsAndPadsAndClamps) {
    TerminalScreen s(5, 10, true);
    write(s, "0123456789");
    s.moveCursorAbs(4, 9);
    s.saveCursor();
    s.resize(3, 4);
    EXPECT_EQ(s.line(0).text(), "0123");
    EXPECT_EQ(s.lineCount(), 3);
    EXPECT_EQ(s.cursorRow(), 2);
    EXPECT_EQ(s.cursorCol(), 3);
    s.resize(3, 8);
    EXPECT_EQ(s.line(0).cells.size(), 8u);
    EXPECT_EQ(s.line(0).text(), "0123");
    s.restoreCursor();
    EXPECT_EQ(s.cursorRow(), 2);
    EXPECT_EQ(s.cursorCol(), 3);
}

TEST(Screen, ResizeCutsAWideCharacterInHalfCleanly) {
    TerminalScreen s(2, 4, true);
    s.moveCursorAbs(0, 2);
    s.putRune(U'\u4e2d');
    s.resize(2, 3);
    EXPECT_EQ(s.line(0).cells[2].width, CellWidth::Single);
    EXPECT_EQ(s.line(0).text(), "");
}

}  // namespace
}  // namespace vx
