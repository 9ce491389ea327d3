// The screen model on its own: creation, growth and its bound, resizing,
// line and character editing, plain text.
#include <gtest/gtest.h>

#include <string>

#include "terminal/terminal_screen.h"

namespace vx {
namespace {

// No parser sits in between here, so the tests call carriageReturn() and lineFeed() themselves.
void write(TerminalScreen& s, std::string_view text) { s.putAscii(text); }

// Zero or negative sizes give 32 rows of 120 columns. The last argument picks the kind of screen:
// false starts with one line and grows, true has all its rows from the start.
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

// 3001 written lines and the empty one after them make 3002. Two more than the bound means line0
// and line1 are dropped, so index 0 holds "line2".
TEST(Screen, GrowingScreenKeepsTheNewest3000Lines) {
    TerminalScreen s(24, 80, false);
    for (int i = 0; i < 3001; ++i) {
        write(s, "line" + std::to_string(i));
        s.carriageReturn();
        s.lineFeed();
    }
    EXPECT_EQ(s.lineCount(), maxTerminalScrollback);
    EXPECT_EQ(s.line(0).text(), "line2");
    // cursorRow() counts from the top of the window, whereas line() takes an index into all kept
    // lines.
    EXPECT_EQ(s.cursorRow(), 23);
}

// Positions count from 0 and are clamped to the last row and column, 31 and 119. A growing screen
// adds lines only as far as the bottom of its window.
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
    // 500 written lines and the empty one with the cursor; erasing the display removes none of
    // them.
    EXPECT_EQ(s.lineCount(), 501);
    EXPECT_EQ(s.cursorRow(), 3);
    EXPECT_EQ(s.cursorCol(), 7);
    for (int r = s.windowTop(); r < s.lineCount(); ++r) EXPECT_EQ(s.line(r).text(), "");
    EXPECT_EQ(s.line(0).text(), "x");
}

// The count is limited to the 6 cells from column 4 to the edge; the cells left of the cursor
// stay.
TEST(Screen, DeleteCharsBeyondTheLineKeepsTheLeft) {
    TerminalScreen s(5, 10, true);
    write(s, "abcdefghij");
    s.moveCursorAbs(0, 4);
    s.deleteChars(100);
    EXPECT_EQ(s.line(0).text(), "abcd");
}

// Set 0 is the one in use on a new screen, so designating it takes effect without a shift. The
// letters are translated when written: the cells hold the box characters, not "lqk".
TEST(Screen, LineDrawingSet) {
    TerminalScreen s(5, 10, true);
    s.designateCharset(0, TerminalCharset::LineDrawing);
    write(s, "lqk");
    EXPECT_EQ(s.line(0).cells[0].rune, U'\u250c');
    EXPECT_EQ(s.line(0).cells[1].rune, U'\u2500');
    EXPECT_EQ(s.line(0).cells[2].rune, U'\u2510');
}

// Spaces at the end of a line and empty lines at the end of the text are cut, but the empty line
// between "first" and "third" is kept. A blank screen gives an empty string, without line breaks
// for its rows.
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

// Shrinking from 5x10 to 3x4 clamps the cursor from 4,9 to 2,3. Widening again adds blank cells
// and does not bring the cut text back.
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
    // The saved cursor has to be clamped at the time of the shrink. Clamped only on restore, its
    // column 9 would end up at 7 in the 8 columns, not at 3.
    s.restoreCursor();
    EXPECT_EQ(s.cursorRow(), 2);
    EXPECT_EQ(s.cursorCol(), 3);
}

// The character covers columns 2 and 3, so a width of 3 cuts off its second half. The remaining
// half must turn into an ordinary blank cell, or it would claim a neighbour that no longer exists.
TEST(Screen, ResizeCutsAWideCharacterInHalfCleanly) {
    TerminalScreen s(2, 4, true);
    s.moveCursorAbs(0, 2);
    s.putRune(U'\u4e2d');
    s.resize(2, 3);
    EXPECT_EQ(s.line(0).cells[2].width, CellWidth::Single);
    EXPECT_EQ(s.line(0).text(), "");
}

