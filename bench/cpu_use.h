// CPU time of this process and of the processes it started (the
// throw-away sshds and everything they ran), for benches whose servers
// share this machine's cores with the client: it tells the client's own
// work from the servers', which on a real fleet runs on other machines.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vx::bench {

struct CpuUse {
    double selfSeconds = 0;     // this process, all its threads
    double serversSeconds = 0;  // its child processes' trees, ended ones included

    CpuUse operator-(const CpuUse& o) const { return {selfSeconds - o.selfSeconds, serversSeconds - o.serversSeconds}; }
};

namespace detail {

struct ProcTimes {
    long ppid = 0;
    double own = 0;       // utime + stime
    double children = 0;  // cutime + cstime: its children that ended
};

inline bool readProc(long pid, ProcTimes& out) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return false;
    // The command name may hold spaces: the fields start after its ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    if (f.size() < 15) return false;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    out.ppid = std::atol(f[1].c_str());
    out.own = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
    out.children = (std::atof(f[13].c_str()) + std::atof(f[14].c_str())) / tick;
    return true;
}

}  // namespace detail

// Ended processes count once their parent waited for them; a tree's
// processes still running count with what they used so far.
inline CpuUse cpuUse() {
    std::map<long, detail::ProcTimes> all;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            detail::ProcTimes t;
            if (pid > 0 && *end == '\0' && detail::readProc(pid, t)) all[pid] = t;
        }
        ::closedir(d);
    }
    CpuUse use;
    const long self = ::getpid();
    if (auto it = all.find(self); it != all.end()) use.selfSeconds = it->second.own;
    // Every descendant: its own time and what its ended children used.
    std::vector<long> frontier{self};
    while (!frontier.empty()) {
        const long parent = frontier.back();
        frontier.pop_back();
        for (const auto& [pid, t] : all)
            if (t.ppid == parent) {
                use.serversSeconds += t.own + t.children;
                frontier.push_back(pid);
            }
    }
    return use;
}

}  // namespace vx::bench
