// What the file benchmarks share: timing, medians, random test data, the
// wan-link namespaces and a timed run of OpenSSH's sftp in batch mode.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "files/remote_fs.h"
#include "support/ssh_test_server.h"

namespace vx::bench {

using Clock = std::chrono::steady_clock;

// The wan-link commands that take down the links still up; run by die(),
// which skips the destructors that would.
inline std::vector<std::string>& linksToTakeDown() {
    static std::vector<std::string> commands;
    return commands;
}

// Ends the benchmark with `why`, named after the program.
[[noreturn]] inline void die(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    for (const auto& down : linksToTakeDown()) (void)test::runLocal(down);
    std::exit(1);
}

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `bytes` of the same pseudo-random data on every run.
inline void makeRandomFile(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t done = 0; done < bytes;) {
        for (auto& w : block) w = rng();
        size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Enters a network namespace made by wan-link, for this thread and the
// processes it starts.
inline bool enterNetns(const std::string& name) {
    int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

#ifndef VX_WAN_LINK
#define VX_WAN_LINK "../shared/tools/wan-link/wan-link"
#endif

// The wan-link tool: `chosen` (--wan-link) or else the one named at build
// time, or the shared copy when a work tree of its own has shared/ one
// level further up.
inline std::string locateWanLink(const std::string& chosen) {
    const std::string configured = chosen.empty() ? VX_WAN_LINK : chosen;
    const char* shared = "/work/shared/tools/wan-link/wan-link";
    return !std::filesystem::exists(configured) && std::filesystem::exists(shared) ? shared : configured;
}

// A wan-link pair of namespaces, taken down when it goes out of scope.
struct WanLink {
    std::string tool, name;
    bool up = false;
    ~WanLink() {
        if (!up) return;
        auto& pending = linksToTakeDown();
        pending.erase(std::remove(pending.begin(), pending.end(), downCommand()), pending.end());
        (void)test::runLocal(downCommand());
    }
    std::string downCommand() const { return "'" + tool + "' down " + name + " >/dev/null 2>&1"; }
    // Makes the link with `rttMs` of round trip; gives the round trip
    // wan-link measured ("?" when it says none).
    std::string bringUp(int rttMs) {
        // The delay line ends itself after an hour by default; the 5000-file
        // run against sftp -r can take longer on a busy machine.
        auto made = test::runLocal("WAN_LINK_MAX_SECONDS=${WAN_LINK_MAX_SECONDS:-21600} '" + tool + "' up " + name + " " +
                                   std::to_string(rttMs) + " 2>&1");
        if (!made) die("wan-link up failed: " + made.error().what());
        up = true;
        linksToTakeDown().push_back(downCommand());
        std::string rtt = "?";
        for (const auto& line : splitLines(*made))
            if (line.starts_with("WAN_RTT_MS=")) rtt = line.substr(11);
        return rtt;
    }
};

// Seconds one `sftp -b` run of `command` takes against `destination`
// ("root@HOST"), `options` before it (keys, port, jump).
inline double timedSftpBatch(const std::string& batchFile, const std::string& command, const std::string& options,
                             const std::string& destination) {
    std::ofstream(batchFile) << command << "\n";
    auto t0 = Clock::now();
    auto r = test::runLocal("sftp -q " + options + " -b '" + batchFile + "' " + destination + " >/dev/null 2>&1");
    if (!r) die("sftp failed: " + r.error().what());
    return seconds(Clock::now() - t0);
}

// sftp's options for the test sshd's `port` with root's `key`, no host key
// checks.
inline std::string sftpKeyOptions(const std::string& key, int port) {
    return strprintf("-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "
                     "-i '%s' -P %d",
                     key.c_str(), port);
}

// Seconds one upload (`local` to `remote`) or download (the other way) of
// a single file takes on a fresh connection of ours, set-up included.
inline double timedFileTransfer(const Server& record, bool upload, const std::string& remote, const std::string& local) {
    auto t0 = Clock::now();
    auto client = RemoteFSClient::open(record);
    if (!client) die(client.error().what());
    Status st;
    if (upload) {
        st = (*client)->uploadFileAs(local, remote);
    } else {
        int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        st = (*client)->downloadFile(remote, [fd](std::string_view b) -> Status {
            if (::write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) return fail("write failed");
            return {};
        });
        ::close(fd);
    }
    (*client)->close();
    if (!st) die(st.error().what());
    return seconds(Clock::now() - t0);
}

}  // namespace vx::bench
