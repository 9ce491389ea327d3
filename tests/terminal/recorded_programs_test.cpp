// Real programs (bash/readline, ls, vim, less, htop, top, tmux, man,
// apt-get) recorded on a 24 x 80 pseudo-terminal with TERM=xterm-256color
// (tools/termrec). Our screens must match those of an independent
// xterm-compatible emulator for the same bytes (tools/termref), taken just
// before each exit from the alternate screen and at the end.
#include <gtest/gtest.h>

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

class RecordedProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordedProgram, MatchesTheReferenceEmulator) {
    const std::string bytes = readFile(kFixtures / (GetParam() + ".bin"));
    const auto checkpoints = readCheckpoints(readFile(kFixtures / (GetParam() + ".expected.txt")));
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(checkpoints.empty());
    TerminalEmulator term(24, 80);
    std::size_t fed = 0;
    for (const auto& cp : checkpoints) {
        term.feed(std::string_view(bytes).substr(fed, cp.offset - fed));
        fed = cp.offset;
        EXPECT_EQ(terminalDumpText(term.snapshot()), cp.screen) << "at byte " << cp.offset;
    }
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
