// One cell of the terminal grid, the style copied into it, and one line of
// cells with the combining marks that joined them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/terminal_color.h"

namespace vx {

// Drawing style given to new characters and blank cells. Colours may be
// unset (meaning the defaults); `inverse` is xterm's reverse video, a flag
// resolved when the colours are read, so SGR 27 undoes SGR 7 exactly and a
// colour set while reversed lands where xterm puts it.
struct TerminalGridStyle {
    TerminalColor text{};
    TerminalColor background{};
    std::uint8_t hasText : 1 = 0;
    std::uint8_t hasBackground : 1 = 0;
    std::uint8_t bold : 1 = 0;  // drawn with the bold face of the same font
    std::uint8_t inverse : 1 = 0;
    std::uint8_t underline : 1 = 0;  // a line under the cell in the text colour

    void setText(TerminalColor c) { text = c, hasText = 1; }
    void setBackground(TerminalColor c) { background = c, hasBackground = 1; }
    void clearText() { text = {}, hasText = 0; }
    void clearBackground() { background = {}, hasBackground = 0; }

    // Colours the grid draws with: defaults filled in, reverse applied.
    TerminalColor textColor() const {
        if (inverse) return hasBackground ? background : terminalDefaultBG;
        return hasText ? text : terminalDefaultFG;
    }
    TerminalColor backgroundColor() const {
        if (inverse) return hasText ? text : terminalDefaultFG;
        return hasBackground ? background : terminalDefaultBG;
    }
    bool operator==(const TerminalGridStyle& o) const {
        return hasText == o.hasText && hasBackground == o.hasBackground && bold == o.bold &&
               inverse == o.inverse && underline == o.underline && (!hasText || text == o.text) &&
               (!hasBackground || background == o.background);
    }
};

// How many columns a cell's character covers.
enum class CellWidth : std::uint8_t {
    Continuation = 0,  // right half of a wide character; draws nothing
    Single = 1,
    Wide = 2,  // left half of a wide character
};

struct TerminalCell {
    char32_t rune = U' ';  // 0 is drawn and exported as a space
    TerminalGridStyle style{};
    CellWidth width = CellWidth::Single;

    static TerminalCell blank(const TerminalGridStyle& s) { return {U' ', s, CellWidth::Single}; }
};

// Sets n cells to `cell`. A raw copy of one local value: given a
// TerminalCell, GCC rebuilds it on the stack and reloads it for every
// element, each reload stalled behind the stores it just made.
inline void fillCells(TerminalCell* out, std::size_t n, TerminalCell cell) {
    for (std::size_t k = 0; k < n; ++k) std::memcpy(static_cast<void*>(out + k), &cell, sizeof cell);
}

// Sets n cells to the characters in[0..n) (printable ASCII) drawn with
// `pen`'s style. Each cell is stored as two words held in registers, the
// character put into the first: copying a cell whose rune was just changed
// goes through memory and stalls on every cell.
inline void writeAsciiCells(TerminalCell* out, const char* in, int n, const TerminalCell& pen) {
    static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, rune) == 0);
    std::uint64_t words[2];
    std::memcpy(words, &pen, sizeof words);
    for (int k = 0; k < n; ++k) {
        std::uint64_t first = words[0];
        const char32_t rune = static_cast<unsigned char>(in[k]);
        std::memcpy(&first, &rune, sizeof rune);  // the rune's bytes, whatever the byte order
        auto* cell = reinterpret_cast<unsigned char*>(out + k);
        std::memcpy(cell, &first, sizeof first);
        std::memcpy(cell + sizeof first, &words[1], sizeof words[1]);
    }
}

// Combining marks that joined the character of one cell.
struct CellMarks {
    std::uint16_t col = 0;
    std::u32string chars;
};

struct TerminalLine {
    std::vector<TerminalCell> cells;
    std::vector<CellMarks> marks;  // sorted by col; nearly always empty

    // Every cell blank in `style`, the line `cols` wide.
    void reset(int cols, const TerminalGridStyle& style) {
        cells.resize(static_cast<std::size_t>(cols));
        fillCells(cells.data(), cells.size(), TerminalCell::blank(style));
        marks.clear();
    }
    // Drop the marks of cells from..to-1.
    void clearMarks(int from, int to) {
        if (marks.empty()) return;
        std::erase_if(marks, [&](const CellMarks& m) { return m.col >= from && m.col < to; });
    }
    // Move the marks of cells at or right of `from` by delta columns,
    // dropping those that leave 0..cols-1.
    void shiftMarks(int from, int delta, int cols) {
        if (marks.empty()) return;
        std::erase_if(marks, [&](CellMarks& m) {
            if (m.col < from) return false;
            const int c = m.col + delta;
            if (c < 0 || c >= cols) return true;
            m.col = static_cast<std::uint16_t>(c);
            return false;
        });
    }
    // Join a combining mark to cell `col` (a cell keeps at most a few).
    void addMark(int col, char32_t mark);
    const std::u32string* marksAt(int col) const {
        for (const auto& m : marks)
            if (m.col == col) return &m.chars;
        return nullptr;
    }
    // The cell's text as UTF-8: its character (0 as a space) and marks;
    // empty for the right half of a wide character.
    void appendCellText(std::string& out, int col) const;
    // The whole line as UTF-8 with trailing spaces and tabs removed.
    std::string text() const;
};

void appendUtf8(std::string& out, char32_t c);

}  // namespace vx
