// Real programs (bash/readline, ls, vim, less, htop, top, tmux, man,
// apt-get) recorded on a 24 x 80 pseudo-terminal with TERM=xterm-256color
// (tools/termrec). Our screens must match those of an independent
// xterm-compatible emulator for the same bytes (tools/termref), taken at
// each quarter of the stream, just before each exit from the alternate
// screen and at the end: the text and cursor, and the resolved colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/terminal_dump.h"

namespace vx {
namespace {

const std::filesystem::path kFixtures = VX_TERMINAL_FIXTURES;

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Checkpoint {
    std::size_t offset;
    std::string screen;
};

// "@@ OFFSET" lines, each followed by one screen in termdump's text format.
std::vector<Checkpoint> readCheckpoints(const std::string& text) {
    std::vector<Checkpoint> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("@@ ")) {
            out.push_back({std::stoul(line.substr(3)), {}});
        } else if (!out.empty()) {
            out.back().screen += line + "\n";
        }
    }
    return out;
}

// One line per row: runs of cells with equal resolved colours and bold, as
// "COUNT:FG/BG" (RGBA in hex) with "b" appended when bold.
std::string colorDump(const TerminalSnapshot& snap) {
    const auto hex = [](TerminalColor c) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
        return std::string(buf);
    };
    std::string out;
    for (const auto& line : snap.rows) {
        std::string prev;
        int count = 0;
        std::string row;
        const auto flush = [&] {
            if (count) row += (row.empty() ? "" : " ") + std::to_string(count) + ":" + prev;
        };
        for (const auto& cell : line.cells) {
            const std::string key =
                hex(cell.style.textColor()) + "/" + hex(cell.style.backgroundColor()) + (cell.style.bold ? "b" : "");
            if (key != prev) {
                flush();
                prev = key, count = 0;
            }
            ++count;
        }
        flush();
        out += row + "\n";
    }
    return out;
}

// Where we differ from the reference on purpose. top writes its reversed
// header exactly 80 columns wide and then sends EL: the cursor sits on the
// last column (pending wrap), and like a VT100 we erase that cell, while the
// reference erases nothing there.
struct Deliberate {
    const char* fixture;
    const char* referenceRow;
    const char* ourRow;  // every row of ours that reads so
};
const Deliberate kDeliberate[] = {
    {"top", "80:00000000/6eff8cff", "79:00000000/6eff8cff 1:6eff8cff/00000000"},
};

// Our screen with each deliberate difference put back as the reference
// has it, so the rest still compares exactly.
std::string asReference(const std::string& fixture, const std::string& screen) {
    std::string out;
    std::istringstream in(screen);
    std::string row;
    while (std::getline(in, row)) {
        for (const auto& d : kDeliberate)
            if (fixture == d.fixture && row == d.ourRow) row = d.referenceRow;
        out += row + "\n";
    }
    return out;
}

class RecordedProgram : public ::testing::TestWithParam<std::string> {};

// Feeds the recording up to each checkpoint of `referenceFile` and compares
// render(snapshot) with the reference there.
template <class Render>
void compareAtCheckpoints(const std::string& fixture, const char* referenceSuffix, Render render) {
    const std::string bytes = readFile(kFixtures / (fixture + ".bin"));
    const auto checkpoints = readCheckpoints(readFile(kFixtures / (fixture + referenceSuffix)));
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(checkpoints.empty());
    TerminalEmulator term(24, 80);
    std::size_t fed = 0;
    for (const auto& cp : checkpoints) {
        term.feed(std::string_view(bytes).substr(fed, cp.offset - fed));
        fed = cp.offset;
        EXPECT_EQ(render(term.snapshot()), cp.screen) << "at byte " << cp.offset;
    }
}

TEST_P(RecordedProgram, MatchesTheReferenceEmulator) {
    compareAtCheckpoints(GetParam(), ".expected.txt", [](const TerminalSnapshot& s) { return terminalDumpText(s); });
}

TEST_P(RecordedProgram, ColoursMatchTheReferenceEmulator) {
    const std::string fixture = GetParam();
    compareAtCheckpoints(fixture, ".colors.txt",
                         [&](const TerminalSnapshot& s) { return asReference(fixture, colorDump(s)); });
}

TEST_P(RecordedProgram, ChunkingDoesNotMatter) {
    const std::string bytes = readFile(kFixtures / (GetParam() + ".bin"));
    TerminalEmulator whole(24, 80);
    whole.feed(bytes);
    std::mt19937 rng(42);
    for (int round = 0; round < 5; ++round) {
        TerminalEmulator chunked(24, 80);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
            chunked.feed(std::string_view(bytes).substr(at, n));
            at += n;
        }
        EXPECT_EQ(terminalDumpJson(chunked.snapshot()), terminalDumpJson(whole.snapshot())) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RecordedProgram,
                         ::testing::Values("bash_readline", "ls_color", "vim_edit", "less_view", "htop", "top",
                                           "tmux_split", "man_page", "apt_progress"));

}  // namespace
}  // namespace vx
