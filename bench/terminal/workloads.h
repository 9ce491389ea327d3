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

// The three workloads interleaved as a session mixes them: a stretch of log
// lines, a stretch of listings, a full-screen program entered, redrawn a
// few times and left, and again, each stretch about `segment` bytes and cut
// at a line or frame boundary. `workloads` is what makeWorkloads returned.
std::string makeMixed(const std::vector<Workload>& workloads, std::size_t segment);

}  // namespace vx::bench
