// Terminal speed: feeds each workload to a 24 x 80 terminal in 4 KiB chunks
// (the size the shell view reads) and prints MB/s, first for feeding alone,
// then with one visible-window snapshot per chunk as the widget takes it.
// usage: terminal_bench [--write DIR]   (DIR receives the workloads, and
// mixed.bin, all three interleaved, for the whole-process runs and the
// reference; see bench/terminal/run.sh)
// Rates use the thread's CPU time, not wall time, so a busy machine (other
// builds, the reference run) does not distort them.
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "terminal/terminal_emulator.h"
#include "workloads.h"

namespace {

constexpr std::size_t kBytesEach = 17 * 1000 * 1000;  // three workloads, about 50 MB in all
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kMixedStretch = 64 * 1024;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double feedMBps(const std::string& bytes, bool snapshotPerChunk) {
    vx::TerminalEmulator term(24, 80);
    std::size_t sink = 0;
    const double start = cpuSeconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        term.feed(std::string_view(bytes).substr(at, kChunk));
        if (snapshotPerChunk) sink += term.snapshot().rows.size();
    }
    const double secs = cpuSeconds() - start;
    if (sink == 1) std::puts("");  // keeps the snapshots from being optimised away
    return static_cast<double>(bytes.size()) / 1e6 / secs;
}

}  // namespace

int main(int argc, char** argv) {
    const auto workloads = vx::bench::makeWorkloads(kBytesEach);
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        for (const auto& w : workloads) std::ofstream(std::string(argv[2]) + "/" + w.name + ".bin", std::ios::binary) << w.bytes;
        std::ofstream(std::string(argv[2]) + "/mixed.bin", std::ios::binary) << vx::bench::makeMixed(workloads, kMixedStretch);
    }
    std::printf("%-12s %10s %12s %22s\n", "workload", "MB", "feed MB/s", "feed+snapshot MB/s");
    for (const auto& w : workloads) {
        feedMBps(w.bytes.substr(0, 1 << 20), false);  // warm-up
        std::printf("%-12s %10.1f %12.1f %22.1f\n", w.name.c_str(), static_cast<double>(w.bytes.size()) / 1e6,
                    feedMBps(w.bytes, false), feedMBps(w.bytes, true));
    }
    return 0;
}
