// Helpers shared by the terminal tests: a compact rendering of the visible
// window ("row0|row1 @r,c", trailing empty rows left out).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "terminal/terminal_emulator.h"

namespace vx::test {

inline std::string compactScreen(const TerminalSnapshot& snap) {
    std::string out;
    std::size_t last = 0;
    for (std::size_t r = 0; r < snap.rows.size(); ++r)
        if (!snap.rows[r].text().empty()) last = r + 1;
    for (std::size_t r = 0; r < last; ++r) {
        if (r) out.push_back('|');
        out += snap.rows[r].text();
    }
    out += " @" + std::to_string(snap.cursorRow) + "," + std::to_string(snap.cursorCol);
    return out;
}

inline std::string screenAfter(int rows, int cols, std::string_view input) {
    TerminalEmulator term(rows, cols);
    term.feed(input);
    return compactScreen(term.snapshot());
}

// The same input fed in two pieces split at `at`.
inline std::string screenAfterSplit(int rows, int cols, std::string_view input, std::size_t at) {
    TerminalEmulator term(rows, cols);
    term.feed(input.substr(0, at));
    term.feed(input.substr(at));
    return compactScreen(term.snapshot());
}

// A parameterised case's name as gtest accepts it.
template <class Info>
std::string caseName(const Info& info) {
    std::string n = info.param.name;
    for (auto& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

}  // namespace vx::test
