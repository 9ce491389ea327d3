// libFuzzer entry point; built and run by tools/fuzz-terminal.sh.
#include <cstdio>
#include <cstdlib>

#include "terminal_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = vx::fuzz::runTerminalFuzzInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "terminal invariant broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
