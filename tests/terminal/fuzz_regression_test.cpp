// Inputs the fuzzer once broke the terminal with (tests/terminal/fuzz/
// regressions), replayed through the same invariant checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/terminal_fuzz_harness.h"

namespace vx {
namespace {

TEST(FuzzRegressions, AllHoldTheInvariants) {
    const std::filesystem::path dir = VX_TERMINAL_FUZZ_REGRESSIONS;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bin") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz::runTerminalFuzzInput(data.data(), data.size()), "") << entry.path().filename();
        ++count;
    }
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace vx
