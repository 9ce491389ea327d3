/*
 * Keeps one screen's lines, cursor, pen and scroll region, and carries out the edits the emulator
 * asks for. lines_ holds any scrollback followed by the visible window; rows are relative to the
 * window and windowTop() turns them into line indexes. A growing screen creates lines as the
 * cursor reaches them, so editing code calls ensureCursorLine or realizeWindow before it touches
 * cells. Filling the last column sets wrapPending_, and the next character does the wrap. Edits
 * that can cut a wide character in two blank the half left behind.
 */
#include "terminal/terminal_screen.h"

#include <algorithm>
#include <cstring>

#include "terminal/char_width.h"

namespace vx {
namespace {

constexpr int kTabWidth = 8;

// Zero or less means the default size; larger values are capped.
int clampSize(int v, int def, int max) { return v <= 0 ? def : std::min(v, max); }

// DEC special graphics for 0x60-0x7E (VT100 User Guide, table 3-9).
constexpr char32_t kLineDrawing[31] = {
    U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0', U'\u00B1',
    U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C', U'\u23BA',
    U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534', U'\u252C',
    U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

// A painted background or reverse video counts as content, so resize does not drop such a line as
// empty.
bool isBlankLine(const TerminalLine& line) {
    if (!line.marks.empty()) return false;
    for (const auto& c : line.cells)
        if ((c.rune != U' ' && c.rune != 0) || c.style.hasBackground || c.style.inverse) return false;
    return true;
}

void fitLine(TerminalLine& line, int cols) {
    line.cells.resize(static_cast<std::size_t>(cols), TerminalCell{});
    // A shift by 0 moves nothing but drops the marks of columns that were cut off.
    line.shiftMarks(0, 0, cols);
    // The new edge may have cut a wide character in half.
    repairWideCells(line);
}

}  // namespace

// Characters outside the table pass unchanged. 'q' is 0x71, entry 17, the horizontal line U+2500.
char32_t lineDrawingChar(char32_t c) { return c >= 0x60 && c <= 0x7E ? kLineDrawing[c - 0x60] : c; }

// Turns halves without a partner into single spaces, keeping their style. A wide left half in the
// last column has no room for its partner and is blanked too.
void repairWideCells(TerminalLine& line) {
    auto& cells = line.cells;
    const std::size_t n = cells.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto& c = cells[i];
        if (c.width == CellWidth::Wide && (i + 1 >= n || cells[i + 1].width != CellWidth::Continuation)) {
            c.rune = U' ', c.width = CellWidth::Single;
        } else if (c.width == CellWidth::Continuation && (i == 0 || cells[i - 1].width != CellWidth::Wide)) {
            c.rune = U' ', c.width = CellWidth::Single;
        }
    }
}

TerminalScreen::TerminalScreen(int rows, int cols, bool fixed)
    : rows_(clampSize(rows, defaultTerminalRows, maxTerminalRows)),
      cols_(clampSize(cols, defaultTerminalCols, maxTerminalCols)),
      fixed_(fixed),
      scrollBottom_(rows_ - 1) {
    // A fixed screen has all its rows from the start; a growing one begins with a single line.
    const int count = fixed_ ? rows_ : 1;
    for (int i = 0; i < count; ++i) lines_.push_back(blankLine({}));
}

// Size and kind are kept; everything else, scrollback included, returns to what the constructor
// sets up.
void TerminalScreen::reset() { *this = TerminalScreen(rows_, cols_, fixed_); }

// Blank cells take just the pen's background, so erasing after a blue background was set paints
// blue but carries over no underline or reverse video.
TerminalGridStyle TerminalScreen::blankStyle() const {
    TerminalGridStyle s;
    if (pen_.style.hasBackground) s.setBackground(pen_.style.background);
    return s;
}

TerminalLine TerminalScreen::blankLine(const TerminalGridStyle& style) const {
    TerminalLine line;
    line.reset(cols_, style);
    return line;
}

void TerminalScreen::appendLine(const TerminalGridStyle& style) {
    if (!fixed_ && lineCount() >= maxTerminalScrollback) {
        // Reuse the oldest line's storage: no allocation per scrolled line.
        TerminalLine recycled = std::move(lines_.front());
        lines_.pop_front();
        // Counts each line lost off the top; snapshots report it as droppedLines.
        ++dropped_;
        recycled.reset(cols_, style);
        lines_.push_back(std::move(recycled));
        return;
    }
    lines_.push_back(blankLine(style));
}

void TerminalScreen::trimScrollback() {
    while (!fixed_ && lineCount() > maxTerminalScrollback) lines_.pop_front(), ++dropped_;
}

// Operations on a region index every row of it, so the rows must exist first.
void TerminalScreen::realizeWindow() {
    while (lineCount() < rows_) lines_.push_back(blankLine({}));
}

// With one line and the cursor on row 5, five blank lines are added so that lineAt(cursorRow_) is
// valid.
void TerminalScreen::ensureCursorLine() {
    cursorRow_ = std::clamp(cursorRow_, 0, rows_ - 1);
    cursorCol_ = std::clamp(cursorCol_, 0, cols_ - 1);
    // A full window has every row's line already.
    if (lineCount() >= rows_) return;
    while (lineCount() <= windowTop() + cursorRow_) lines_.push_back(blankLine({}));
}

// The cursor position, saved cursor and modes are not taken over.
void TerminalScreen::adoptCharsetsAndStyle(const TerminalScreen& other) {
    charsets_[0] = other.charsets_[0];
    charsets_[1] = other.charsets_[1];
    shift_ = other.shift_;
    pen_.style = other.pen_.style;
}

void TerminalScreen::resize(int rows, int cols) {
    rows = std::clamp(rows, 1, maxTerminalRows);
    cols = std::clamp(cols, 1, maxTerminalCols);
    if (fixed_) {
        // Rows are cut or added at the bottom; a fixed screen has no scrollback to move them into.
        lines_.resize(static_cast<std::size_t>(rows), TerminalLine{});
        for (auto& line : lines_) fitLine(line, cols);
        rows_ = rows, cols_ = cols;
        cursorRow_ = std::min(cursorRow_, rows_ - 1);
    } else {
        const int cursorLine = windowTop() + cursorRow_;
        for (auto& line : lines_) fitLine(line, cols);
        rows_ = rows, cols_ = cols;
        // A shorter window keeps the cursor in view by dropping the blank
        // lines below it before pushing content into the scrollback.
        while (lineCount() - rows_ > cursorLine && lineCount() - 1 > cursorLine && isBlankLine(lines_.back()))
            lines_.pop_back();
        trimScrollback();
        cursorRow_ = std::clamp(cursorLine - windowTop(), 0, rows_ - 1);
    }
    cursorCol_ = std::min(cursorCol_, cols_ - 1);
    // The saved position must fit as well, or a later restore could lie outside the new size.
    saved_.col = std::min(saved_.col, cols_ - 1);
    saved_.row = std::clamp(saved_.row, 0, rows_ - 1);
    // The old region may not fit the new height, so the whole window becomes the region again.
    scrollTop_ = 0, scrollBottom_ = rows_ - 1;
    wrapPending_ = false;
    ensureCursorLine();
}

// Clamps to the window, not to the scroll region, and cancels a pending wrap as any explicit move
// does.
void TerminalScreen::moveCursorAbs(int row, int col) {
    cursorRow_ = std::clamp(row, 0, rows_ - 1);
    cursorCol_ = std::clamp(col, 0, cols_ - 1);
    wrapPending_ = false;
    ensureCursorLine();
}

void TerminalScreen::moveCursorRel(int rowDelta, int colDelta) {
    moveCursorAbs(cursorRow_ + rowDelta, cursorCol_ + colDelta);
}

// The region's top stops the cursor only when it starts at or below it. With region 5 to 10,
// moving up 9 from row 7 ends on row 5, from row 3 on row 0.
void TerminalScreen::cursorUp(int n) {
    const int top = cursorRow_ >= scrollTop_ ? scrollTop_ : 0;
    moveCursorAbs(std::max(top, cursorRow_ - n), cursorCol_);
}

void TerminalScreen::cursorDown(int n) {
    const int bottom = cursorRow_ <= scrollBottom_ ? scrollBottom_ : rows_ - 1;
    moveCursorAbs(std::min(bottom, cursorRow_ + n), cursorCol_);
}

void TerminalScreen::carriageReturn() {
    cursorCol_ = 0;
    wrapPending_ = false;
}

// Stops at column 0 and does not go back to the previous line.
void TerminalScreen::backspace() {
    if (cursorCol_ > 0) --cursorCol_;
    wrapPending_ = false;
}

// Moves the cursor without writing cells: column 3 goes to 8, 8 goes to 16, and past the final
// stop it rests in the last column.
void TerminalScreen::tab(int count) {
    for (int i = 0; i < count && cursorCol_ < cols_ - 1; ++i)
        cursorCol_ = std::min((cursorCol_ / kTabWidth + 1) * kTabWidth, cols_ - 1);
    wrapPending_ = false;
}

void TerminalScreen::backTab(int count) {
    // Subtracting 1 first makes a cursor on a stop go to the one before: 17 goes to 16, 16 to 8.
    for (int i = 0; i < count && cursorCol_ > 0; ++i) cursorCol_ = (cursorCol_ - 1) / kTabWidth * kTabWidth;
    wrapPending_ = false;
}

// Decides whether the line leaving the region is kept. It enters the scrollback when a growing
// screen's region starts at row 0; otherwise it is discarded by the rotation.
void TerminalScreen::scrollForLineFeed() {
    if (fixed_ || scrollTop_ != 0) {
        rotateUp(scrollTop_, scrollBottom_, 1);
        return;
    }
    // With a full window and a region reaching its bottom, adding a line at the end moves the
    // whole window down by one.
    if (scrollBottom_ == rows_ - 1 && lineCount() >= rows_) {
        appendLine(blankStyle());
        return;
    }
    realizeWindow();
    // The region ends above the window's bottom. With 24 rows and region 0 to 22, the blank line
    // goes in at index 23: the window moves down by one, the top line enters the scrollback and
    // the bottom row stays where it was. realizeWindow must run first so that this position
    // exists.
    const auto at = lines_.begin() + windowTop() + scrollBottom_ + 1;
    lines_.insert(at, blankLine(blankStyle()));
    trimScrollback();
}

void TerminalScreen::lineFeed() {
    wrapPending_ = false;
    // Only the region's last row scrolls. Below the region the cursor moves down until the
    // window's last row, where a line feed does nothing more.
    if (cursorRow_ == scrollBottom_) {
        scrollForLineFeed();
    } else if (cursorRow_ < rows_ - 1) {
        ++cursorRow_;
        ensureCursorLine();
    }
}

void TerminalScreen::reverseIndex() {
    wrapPending_ = false;
    if (cursorRow_ == scrollTop_)
        rotateDown(scrollTop_, scrollBottom_, 1);
    else if (cursorRow_ > 0)
        --cursorRow_;
}

// There is one slot per screen, shared by ESC 7, CSI s and mode 1048, and on the primary screen
// also by mode 1049; a new save replaces the old one.
void TerminalScreen::saveCursor() {
    saved_ = {cursorRow_, cursorCol_, wrapPending_, pen_.style, {charsets_[0], charsets_[1]}, shift_};
}

void TerminalScreen::restoreCursor() {
    pen_.style = saved_.style;
    charsets_[0] = saved_.charsets[0];
    charsets_[1] = saved_.charsets[1];
    shift_ = saved_.shift;
    moveCursorAbs(saved_.row, saved_.col);
    // Set last because moveCursorAbs clears it, and only if the cursor is still in the last
    // column, which a resize in between may have changed.
    wrapPending_ = saved_.wrapPending && cursorCol_ == cols_ - 1;
}

char32_t TerminalScreen::applyCharset(char32_t r) const {
    return activeCharset() == TerminalCharset::LineDrawing ? lineDrawingChar(r) : r;
}

// Wrapping waits for the next character, so a line that exactly fills the width and is followed by
// CR LF leaves no empty line behind.
void TerminalScreen::wrapNow() {
    wrapPending_ = false;
    cursorCol_ = 0;
    lineFeed();
}

// The fast path writes whole stretches of one-column characters. Line drawing, insert mode and
// disabled wrapping need work per character and go through putRune.
void TerminalScreen::putAscii(std::string_view run) {
    if (activeCharset() != TerminalCharset::Ascii || insertMode_ || !autoWrap_) {
        for (char c : run) putRune(static_cast<unsigned char>(c));
        return;
    }
    ensureCursorLine();
    std::size_t i = 0;
    while (i < run.size()) {
        if (wrapPending_) wrapNow();
        // Looked up after the wrap, which may have moved the cursor to another row or scrolled the
        // lines.
        TerminalLine& line = lineAt(cursorRow_);
        auto& cells = line.cells;
        const int col = cursorCol_;
        // One stretch reaches at most to the edge: with 80 columns and the cursor at 70, a run of
        // 25 is written as 10 and then 15.
        const int n = static_cast<int>(std::min<std::size_t>(run.size() - i, static_cast<std::size_t>(cols_ - col)));
        // Overwriting half of a wide character blanks its other half.
        if (cells[col].width == CellWidth::Continuation && col > 0) cells[col - 1] = TerminalCell::blank(cells[col - 1].style);
        // Must be checked before the write, which would hide that the last overwritten cell was a
        // left half.
        if (cells[col + n - 1].width == CellWidth::Wide && col + n < cols_)
            cells[col + n] = TerminalCell::blank(cells[col + n].style);
        line.clearMarks(col, col + n);
        // The pen is copied as a whole cell, width included, so pen_ must keep the width Single.
        writeAsciiCells(cells.data() + col, run.data() + i, n, pen_);
        i += static_cast<std::size_t>(n);
        cursorCol_ += n;
        // The cursor stays on the last column, so cursorCol_ remains a valid cell index.
        if (cursorCol_ >= cols_) cursorCol_ = cols_ - 1, wrapPending_ = true;
    }
}

void TerminalScreen::putRune(char32_t r) {
    // Translated before measuring, since the width must be that of the character actually drawn.
    r = applyCharset(r);
    int width = charWidth(r);
    ensureCursorLine();
    if (width == 0) {
        // A combining mark joins the character before the cursor.
        int col = wrapPending_ ? cursorCol_ : cursorCol_ - 1;
        // At column 0 there is no character on this line to join, so the mark is dropped.
        if (col < 0) return;
        TerminalLine& line = lineAt(cursorRow_);
        // Marks belong to the left half, because the right half is skipped when text is exported.
        if (line.cells[static_cast<std::size_t>(col)].width == CellWidth::Continuation && col > 0) --col;
        line.addMark(col, r);
        return;
    }
    // A one-column screen cannot hold both halves, so the character takes a single cell.
    if (width > cols_) width = 1;
    if (wrapPending_) wrapNow();
    // With 80 columns and the cursor at 79, a wide character moves to the next line; without
    // wrapping it goes back to column 78.
    if (cursorCol_ + width > cols_) {
        if (autoWrap_)
            wrapNow();  // a wide character never straddles the edge
        else
            cursorCol_ = cols_ - width;
    }
    if (insertMode_) {
        insertChars(width);
        wrapPending_ = false;
    }
    TerminalLine& line = lineAt(cursorRow_);
    auto& cells = line.cells;
    const int col = cursorCol_;
    const int end = col + width;
    if (cells[col].width == CellWidth::Continuation && col > 0) cells[col - 1] = TerminalCell::blank(cells[col - 1].style);
    if (cells[end - 1].width == CellWidth::Wide && end < cols_) cells[end] = TerminalCell::blank(cells[end].style);
    line.clearMarks(col, end);
    cells[col] = TerminalCell{r, pen_.style, width == 2 ? CellWidth::Wide : CellWidth::Single};
    // Carries the same style, so the background covers both columns.
    if (width == 2) cells[col + 1] = TerminalCell{0, pen_.style, CellWidth::Continuation};
    cursorCol_ = end;
    // Without wrapping the flag stays off, and further characters overwrite the last column.
    if (cursorCol_ >= cols_) cursorCol_ = cols_ - 1, wrapPending_ = autoWrap_;
}

// Blanks columns from..to-1 in the given style. Halves just outside that range whose partner is
// erased become spaces in their own style, and this is checked before the fill removes the
// evidence.
void TerminalScreen::blankCells(TerminalLine& line, int from, int to, const TerminalGridStyle& style) {
    from = std::max(from, 0);
    to = std::min(to, cols_);
    if (from >= to) return;
    auto& cells = line.cells;
    if (cells[from].width == CellWidth::Continuation && from > 0)
        cells[from - 1] = TerminalCell::blank(cells[from - 1].style);
    if (to < cols_ && cells[to].width == CellWidth::Continuation) cells[to] = TerminalCell::blank(cells[to].style);
    fillCells(cells.data() + from, static_cast<std::size_t>(to - from), TerminalCell::blank(style));
    line.clearMarks(from, to);
}

void TerminalScreen::clearLineFrom(int start) {
    ensureCursorLine();
    wrapPending_ = false;
    blankCells(lineAt(cursorRow_), start, cols_, blankStyle());
}

void TerminalScreen::clearLineTo(int end) {
    ensureCursorLine();
    wrapPending_ = false;
    if (end < 0) return;
    // The end column is erased too, hence the + 1.
    blankCells(lineAt(cursorRow_), 0, std::min(end, cols_ - 1) + 1, blankStyle());
}

void TerminalScreen::clearLineAll() {
    ensureCursorLine();
    wrapPending_ = false;
    blankCells(lineAt(cursorRow_), 0, cols_, blankStyle());
}

void TerminalScreen::eraseLine(int mode) {
    if (mode == 0)
        clearLineFrom(cursorCol_);
    else if (mode == 1)
        clearLineTo(cursorCol_);
    else
        clearLineAll();
}

// Both rows are inclusive; an empty range, such as the rows above row 0, does nothing.
void TerminalScreen::blankLines(int fromRow, int toRow) {
    const TerminalGridStyle bs = blankStyle();
    // Lines a young screen has not created yet are blank already, unless
    // the erase paints a background.
    if (bs.hasBackground) realizeWindow();
    for (int r = std::max(fromRow, 0); r <= toRow && windowTop() + r < lineCount(); ++r) lineAt(r).reset(cols_, bs);
}

void TerminalScreen::eraseDisplay(int mode) {
    ensureCursorLine();
    wrapPending_ = false;
    switch (mode) {
    case 0:
        // Modes 0 and 1 both include the cursor's own cell, and the cursor does not move.
        clearLineFrom(cursorCol_);
        blankLines(cursorRow_ + 1, rows_ - 1);
        break;
    case 1:
        blankLines(0, cursorRow_ - 1);
        clearLineTo(cursorCol_);
        break;
    case 2:
        blankLines(0, rows_ - 1);
        break;
    case 3:  // the scrollback only; the window stays as it is
        // The count is added before the erase, after which windowTop() would no longer tell how
        // many lines went. cursorRow_ is relative to the window and needs no change.
        if (!fixed_) dropped_ += windowTop(), lines_.erase(lines_.begin(), lines_.begin() + windowTop());
        break;
    default:
        // An unknown mode blanks the scrollback lines as well, without removing them, and moves
        // the cursor home.
        for (auto& line : lines_) line.reset(cols_, blankStyle());
        moveCursorAbs(0, 0);
        break;
    }
}

void TerminalScreen::rotateUp(int top, int bottom, int count) { rotate(top, bottom, count, true); }

void TerminalScreen::rotateDown(int top, int bottom, int count) { rotate(top, bottom, count, false); }

// Shifts the lines of rows top..bottom by rotating them, so whole lines move instead of being
// copied. Going up by 1 in rows 2 to 5, old row 2 lands on row 5 and is blanked there; going down,
// old row 5 lands on row 2.
void TerminalScreen::rotate(int top, int bottom, int count, bool up) {
    top = std::max(top, 0), bottom = std::min(bottom, rows_ - 1);
    if (top > bottom) return;
    // Keeps the middle iterator inside the region. A count of the full height rotates nothing, and
    // the loop below blanks every row.
    count = std::clamp(count, 1, bottom - top + 1);
    realizeWindow();
    const auto base = lines_.begin() + windowTop();
    std::rotate(base + top, base + (up ? top + count : bottom + 1 - count), base + bottom + 1);
    // The lines that entered the region are blank.
    const int first = up ? bottom - count + 1 : top;
    const TerminalGridStyle bs = blankStyle();
    for (int r = first; r < first + count; ++r) lineAt(r).reset(cols_, bs);
}

// Works by rotation, so the lines pushed out do not enter the scrollback as they can with a line
// feed.
void TerminalScreen::scrollUp(int count) { rotateUp(scrollTop_, scrollBottom_, std::max(count, 1)); }

void TerminalScreen::scrollDown(int count) { rotateDown(scrollTop_, scrollBottom_, std::max(count, 1)); }

void TerminalScreen::insertLines(int count) {
    // Outside the scroll region the request is ignored and even the column stays.
    if (cursorRow_ < scrollTop_ || cursorRow_ > scrollBottom_) return;
    rotateDown(cursorRow_, scrollBottom_, std::max(count, 1));
    carriageReturn();
}

void TerminalScreen::deleteLines(int count) {
    if (cursorRow_ < scrollTop_ || cursorRow_ > scrollBottom_) return;
    // Rows below the cursor move up and blank ones enter at the region's bottom; lines outside the
    // region stay put.
    rotateUp(cursorRow_, scrollBottom_, std::max(count, 1));
    carriageReturn();
}

void TerminalScreen::insertChars(int count) {
    ensureCursorLine();
    wrapPending_ = false;
    TerminalLine& line = lineAt(cursorRow_);
    auto& cells = line.cells;
    const int col = cursorCol_;
    const int n = std::clamp(count, 1, cols_ - col);
    // Source and target overlap to the right, so the copy runs from the end. With 10 columns, the
    // cursor at 3 and n = 2, cells 3 to 7 move to 5 to 9 and the last two are lost.
    std::move_backward(cells.begin() + col, cells.end() - n, cells.end());
    line.shiftMarks(col, n, cols_);
    fillCells(cells.data() + col, static_cast<std::size_t>(n), TerminalCell::blank(blankStyle()));
    // Inserting inside a wide character, or pushing half of one over the edge, leaves single
    // halves.
    repairWideCells(line);
}

void TerminalScreen::deleteChars(int count) {
    ensureCursorLine();
    wrapPending_ = false;
    TerminalLine& line = lineAt(cursorRow_);
    auto& cells = line.cells;
    const int col = cursorCol_;
    const int n = std::clamp(count, 1, cols_ - col);
    std::move(cells.begin() + col + n, cells.end(), cells.begin() + col);
    // The deleted cells' marks must go first; the shift below moves other marks onto the same
    // columns.
    line.clearMarks(col, col + n);
    line.shiftMarks(col + n, -n, cols_);
    // The columns freed at the right end are filled, since the line keeps its width.
    fillCells(cells.data() + cells.size() - n, static_cast<std::size_t>(n), TerminalCell::blank(blankStyle()));
    repairWideCells(line);
}

void TerminalScreen::eraseChars(int count) {
    ensureCursorLine();
    wrapPending_ = false;
    // Nothing shifts to the left here, and a count past the edge is cut by blankCells.
    blankCells(lineAt(cursorRow_), cursorCol_, cursorCol_ + std::max(count, 1), blankStyle());
}

bool TerminalScreen::setScrollRegion(int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, rows_ - 1);
    // A region needs at least two rows; otherwise the old region and the cursor stay as they are.
    if (top >= bottom) return false;
    scrollTop_ = top, scrollBottom_ = bottom;
    // Home is the window's top left corner, even when the region starts lower.
    moveCursorAbs(0, 0);
    return true;
}

std::string TerminalScreen::plainText() const {
    std::vector<std::string> texts;
    texts.reserve(lines_.size());
    std::size_t last = 0;
    for (const auto& line : lines_) {
        texts.push_back(line.text());
        // Remembers the count up to the last line with text, so blank lines in between survive:
        // "a", "", "b", "" gives "a", an empty line and "b".
        if (!texts.back().empty()) last = texts.size();
    }
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        if (i) out.push_back('\n');
        out += texts[i];
    }
    return out;
}

}  // namespace vx
