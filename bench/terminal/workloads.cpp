#include "workloads.h"

#include <cstdint>
#include <cstdio>

namespace vx::bench {
namespace {

class Lcg {
public:
    std::uint32_t next() { return state_ = state_ * 1664525u + 1013904223u, state_ >> 8; }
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

std::string fullScreen(std::size_t size) {
    Lcg rng;
    std::string out = "\x1b[?1049h\x1b[?25l";
    char buf[64];
    while (out.size() < size) {
        out += "\x1b[H\x1b[1;37;44m top - 12:00:01 up 3 days, load average: 0.42 0.37 0.30\x1b[K\x1b[m";
        for (int row = 2; row <= 24; ++row) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;1H", row);
            out += buf;
            if (rng.below(4) == 0) out += "\x1b[1m";
            std::snprintf(buf, sizeof buf, "%5d root      20   0 %7d %6d S %5.1f ", 100 + rng.below(30000),
                          rng.below(999999), rng.below(99999), rng.below(1000) / 10.0);
            out += buf;
            out += "\x1b[32m" + words(rng, 20 + rng.below(10)) + "\x1b[m\x1b[K";
        }
        out += "\x1b[24;1H\x1b[2K";
    }
    return out + "\x1b[?25h\x1b[?1049l";
}

}  // namespace

std::vector<Workload> makeWorkloads(std::size_t bytesEach) {
    return {{"plain", plain(bytesEach)}, {"coloured", coloured(bytesEach)}, {"fullscreen", fullScreen(bytesEach)}};
}

}  // namespace vx::bench
