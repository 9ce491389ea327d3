// SGR: which colours and flags the cells written after a sequence get.
#include <gtest/gtest.h>

#include "terminal_test_util.h"

#include <ostream>
#include <string>
#include <vector>

#include "terminal/terminal_emulator.h"

namespace vx {
namespace {

// fg and bg are the colours expected from the cell's accessors after reverse video has been
// applied, so a reversed row lists them swapped. underline defaults to false, which lets rows that
// don't touch it end at bold.
struct Case {
    const char* name;
    std::string sgr;  // sequences sent before the character "x"
    TerminalColor fg;
    TerminalColor bg;
    bool bold;
    bool underline = false;
};
// gtest names the case in its output by its name, not by its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Expected value for code 31. kGreen belongs to 42 and kBrightBlue to 94, written out as numbers
// so that a changed palette entry fails here.
constexpr TerminalColor kRed{220, 50, 47, 255};
constexpr TerminalColor kGreen{34, 197, 94, 255};
constexpr TerminalColor kBrightBlue{147, 197, 253, 255};
constexpr TerminalColor kFG = terminalDefaultFG;
constexpr TerminalColor kBG = terminalDefaultBG;

// A few rows need arithmetic. Index 110 lies in the colour cube: 110 - 16 = 94 = 2*36 + 3*6 + 4,
// and levels 2, 3, 4 are 135, 175, 215. Index 244 is a grey: 8 + 10*(244 - 232) = 128. Index 300
// replaces the red with the default instead of leaving it. In "colour set while reversed" 31 still
// sets the text colour and 42 the background, so the cell shows green on red. After 38;2;1;2;3 the
// codes 42 and 1 must still be read as codes of their own.
const std::vector<Case> kCases = {
    {"defaults", "", kFG, kBG, false},
    {"red and bold", "\x1b[31;1m", kRed, kBG, true},
    {"reset", "\x1b[31;1m\x1b[m", kFG, kBG, false},
    {"explicit reset", "\x1b[31;42;1m\x1b[0m", kFG, kBG, false},
    {"bold off", "\x1b[1m\x1b[22m", kFG, kBG, false},
    {"background", "\x1b[42m", kFG, kGreen, false},
    {"bright", "\x1b[94;101m", kBrightBlue, {248, 113, 113, 255}, false},
    {"default colours back", "\x1b[31;42m\x1b[39;49m", kFG, kBG, false},
    {"256 colour text", "\x1b[38;5;196m", {255, 0, 0, 255}, kBG, false},
    {"256 colour background", "\x1b[48;5;244m", kFG, {128, 128, 128, 255}, false},
    {"256 colour cube", "\x1b[38;5;110m", {135, 175, 215, 255}, kBG, false},
    {"256 colour palette part", "\x1b[38;5;9m", {248, 113, 113, 255}, kBG, false},
    {"256 colour out of range", "\x1b[31m\x1b[38;5;300m", kFG, kBG, false},
    {"direct colour", "\x1b[38;2;10;0;30m", {10, 0, 30, 255}, kBG, false},
    {"direct colour with zeros keeps bold", "\x1b[1;38;2;0;0;0m", {0, 0, 0, 255}, kBG, true},
    {"direct background", "\x1b[48;2;1;2;3m", kFG, {1, 2, 3, 255}, false},
    {"direct colour then more codes", "\x1b[38;2;1;2;3;42;1m", {1, 2, 3, 255}, kGreen, true},
    {"colon direct colour with colour space", "\x1b[38:2::7:8:9m", {7, 8, 9, 255}, kBG, false},
    {"colon direct colour", "\x1b[48:2:7:8:9m", kFG, {7, 8, 9, 255}, false},
    {"colon 256 colour", "\x1b[38:5:196m", {255, 0, 0, 255}, kBG, false},
    {"sub-parameters are not codes", "\x1b[31m\x1b[4:0m", kRed, kBG, false},
    {"38 alone is ignored", "\x1b[38m", kFG, kBG, false},
    {"reverse on defaults", "\x1b[7m", kBG, kFG, false},
    {"reverse twice stays reversed", "\x1b[7m\x1b[7m", kBG, kFG, false},
    {"reverse off", "\x1b[31;7m\x1b[27m", kRed, kBG, false},
    {"colour set while reversed", "\x1b[7m\x1b[31;42m", kGreen, kRed, false},
    {"unknown codes ignored", "\x1b[31;3;5;9;53m", kRed, kBG, false},
    {"underline", "\x1b[4m", kFG, kBG, false, true},
    {"underline off", "\x1b[4m\x1b[24m", kFG, kBG, false, false},
    {"reset clears underline", "\x1b[1;4m\x1b[m", kFG, kBG, false, false},
    {"bold off keeps underline", "\x1b[1;4m\x1b[22m", kFG, kBG, false, true},
    {"curly underline drawn plain", "\x1b[4:3m", kFG, kBG, false, true},
    {"colon underline none", "\x1b[4m\x1b[4:0m", kFG, kBG, false, false},
    {"double underline", "\x1b[21m", kFG, kBG, false, true},
    {"private sgr ignored", "\x1b[31m\x1b[>4;2m", kRed, kBG, false},
};

class SgrTest : public ::testing::TestWithParam<Case> {};

// Each row gets a fresh emulator, so no style leaks from one case into the next.
TEST_P(SgrTest, CellStyle) {
    const Case& c = GetParam();
    TerminalEmulator term(3, 10);
    // The style is observed through a printed cell: "x" lands in row 0, column 0 with whatever
    // style the sequences left behind.
    term.feed(c.sgr + "x");
    const auto snap = term.snapshot();
    const TerminalCell& cell = snap.rows[0].cells[0];
    EXPECT_EQ(cell.rune, U'x');
    EXPECT_EQ(cell.style.textColor(), c.fg);
    EXPECT_EQ(cell.style.backgroundColor(), c.bg);
    EXPECT_EQ(static_cast<bool>(cell.style.bold), c.bold);
    EXPECT_EQ(static_cast<bool>(cell.style.underline), c.underline);
}

// caseName turns characters other than letters and digits into underscores, so names must still
// differ after that: gtest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Codes, SgrTest, ::testing::ValuesIn(kCases), test::caseName<::testing::TestParamInfo<Case>>);

// Erased cells take the background that was set, not the one reverse video would show: with
// 31;44;7 the result is blue, colour 4, and not red. Bold, underline and the text colour are
// dropped. Column 5 was never written, so its style can only come from the erase.
TEST(Sgr, ErasePaintsOnlyTheBackground) {
    TerminalEmulator term(3, 10);
    term.feed("\x1b[1;4;31;44;7m\x1b[2K");
    const auto snap = term.snapshot();
    const auto& style = snap.rows[0].cells[5].style;
    EXPECT_EQ(style.backgroundColor(), terminalColor(4));
    EXPECT_EQ(style.textColor(), terminalDefaultFG);
    EXPECT_FALSE(style.bold);
    EXPECT_FALSE(style.underline);
}

// Edges of the tables: 16 and 231 are the first and last cube entries, 232 and 255 the ends of the
// grey ramp (8 + 23*10 = 238). Indexes outside a table, such as 8 or -1, fall back to the default
// text colour.
TEST(Palette, Tables) {
    EXPECT_EQ(terminalColor(8), terminalDefaultFG);
    EXPECT_EQ(terminalBrightColor(-1), terminalDefaultFG);
    EXPECT_EQ(terminal256Color(16), (TerminalColor{0, 0, 0, 255}));
    EXPECT_EQ(terminal256Color(231), (TerminalColor{255, 255, 255, 255}));
    EXPECT_EQ(terminal256Color(232), (TerminalColor{8, 8, 8, 255}));
    EXPECT_EQ(terminal256Color(255), (TerminalColor{238, 238, 238, 255}));
    EXPECT_EQ(terminal256Color(-1), terminalDefaultFG);
}

}  // namespace
}  // namespace vx
