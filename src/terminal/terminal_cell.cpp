/*
 * Turns cells into UTF-8 and attaches combining marks to them. text() walks a line's columns
 * through appendCellText, which writes a character and then its marks with appendUtf8; trailing
 * blanks are cut at the end.
 */
#include "terminal/terminal_cell.h"

namespace vx {
namespace {
// Bounds the memory a stream of marks on one cell can take.
constexpr std::size_t kMaxMarksPerCell = 8;
}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form, so U+FFFD is written instead.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into
        // the next.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void TerminalLine::addMark(int col, char32_t mark) {
    // Finding the first entry not left of col keeps marks sorted after the insert, with one entry
    // per column.
    auto it = std::lower_bound(marks.begin(), marks.end(), col,
                               [](const CellMarks& m, int c) { return m.col < c; });
    if (it == marks.end() || it->col != col)
        it = marks.insert(it, CellMarks{static_cast<std::uint16_t>(col), {}});
    // A ninth mark is dropped silently.
    if (it->chars.size() < kMaxMarksPerCell) it->chars.push_back(mark);
}

void TerminalLine::appendCellText(std::string& out, int col) const {
    const TerminalCell& cell = cells[static_cast<std::size_t>(col)];
    if (cell.width == CellWidth::Continuation) return;
    appendUtf8(out, cell.rune == 0 ? U' ' : cell.rune);
    if (const auto* m = marksAt(col))
        for (char32_t c : *m) appendUtf8(out, c);
}

std::string TerminalLine::text() const {
    std::string out;
    const int n = static_cast<int>(cells.size());
    for (int c = 0; c < n; ++c) appendCellText(out, c);
    const auto end = out.find_last_not_of(" \t");
    // npos means the whole line was blank, which gives an empty string.
    out.resize(end == std::string::npos ? 0 : end + 1);
    return out;
}

}  // namespace vx
