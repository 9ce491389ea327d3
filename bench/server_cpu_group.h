// A CPU group of the lowest weight for a bench's throw-away servers, so
// that they run on what the client leaves over. On a real fleet every
// server is a machine of its own; here fifty sshds share the client's
// cores, and the kernel's per-session groups give each sshd connection as
// much CPU as the whole client. Without this the client's stall figures
// are the servers' load, not the client's work.
//
// Uses the cpu controller of cgroup v2 (cpu.weight 1) or v1 (cpu.shares 2).
// Processes forked by a member stay in the group. Needs root; where it
// cannot be made, ok() is false and the servers share the CPU as before.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace vx::bench {

class ServerCpuGroup {
public:
    ServerCpuGroup() {
        const std::string name = "/vx-bench-servers-" + std::to_string(::getpid());
        if (exists("/sys/fs/cgroup/cgroup.controllers")) {
            parent_ = "/sys/fs/cgroup";
            // The root group hands the controller down only when asked.
            if (!contains(read(parent_ + "/cgroup.subtree_control"), "cpu")) write(parent_ + "/cgroup.subtree_control", "+cpu");
            if (make(parent_ + name)) ok_ = write(path_ + "/cpu.weight", "1");
        } else if (exists("/sys/fs/cgroup/cpu/cgroup.procs")) {
            parent_ = "/sys/fs/cgroup/cpu";
            if (make(parent_ + name)) ok_ = write(path_ + "/cpu.shares", "2");
        }
    }

    // Moves what is left in the group back and removes it.
    ~ServerCpuGroup() {
        if (path_.empty()) return;
        std::istringstream left(read(path_ + "/cgroup.procs"));
        for (std::string pid; left >> pid;) write(parent_ + "/cgroup.procs", pid);
        ::rmdir(path_.c_str());
    }

    ServerCpuGroup(const ServerCpuGroup&) = delete;
    ServerCpuGroup& operator=(const ServerCpuGroup&) = delete;

    bool ok() const { return ok_; }

    // `pid` and everything it starts from now on.
    bool add(pid_t pid) { return ok_ && write(path_ + "/cgroup.procs", std::to_string(pid)); }

private:
    static bool exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    static bool contains(const std::string& words, const std::string& word) {
        std::istringstream in(words);
        for (std::string w; in >> w;)
            if (w == word) return true;
        return false;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool write(const std::string& path, const std::string& value) {
        std::ofstream out(path);
        out << value << std::flush;
        return static_cast<bool>(out);
    }
    bool make(const std::string& path) {
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        path_ = path;
        return true;
    }

    std::string parent_;
    std::string path_;
    bool ok_ = false;
};

}  // namespace vx::bench
