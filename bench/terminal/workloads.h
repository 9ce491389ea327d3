// Synthetic but realistic terminal output for the speed benchmark: plain
// log lines, coloured ls-style listings, and full-screen redraws with
// cursor addressing (as top or htop send them). Deterministic, so our
// emulator and the reference one are fed identical bytes.
#pragma once

#include <string>
#include <vector>

namespace vx::bench {

struct Workload {
    std::string name;
    std::string bytes;
};

std::vector<Workload> makeWorkloads(std::size_t bytesEach);

}  // namespace vx::bench
