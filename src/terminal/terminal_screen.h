// One screen buffer of the terminal: its lines of cells, the cursor, the
// drawing style, the scroll region and the character sets, with the editing
// operations the interpreter calls. It does no parsing and no drawing.
//
// Two kinds exist. A growing screen (the primary one) keeps every line the
// shell printed, up to maxTerminalScrollback lines; its visible window is
// its last `rows` lines (fewer while it is young: lines are created as the
// cursor reaches them). A fixed screen (the alternate one, for full-screen
// programs) holds exactly `rows` lines.
//
// Cursor rows, saved rows and the scroll region always count from the top
// of the visible window, so programs address the screen as they do on
// xterm and never write into the scrollback above it. The cursor never
// leaves the window. Writing into the last column leaves the cursor there
// with a pending wrap, performed by the next printable character and
// cancelled by CR, LF, cursor moves and erases (xterm's deferred wrap).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "terminal/terminal_cell.h"

namespace vx {

inline constexpr int defaultTerminalRows = 32;
inline constexpr int defaultTerminalCols = 120;
inline constexpr int maxTerminalScrollback = 3000;
// Sizes past these are clamped: they bound the memory a resize can ask for.
inline constexpr int maxTerminalRows = 1000;
inline constexpr int maxTerminalCols = 1000;

enum class TerminalCharset : std::uint8_t {
    Ascii = 0,        // characters stored as received
    LineDrawing = 1,  // DEC special graphics: letters become box-drawing characters
};

// The DEC special graphics character for c (0x60-0x7E), or c itself.
char32_t lineDrawingChar(char32_t c);

class TerminalScreen {
public:
    // Zero or fewer rows or columns give the defaults (32 x 120).
    TerminalScreen(int rows, int cols, bool fixed);

    // --- state -------------------------------------------------------------
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool fixed() const { return fixed_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    // Index of the first visible line (0 on a fixed or young screen).
    int windowTop() const { return lineCount() > rows_ ? lineCount() - rows_ : 0; }
    const TerminalLine& line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
    // Lines dropped off the top so far (scrollback limit, clearing it):
    // with windowTop() it numbers lines for good, for a view that follows one.
    long long droppedLines() const { return dropped_; }
    int cursorRow() const { return cursorRow_; }  // within the window
    int cursorCol() const { return cursorCol_; }
    bool wrapPending() const { return wrapPending_; }
    int scrollTop() const { return scrollTop_; }
    int scrollBottom() const { return scrollBottom_; }
    bool showCursor() const { return showCursor_; }
    void setShowCursor(bool on) { showCursor_ = on; }
    TerminalGridStyle& style() { return pen_.style; }
    const TerminalGridStyle& style() const { return pen_.style; }
    TerminalCharset charset(int slot) const { return charsets_[slot & 1]; }
    // IRM: printed characters push the rest of the line right.
    void setInsertMode(bool on) { insertMode_ = on; }
    // DECAWM: off, characters past the last column overwrite it.
    void setAutoWrap(bool on) { autoWrap_ = on, wrapPending_ = wrapPending_ && on; }
    TerminalCharset activeCharset() const { return charsets_[shift_]; }

    // --- whole screen ------------------------------------------------------
    void reset();
    void resize(int rows, int cols);
    // Takes G0, G1, the shift state and the drawing style from another screen.
    void adoptCharsetsAndStyle(const TerminalScreen& other);

    // --- cursor ------------------------------------------------------------
    void ensureCursorLine();
    // Row and column within the window, clamped to it.
    void moveCursorAbs(int row, int col);
    void moveCursorRel(int rowDelta, int colDelta);
    // CUU / CUD: like a relative move, but a cursor inside the scroll region
    // stops at its margin.
    void cursorUp(int n);
    void cursorDown(int n);
    void carriageReturn();
    void backspace();
    void tab(int count = 1);
    void backTab(int count = 1);
    void lineFeed();
    void reverseIndex();
    // DECSC / DECRC: position, drawing style, character sets and the
    // pending wrap.
    void saveCursor();
    void restoreCursor();

    // --- characters ----------------------------------------------------------
    void putRune(char32_t r);
    // A run of printable ASCII: the fast path of putRune.
    void putAscii(std::string_view run);
    char32_t applyCharset(char32_t r) const;
    void designateCharset(int slot, TerminalCharset set) { charsets_[slot & 1] = set; }
    void shiftCharset(int slot) { shift_ = slot & 1; }  // SO = 1, SI = 0

    // --- erasing and editing ---------------------------------------------------
    void clearLineFrom(int start);
    void clearLineTo(int end);
    void clearLineAll();
    void eraseLine(int mode);
    void eraseDisplay(int mode);
    void scrollUp(int count);
    void scrollDown(int count);
    void insertLines(int count);
    void deleteLines(int count);
    void insertChars(int count);
    void deleteChars(int count);
    void eraseChars(int count);
    // DECSTBM with zero-based rows; false (and no change) unless top < bottom.
    bool setScrollRegion(int top, int bottom);

    std::string plainText() const;

private:
    TerminalLine& lineAt(int row) { return lines_[static_cast<std::size_t>(windowTop() + row)]; }
    // Style of cells that erasing and scrolling create: only the background
    // colour carries over, as on xterm.
    TerminalGridStyle blankStyle() const;
    TerminalLine blankLine(const TerminalGridStyle& style) const;
    void appendLine(const TerminalGridStyle& style);
    void trimScrollback();
    // Pads a young growing screen to a full window, for operations that
    // move lines inside it.
    void realizeWindow();
    void blankCells(TerminalLine& line, int from, int to, const TerminalGridStyle& style);
    void blankLines(int fromRow, int toRow);  // window rows, inclusive
    // Moves the lines top..bottom (window rows) up or down by count,
    // blanking the lines that enter.
    void rotateUp(int top, int bottom, int count);
    void rotateDown(int top, int bottom, int count);
    void rotate(int top, int bottom, int count, bool up);
    // A line feed at the bottom margin: the region scrolls; on a growing
    // screen with the region starting at the top, the line leaving it is
    // kept as scrollback.
    void scrollForLineFeed();
    void wrapNow();

    int rows_;
    int cols_;
    bool fixed_;
    std::deque<TerminalLine> lines_;
    long long dropped_ = 0;
    int cursorRow_ = 0;
    int cursorCol_ = 0;
    bool wrapPending_ = false;
    // The drawing style, kept inside a blank cell: runs of characters are
    // written from this ready cell rather than from one built per run.
    TerminalCell pen_{};
    bool showCursor_ = true;
    int scrollTop_ = 0;
    int scrollBottom_ = 0;
    TerminalCharset charsets_[2] = {TerminalCharset::Ascii, TerminalCharset::Ascii};
    int shift_ = 0;  // which of G0 / G1 is in use
    bool insertMode_ = false;
    bool autoWrap_ = true;

    struct Saved {
        int row = 0, col = 0;
        bool wrapPending = false;
        TerminalGridStyle style{};
        TerminalCharset charsets[2] = {TerminalCharset::Ascii, TerminalCharset::Ascii};
        int shift = 0;
    } saved_;
};

// Makes a line `cols` wide and mends wide characters cut in half.
void repairWideCells(TerminalLine& line);

}  // namespace vx