// A run of ASCII written in bulk must leave every cell, style and cursor
// exactly as writing its characters one at a time does: each pen, start
// column and neighbour below, on a screen whose last row is full so that
// wrapping scrolls.
TEST(Screen, AsciiRunsMatchCharacterByCharacter) {
    TerminalGridStyle coloured;
    coloured.setText(terminalColor(1));
    coloured.setBackground(terminal256Color(208));
    TerminalGridStyle flags;
    flags.bold = 1, flags.inverse = 1, flags.underline = 1;
    // prepare is a plain function pointer, so its lambdas capture nothing. It runs once on each of
    // the two screens and has to bring both to the same state.
    struct Setup {
        const char* name;
        void (*prepare)(TerminalScreen&);
    };
    // Row 2 is the last of the 3 rows, so a run that wraps from here also scrolls.
    const Setup setups[] = {
        {"column 0", [](TerminalScreen&) {}},
        {"near the right margin", [](TerminalScreen& s) { s.moveCursorAbs(2, 7); }},
        {"pending wrap", [](TerminalScreen& s) { s.putAscii("0123456789"); }},
        {"over a wide character", [](TerminalScreen& s) { s.putRune(U'\u4e2d'), s.putRune(U'\u4e2d'), s.moveCursorAbs(2, 1); }},
        {"before a wide character", [](TerminalScreen& s) { s.moveCursorAbs(2, 4), s.putRune(U'\u4e2d'), s.moveCursorAbs(2, 2); }},
        {"over a combining mark", [](TerminalScreen& s) { s.putAscii("e"), s.putRune(U'\u0301'), s.moveCursorAbs(2, 0); }},
        {"autowrap off", [](TerminalScreen& s) { s.setAutoWrap(false), s.moveCursorAbs(2, 6); }},
        {"insert mode", [](TerminalScreen& s) { s.putAscii("abcdef"), s.moveCursorAbs(2, 2), s.setInsertMode(true); }},
        {"line drawing", [](TerminalScreen& s) { s.designateCharset(0, TerminalCharset::LineDrawing); }},
    };
    // One character, then letters affected by line drawing with both ends of the printable range,
    // then 23 characters: from column 0 of 10 they wrap twice and leave 3 on the last row.
    const std::string runs[] = {"x", "lqk ~", std::string(23, 'w')};
    for (const auto& pen : {TerminalGridStyle{}, coloured, flags}) {
        for (const auto& setup : setups) {
            for (const auto& run : runs) {
                TerminalScreen bulk(3, 10, false), single(3, 10, false);
                for (TerminalScreen* s : {&bulk, &single}) {
                    s->putAscii("top\r");
                    s->lineFeed(), s->lineFeed();
                    setup.prepare(*s);
                    // Set after prepare(), so cells written by the setup keep their earlier style,
                    // and a cell that one of the two paths fails to restyle shows up in the
                    // comparison.
                    s->style() = pen;
                }
                bulk.putAscii(run);
                // The reference path: one putRune() call for each character.
                for (char c : run) single.putRune(static_cast<unsigned char>(c));
                SCOPED_TRACE(std::string(setup.name) + ", run \"" + run + "\"");
                // Stops here on a mismatch, because the loop below uses bulk's count to index both
                // screens.
                ASSERT_EQ(bulk.lineCount(), single.lineCount());
                EXPECT_EQ(bulk.cursorRow(), single.cursorRow());
                EXPECT_EQ(bulk.cursorCol(), single.cursorCol());
                // The cursor column alone can't tell a full row waiting to wrap from a cursor
                // moved onto the last column, so the flag is compared too.
                EXPECT_EQ(bulk.wrapPending(), single.wrapPending());
                for (int i = 0; i < bulk.lineCount(); ++i) {
                    const auto& a = bulk.line(i);
                    const auto& b = single.line(i);
                    EXPECT_EQ(a.text(), b.text()) << "line " << i;
                    ASSERT_EQ(a.cells.size(), b.cells.size());
                    for (std::size_t c = 0; c < a.cells.size(); ++c) {
                        EXPECT_EQ(a.cells[c].rune, b.cells[c].rune) << "line " << i << " cell " << c;
                        EXPECT_EQ(a.cells[c].width, b.cells[c].width) << "line " << i << " cell " << c;
                        EXPECT_TRUE(a.cells[c].style == b.cells[c].style) << "line " << i << " cell " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vx
