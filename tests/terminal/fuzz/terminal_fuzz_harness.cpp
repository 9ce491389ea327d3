/*
 * Drives a terminal emulator with a byte string that mixes output and embedded commands, and
 * reports the first broken rule as text, with an empty string meaning success. The input is cut at
 * the commands; each piece is fed to the emulator and also appended to a copy without the
 * commands. The cheap check of the visible window can run in mid-stream, while the full check of
 * both screens with their scrollback runs once at the end. If no resize happened, that copy is
 * then fed in one go to a second emulator and the two windows are compared.
 */
#include "terminal_fuzz_harness.h"


namespace vx::fuzz {
namespace {

std::string checkLine(const TerminalLine& line, int cols, const char* where, int index) {
    const auto fail = [&](const std::string& what) {
        return std::string(where) + " line " + std::to_string(index) + ": " + what;
    };
    if (static_cast<int>(line.cells.size()) != cols)
        return fail(std::to_string(line.cells.size()) + " cells, want " + std::to_string(cols));
    for (int c = 0; c < cols; ++c) {
        const auto w = line.cells[static_cast<std::size_t>(c)].width;
        // Wide and Continuation cells must come in adjacent pairs, so this checks the right
        // neighbour and the next test the left one; a wide cell in the last column fails.
        if (w == CellWidth::Wide && (c + 1 >= cols || line.cells[static_cast<std::size_t>(c + 1)].width != CellWidth::Continuation))
            return fail("wide cell without its right half at " + std::to_string(c));
        if (w == CellWidth::Continuation && (c == 0 || line.cells[static_cast<std::size_t>(c - 1)].width != CellWidth::Wide))
            return fail("orphan right half at " + std::to_string(c));
    }
    // Starting at -1 allows a mark in column 0; after that columns must strictly increase, so two
    // entries for one column fail.
    int last = -1;
    for (const auto& m : line.marks) {
        if (m.col >= cols || static_cast<int>(m.col) <= last || m.chars.empty()) return fail("bad marks");
        last = m.col;
    }
    return {};
}

std::string checkScreen(const TerminalScreen& s, int rows, int cols, const char* name) {
    const std::string where = name;
    if (s.rows() != rows || s.cols() != cols) return where + ": size differs from the emulator's";
    if (s.lineCount() < 1 || s.lineCount() > maxTerminalScrollback) return where + ": line count out of range";
    if (s.fixed() && s.lineCount() != rows) return where + ": fixed screen without exactly rows lines";
    if (s.cursorRow() < 0 || s.cursorRow() >= rows || s.cursorCol() < 0 || s.cursorCol() >= cols)
        return where + ": cursor outside the window";
    // The cursor row counts from the top of the window: with windowTop 100 and cursorRow 23, at
    // least 124 lines must exist.
    if (s.windowTop() + s.cursorRow() >= s.lineCount()) return where + ": cursor line does not exist";
    if (s.scrollTop() < 0 || s.scrollBottom() >= rows || s.scrollTop() > s.scrollBottom())
        return where + ": bad scroll region";
    for (int i = 0; i < s.lineCount(); ++i)
        if (auto e = checkLine(s.line(i), cols, name, i); !e.empty()) return e;
    return {};
}

bool sameLines(const TerminalSnapshot& a, const TerminalSnapshot& b) {
    // The row counts here, and the cell and mark counts below, are compared first because the
    // loops index both snapshots by the sizes of `a`.
    if (a.rows.size() != b.rows.size() || a.cursorRow != b.cursorRow || a.cursorCol != b.cursorCol ||
        a.cursorVisible != b.cursorVisible || a.altActive != b.altActive)
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const auto& x = a.rows[r];
        const auto& y = b.rows[r];
        if (x.cells.size() != y.cells.size() || x.marks.size() != y.marks.size()) return false;
        for (std::size_t c = 0; c < x.cells.size(); ++c)
            if (x.cells[c].rune != y.cells[c].rune || x.cells[c].width != y.cells[c].width ||
                !(x.cells[c].style == y.cells[c].style))
                return false;
        for (std::size_t m = 0; m < x.marks.size(); ++m)
            if (x.marks[m].col != y.marks[m].col || x.marks[m].chars != y.marks[m].chars) return false;
    }
    return true;
}

// The visible window only: cheap enough to run after every step.
std::string checkSnapshot(const TerminalEmulator& term) {
    const int rows = term.rows(), cols = term.cols();
    const TerminalSnapshot snap = term.snapshot();
    if (static_cast<int>(snap.rows.size()) != rows) return "snapshot has the wrong number of rows";
    for (std::size_t r = 0; r < snap.rows.size(); ++r)
        if (auto e = checkLine(snap.rows[r], cols, "snapshot", static_cast<int>(r)); !e.empty()) return e;
    if (snap.cursorRow < 0 || snap.cursorRow >= rows || snap.cursorCol < 0 || snap.cursorCol >= cols)
        return "snapshot cursor out of range";
    if (rows < 1 || rows > maxTerminalRows || cols < 1 || cols > maxTerminalCols) return "size out of range";
    return {};
}

}  // namespace

std::string checkTerminalInvariants(const TerminalEmulator& term) {
    const int rows = term.rows(), cols = term.cols();
    if (auto e = checkSnapshot(term); !e.empty()) return e;
    if (auto e = checkScreen(term.primaryScreen(), rows, cols, "primary"); !e.empty()) return e;
    if (auto e = checkScreen(term.alternateScreen(), rows, cols, "alternate"); !e.empty()) return e;
    return {};
}

std::string runTerminalFuzzInput(const std::uint8_t* data, std::size_t size) {
    TerminalEmulator term(24, 80);
    std::string all;  // everything fed, for the whole-stream comparison
    bool resized = false;
    std::size_t start = 0, i = 0;
    const auto flush = [&](std::size_t end) {
        const std::string_view chunk(reinterpret_cast<const char*>(data) + start, end - start);
        term.feed(chunk);
        all += chunk;
    };
    while (i < size) {
        // A 0xFF in the last position has no command byte after it and is fed as ordinary output.
        if (data[i] != 0xFF || i + 1 >= size) {
            ++i;
            continue;
        }
        // What came before the command is fed first, so a resize or check acts on it. For "ab",
        // 0xFF, 'C', "cd" this feeds "ab", start becomes 4, and the flush after the loop feeds
        // "cd"; `all` is "abcd".
        flush(i);
        const std::uint8_t cmd = data[i + 1];
        i += 2;
        // An 'R' with fewer than two bytes left does not resize; like an unknown command it only
        // ends the chunk, and a leftover byte is fed as output.
        if (cmd == 'R' && i + 2 <= size) {
            // Rows come out as 0 to 63 (a byte of 70 gives 6) and columns as 0 to 255; `term` may
            // settle on another size, so the checks ask it for its own.
            term.resize(data[i] % 64, data[i + 1]);
            resized = true;
            i += 2;
        } else if (cmd == 'S') {
            if (auto e = checkSnapshot(term); !e.empty()) return e;
        }
        start = i;
    }
    if (start < size) flush(size);
    if (auto e = checkTerminalInvariants(term); !e.empty()) return e;
    // `all` does not record where a resize fell, so a run with one cannot be replayed as a single
    // feed.
    if (!resized) {
        TerminalEmulator whole(24, 80);
        whole.feed(all);
        if (!sameLines(whole.snapshot(), term.snapshot()))
            return "chunked feeding gave a different screen than one feed";
    }
    return {};
}

}  // namespace vx::fuzz
