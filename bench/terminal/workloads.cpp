/*
 * Builds three streams of terminal output from a small pseudo-random generator, and can weave them
 * into one. Each builder starts its own generator from the same seed, so no stream depends on
 * which was built before it. Builders stop only after a whole line or frame, and the weaving
 * relies on that: it strips the screen switches from the full-screen stream, cuts the rest at
 * frame starts and wraps each piece in switches again.
 */
#include "workloads.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vx::bench {
namespace {

class Lcg {
public:
    // The state wraps modulo 2^32. The low 8 bits, which repeat soonest in such a generator, are
    // dropped, so results lie in 0 to 16777215.
    std::uint32_t next() { return state_ = state_ * 1664525u + 1013904223u, state_ >> 8; }
    // `n` must be above zero; below(50) gives 0 to 49.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t state_ = 12345;
};

const char* const kWords[] = {"kernel", "systemd[1]:", "Started", "session", "user", "root", "nginx", "GET",
                              "/index.html", "200", "connection", "closed", "by", "peer", "port", "22",
                              "accepted", "publickey", "for", "admin", "from", "backup", "completed", "in",
                              "3.2s", "disk", "/dev/sda1", "usage", "81%", "warning:", "retrying", "apt"};

std::string words(Lcg& rng, int maxLen) {
    std::string s;
    while (static_cast<int>(s.size()) < maxLen) {
        const char* w = kWords[rng.below(static_cast<int>(std::size(kWords)))];
        s += w;
        s.push_back(' ');
    }
    // The loop overshoots by up to a word and its space; the cut makes the length exactly `maxLen`
    // and may split the last word.
    s.resize(static_cast<std::size_t>(maxLen));
    return s;
}

std::string plain(std::size_t size) {
    Lcg rng;
    std::string out;
    while (out.size() < size) {
        out += "Dec 15 12:" + std::to_string(10 + rng.below(50)) + ":0" + std::to_string(rng.below(10)) + " host ";
        out += words(rng, 20 + rng.below(50));
        out += "\r\n";
    }
    return out;
}

std::string coloured(std::size_t size) {
    Lcg rng;
    const char* const kColours[] = {"01;34", "01;32", "01;36", "33", "01;31", "0", "38;5;208", "38;2;250;128;114"};
    std::string out;
    while (out.size() < size) {
        int col = 0;
        // Only visible characters count. An entry takes 8 to 17 columns, so a line still going on
        // at 63 ends at 80 at most.
        while (col < 64) {
            const char* c = kColours[rng.below(static_cast<int>(std::size(kColours)))];
            const std::string name = words(rng, 6 + rng.below(10));
            out += "\x1b[0m\x1b[";
            out += c;
            out += "m" + name + "\x1b[0m  ";
            col += static_cast<int>(name.size()) + 2;
        }
        out += "\r\n";
    }
    return out;
}

constexpr std::string_view kEnterFullScreen = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view kLeaveFullScreen = "\x1b[?25h\x1b[?1049l";
constexpr std::string_view kFrameStart = "\x1b[H";

std::string fullScreen(std::size_t size) {
    Lcg rng;
    std::string out(kEnterFullScreen);
    char buf[64];
    while (out.size() < size) {
        out += "\x1b[H\x1b[1;37;44m top - 12:00:01 up 3 days, load average: 0.42 0.37 0.30\x1b[K\x1b[m";
        for (int row = 2; row <= 24; ++row) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;1H", row);
            out += buf;
            // Bold carries on into the green text, as 32 sets only the colour, until the reset at
            // the row's end.
            if (rng.below(4) == 0) out += "\x1b[1m";
            // At most 46 characters, so it fits `buf`; with the 20 to 29 that follow, a row ends
            // by column 75 and does not wrap at 80.
            std::snprintf(buf, sizeof buf, "%5d root      20   0 %7d %6d S %5.1f ", 100 + rng.below(30000),
                          rng.below(999999), rng.below(99999), rng.below(1000) / 10.0);
            out += buf;
            out += "\x1b[32m" + words(rng, 20 + rng.below(10)) + "\x1b[m\x1b[K";
        }
        out += "\x1b[24;1H\x1b[2K";
    }
    return out.append(kLeaveFullScreen);
}

// Where the stretch of `s` that starts at `at` ends: just before the first
// `boundary` found `segment` bytes on (just after it when `after`).
std::size_t stretchEnd(std::string_view s, std::size_t at, std::size_t segment, std::string_view boundary,
                       bool after) {
    // A stream already used up (`at` equal to its size) also returns here, so the caller appends
    // nothing.
    if (at + segment >= s.size()) return s.size();
    const std::size_t b = s.find(boundary, at + segment);
    if (b == std::string_view::npos) return s.size();
    return after ? b + boundary.size() : b;
}

}  // namespace

std::vector<Workload> makeWorkloads(std::size_t bytesEach) {
    return {{"plain", plain(bytesEach)}, {"coloured", coloured(bytesEach)}, {"fullscreen", fullScreen(bytesEach)}};
}

std::string makeMixed(const std::vector<Workload>& workloads, std::size_t segment) {
    const std::string_view lines[] = {workloads.at(0).bytes, workloads.at(1).bytes};
    std::string_view frames = workloads.at(2).bytes;
    // Both switches must be present, and fullScreen writes them even for size 0. They go because
    // each stretch below gets its own pair.
    frames.remove_prefix(kEnterFullScreen.size());
    frames.remove_suffix(kLeaveFullScreen.size());
    std::size_t at[3] = {0, 0, 0};
    std::string out;
    out.reserve(lines[0].size() + lines[1].size() + workloads[2].bytes.size() * 11 / 10);
    // `segment` must be above zero, or the frame cut would return its own start and the loop would
    // not end.
    while (at[0] < lines[0].size() || at[1] < lines[1].size() || at[2] < frames.size()) {
        for (int i = 0; i < 2; ++i) {
            const std::size_t end = stretchEnd(lines[i], at[i], segment, "\r\n", true);
            out.append(lines[i].substr(at[i], end - at[i]));
            at[i] = end;
        }
        // Without this test an empty enter-and-leave pair would follow each round of lines once
        // the frames run out.
        if (at[2] < frames.size()) {
            // Row moves such as "\x1b[2;1H" do not contain kFrameStart, so the cut falls between
            // frames.
            const std::size_t end = stretchEnd(frames, at[2], segment, kFrameStart, false);
            out.append(kEnterFullScreen).append(frames.substr(at[2], end - at[2])).append(kLeaveFullScreen);
            at[2] = end;
        }
    }
    return out;
}

}  // namespace vx::bench
